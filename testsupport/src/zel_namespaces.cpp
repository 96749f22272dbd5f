// The namespace runner of the tests: a forked child (and, for a PID namespace, its own child)
// enters the namespaces, arranges mounts and the loopback interface, runs the body and writes
// its text to a pipe the parent reads.
#include "zel_namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool writeSmallFile(const char *path, const std::string &text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

std::string withErrno(const std::string &what) { return what + ": " + std::strerror(errno); }

// Enters new namespaces of the given kinds; without the right to do so directly, through a user
// namespace in which this process is root. "" on success, else the reason.
std::string enterNamespaces(int flags) {
  if (unshare(flags) == 0) return "";
  const int first = errno;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | flags) != 0)
    return std::string("unshare: ") + std::strerror(first) + ", with a user namespace: " + std::strerror(errno);
  writeSmallFile("/proc/self/setgroups", "deny");
  if (!writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return "cannot map the user in the user namespace";
  return "";
}

// Inside the new namespaces: mounts made private, the loopback interface up.
std::string afterUnshare(int flags) {
  if ((flags & CLONE_NEWNS) != 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return withErrno("making the mounts private");
  if ((flags & CLONE_NEWNET) != 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strcpy(req.ifr_name, "lo");
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0 &&
                    (req.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &req) == 0);
    const std::string why = up ? "" : withErrno("bringing up the loopback interface");
    if (fd >= 0) close(fd);
    if (!up) return why;
  }
  return "";
}

// In the process that is 1 of the new PID namespace: a /proc of its own.
std::string afterPidFork(int flags) {
  if ((flags & CLONE_NEWPID) != 0 && (flags & CLONE_NEWNS) != 0 &&
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return withErrno("mounting /proc for the PID namespace");
  return "";
}

void writeAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The body's side of the fork: namespaces, set-up, body; its text goes to fd.
[[noreturn]] void childSide(int flags, const std::function<std::string()> &body, int fd) {
  std::string reason = enterNamespaces(flags);
  if (reason.empty() && (flags & CLONE_NEWPID) != 0) {
    // Only the children of the unsharing process join a new PID namespace.
    std::fflush(nullptr);
    const pid_t inner = fork();
    if (inner < 0) {
      writeAll(fd, std::string(zeltest::kSkipMark) + withErrno("fork in the PID namespace"));
      _exit(0);
    }
    if (inner > 0) {
      close(fd);
      const int status = waitFor(inner);
      _exit(status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
  }
  if (reason.empty()) reason = afterUnshare(flags);
  if (reason.empty()) reason = afterPidFork(flags);
  writeAll(fd, reason.empty() ? body() : zeltest::kSkipMark + reason);
  _exit(0);
}

}  // namespace

bool nsBindOver(const std::string &source, const char *target) {
  return mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

bool nsOverlayOver(const char *target, const std::string &scratch) {
  const std::string upper = scratch + "/upper", work = scratch + "/work";
  if ((mkdir(upper.c_str(), 0755) != 0 && errno != EEXIST) || (mkdir(work.c_str(), 0755) != 0 && errno != EEXIST))
    return false;
  const std::string options = std::string("lowerdir=") + target + ",upperdir=" + upper + ",workdir=" + work;
  return mount("overlay", target, "overlay", 0, options.c_str()) == 0;
}

namespace zeltest {

NsOutcome runInNamespaces(int flags, const std::function<std::string()> &body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {true, withErrno("pipe2")};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {true, withErrno("fork")};
  }
  if (pid == 0) {
    close(fds[0]);
    childSide(flags, body, fds[1]);
  }
  close(fds[1]);
  std::string text;
  char chunk[512];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  const int status = waitFor(pid);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child failed: " + text};
  if (text.rfind(kSkipMark, 0) == 0) return {true, text.substr(sizeof kSkipMark - 1)};
  return {false, text};
}

std::string useHostsFile(const std::string &file) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return withErrno("cannot make the mounts private");
  if (mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return withErrno("cannot bind-mount /etc/hosts");
  return "";
}

std::string useHostName(const std::string &name) {
  if (sethostname(name.data(), name.size()) != 0) return withErrno("sethostname");
  return "";
}

void runReportInNamespaces(int flags, const std::function<std::string()> &body, std::string *skip,
                           std::string *fail) {
  const NsOutcome outcome = runInNamespaces(flags, body);
  (outcome.skipped ? *skip : *fail) = outcome.text;
}

void runReportInNamespaces(int flags, const std::function<void(NsReport &)> &body, std::string *skip,
                           std::string *fail) {
  const std::function<std::string()> reported = [&]() -> std::string {
    NsReport report;
    body(report);
    return report.text();
  };
  runReportInNamespaces(flags, reported, skip, fail);
}

}  // namespace zeltest
