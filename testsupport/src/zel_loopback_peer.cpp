// Loopback peers of the tests: a child process started at a free port, probed until it accepts,
// stopped by its pid.
#include "zel_loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zel_tempdir.h"

namespace zeltest {

namespace {

// The loopback address of the family at port, in storage; its length.
socklen_t loopbackAddress(int family, int port, sockaddr_storage *storage) {
  *storage = {};
  if (family == AF_INET6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
  }
  auto *a = reinterpret_cast<sockaddr_in *>(storage);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(static_cast<uint16_t>(port));
  return sizeof *a;
}

// True when anything listens on the port, which need not be the child; start() has to tell the two
// apart.
bool accepts(int family, int port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage addr;
  const socklen_t len = loopbackAddress(family, port, &addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
  close(fd);
  return ok;
}

std::string replaced(std::string word, const std::string &key, const std::string &value) {
  // The search goes on behind the inserted value, so a value that contained the key would not be
  // replaced again without end.
  for (size_t at = word.find(key); at != std::string::npos; at = word.find(key, at + value.size()))
    word.replace(at, key.size(), value);
  return word;
}

std::string statusText(int status) {
  // -1 is the mark for "not reaped"; a status from waitpid is not negative.
  if (status < 0) return "running";
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

int freeLoopbackPort(int family) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage addr;
  socklen_t len = loopbackAddress(family, 0, &addr);
  int port = 0;
  // Port 0 lets the kernel choose and getsockname reads its choice back. After the close another
  // process may take the port before the peer binds it.
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                    : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
  close(fd);
  return port;
}

const char *loopbackHost(int family) { return family == AF_INET6 ? "::1" : "127.0.0.1"; }

LoopbackPeer::LoopbackPeer() = default;

LoopbackPeer::~LoopbackPeer() { stop(); }

bool LoopbackPeer::start(const std::vector<std::string> &argv, const PeerOptions &options) {
  if (started_ || argv.empty()) {
    why_ = started_ ? "already started" : "no command";
    return false;
  }
  // Set before the steps that can fail, so a failed start uses the peer up too; only the retry
  // below clears it.
  started_ = true;
  dir_ = std::make_unique<TempDir>("zelpeer");
  host_ = loopbackHost(options.family);
  port_ = options.port != 0 ? options.port : freeLoopbackPort(options.family);
  if (!dir_->ok() || port_ == 0) {
    why_ = !dir_->ok() ? "no temporary directory" : "no free port";
    return false;
  }
  std::vector<std::string> words;
  for (const std::string &w : argv) words.push_back(replaced(replaced(w, "{port}", std::to_string(port_)), "{host}", host_));
  for (const std::string &w : words) command_ += (command_.empty() ? "" : " ") + w;
  std::vector<char *> args;
  // args points into the strings of words, and envp below into those of env, so neither vector may
  // change before the exec.
  for (std::string &w : words) args.push_back(w.data());
  args.push_back(nullptr);
  // The test's environment with the extra entries in place of same-named ones.
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replacedHere = false;
    // Compares up to and including the '=': an extra "PATH=/x" drops the inherited "PATH=/usr/bin"
    // but keeps "PATHEXT=1".
    for (const std::string &x : options.env)
      replacedHere |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replacedHere) env.push_back(entry);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string outPath = dir_->file("output");
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in[2];
  if (out < 0 || pipe2(in, O_CLOEXEC) != 0) {
    why_ = std::string("cannot set up the child's output: ") + std::strerror(errno);
    if (out >= 0) close(out);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the test process may have threads.
    dup2(in[0], 0);
    // dup2 leaves close-on-exec off on the copies, so the program keeps 0, 1 and 2 while the
    // originals close at the exec. Descriptors 1 and 2 share one file offset, so output and errors
    // follow each other instead of overwriting.
    dup2(out, 1);
    dup2(out, 2);
    if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) _exit(126);
    execvpe(args[0], args.data(), envp.data());
    const char msg[] = "cannot execute the peer\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  // The parent keeps just the write end; while it is open and unused, a child reading its input
  // blocks instead of seeing its end.
  close(in[0]);
  close(out);
  if (pid < 0) {
    close(in[1]);
    why_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // From here on the child belongs to this object, and stop() and reap() act on it.
  pid_ = pid;
  stdinFd_ = in[1];
  const auto forkedAt = std::chrono::steady_clock::now();
  const auto deadline = forkedAt + std::chrono::milliseconds(options.waitMs);
  while (true) {
    if (accepts(options.family, port_)) {
      // A free port found by two tests at once goes to both: the second peer then fails to bind
      // and ends, while the probe reached the first one. Give the child time to fail its bind,
      // and start again on another port when it did.
      static thread_local int retries = 0;
      // Counted from the fork: a peer that accepts after 40 ms is held for another 460 ms, one
      // that accepts after 700 ms not at all.
      std::this_thread::sleep_until(forkedAt + std::chrono::milliseconds(500));
      if (options.port != 0 || retries >= 3 || !reap(false)) {
        retries = 0;
        return true;
      }
      ++retries;
      // The nested start() would refuse a started peer and append to the old command. reap() has
      // already cleared the pid and closed the pipe, and the directory and port are replaced
      // there.
      started_ = false;
      command_.clear();
      return start(argv, options);
    }
    // Looked at before the deadline, so a peer that dies early ends the wait at once, with its
    // exit status kept for describe().
    if (reap(false)) {
      why_ = "the peer ended before it accepted a connection";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why_ = "the peer did not accept a connection within " + std::to_string(options.waitMs) + " ms";
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// True when no child is left to wait for, false while it still runs; with wait false it returns
// without blocking.
bool LoopbackPeer::reap(bool wait) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  // When waitpid fails, for instance because other code reaped the child, the status stays
  // unknown, but the pid is dropped all the same so that stop() cannot signal a process that
  // reuses it.
  status_ = got == pid_ ? status : -1;
  pid_ = -1;
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
  return true;
}

void LoopbackPeer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 100 looks 20 ms apart make the two seconds; a peer that ends sooner is reaped at the next
  // look.
  for (int i = 0; i < 100; ++i) {
    if (reap(false)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  // May block, as SIGKILL cannot be caught or ignored.
  reap(true);
}

// dir_ is null before start(). It outlives stop(), so the output can still be read after the child
// is gone.
std::string LoopbackPeer::output() const { return dir_ ? dir_->read("output") : ""; }

std::string LoopbackPeer::describe() const {
  std::string text = "peer `" + command_ + "` at " + host_ + " port " + std::to_string(port_) + ": ";
  text += pid_ > 0 ? "running as pid " + std::to_string(pid_) : statusText(status_);
  if (!why_.empty()) text += "; " + why_;
  text += "\n--- its output ---\n" + output();
  return text;
}

}  // namespace zeltest
