// Test helpers of the installer library: a fresh temporary directory, files and commands, a
// snapshot of a tree (names, kinds, modes, contents) and a child in private namespaces for the
// tests that need fixed system paths or a small file system of their own.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bex_test {

class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bexinst.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline unsigned modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Quotes a word for the shell.
inline std::string q(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output (the exit status in *status when given).
inline std::string run(const std::string &cmd, int *status = nullptr) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Runs a Python program (standard library only) with the given arguments.
inline int python(const std::string &program, const std::string &args = "") {
  int st = -1;
  run("python3 -c " + q(program) + " " + args, &st);
  return st;
}

// Every path below root with its kind, mode and content (a link: its target).
inline std::map<std::string, std::string> snapshot(const std::string &root) {
  std::map<std::string, std::string> out;
  namespace fs = std::filesystem;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    const std::string rel = p.substr(root.size());
    std::ostringstream s;
    s << std::oct << modeOf(p) << " ";
    if (e.is_symlink()) s << "link " << fs::read_symlink(e.path()).string();
    else if (e.is_directory()) s << "dir";
    else s << "file " << readFile(p);
    out[rel] = s.str();
  }
  return out;
}

constexpr char kSkip[] = "SKIP:";

// Runs body in a forked child in a new mount namespace (through a user namespace when needed),
// with mounts made private. body returns "" or its failures; a child that cannot get the
// namespace makes the test skipped with the reason.
inline void runInMountNamespace(const std::function<std::string()> &body, std::string *skip, std::string *fail) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *skip = "pipe2 failed";
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = geteuid();
      const gid_t gid = getegid();
      auto put = [](const char *f, const std::string &t) {
        const int fd = open(f, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) out = std::string(kSkip) + "unshare: " + std::strerror(errno);
      else {
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
          out = std::string(kSkip) + "cannot map the user";
      }
    }
    if (out.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      out = std::string(kSkip) + "making the mounts private: " + std::strerror(errno);
    if (out.empty()) out = body();
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char chunk[512];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) *fail = "child failed: " + text;
  else if (text.rfind(kSkip, 0) == 0) *skip = text.substr(sizeof kSkip - 1);
  else *fail = text;
}

#define BEX_IN_MOUNT_NAMESPACE(...)                                               \
  do {                                                                            \
    std::string bexSkip, bexFail;                                                 \
    bex_test::runInMountNamespace((__VA_ARGS__), &bexSkip, &bexFail);             \
    if (!bexSkip.empty()) GTEST_SKIP() << "private namespaces unavailable: " << bexSkip; \
    EXPECT_EQ(bexFail, "");                                                       \
  } while (0)

// Collects failures inside a namespace child.
class Report {
 public:
  void check(bool ok, const std::string &what, int line) {
    if (!ok) s_ << "line " << line << ": " << what << "\n";
  }
  std::string text() const { return s_.str(); }

 private:
  std::ostringstream s_;
};
#define BEX_CHECK(r, cond) (r).check((cond), #cond, __LINE__)

}  // namespace bex_test
