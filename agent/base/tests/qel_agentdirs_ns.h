// Test helper: runs a test body in a forked child inside private namespaces (mount and network),
// so that tests of the fixed system paths (/etc, /var/kdn) see temporary directories mounted
// over them and listeners on all addresses are reachable only inside the child's own network.
// Nothing the child mounts or binds is visible to the machine. The body cannot use the GoogleTest
// assertions (the child's results would be lost): it records failures in an NsReport instead.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class NsReport {
 public:
  void expect(bool ok, const std::string &what, int line) {
    if (!ok) text_ << "line " << line << ": " << what << "\n";
  }
  template <typename A, typename B>
  void eq(const A &got, const B &want, const std::string &what, int line) {
    if (!(got == want)) {
      std::ostringstream s;
      s << what << ": got " << got << ", want " << want;
      expect(false, s.str(), line);
    }
  }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

#define NS_EXPECT(report, cond) (report).expect((cond), #cond, __LINE__)
#define NS_EQ(report, got, want) (report).eq((got), (want), #got, __LINE__)

// Binds a directory of the test over a system path, in the child's mount namespace only.
inline bool nsBindOver(const std::string &source, const char *target) {
  return mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

namespace qel_ns_detail {

inline std::string setUp(int flags) {
  if (unshare(flags) != 0) return std::string("unshare: ") + std::strerror(errno);
  if ((flags & CLONE_NEWNS) != 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  if ((flags & CLONE_NEWNET) != 0) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strcpy(req.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0 &&
              (req.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &req) == 0);
    if (fd >= 0) close(fd);
    if (!up) return std::string("bringing up the loopback interface: ") + std::strerror(errno);
  }
  return "";
}

inline void writeAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace qel_ns_detail

// Runs body in a child inside new namespaces of the given flags (CLONE_NEWNS, CLONE_NEWNET).
// The failures the body reports become test failures; when the namespaces cannot be made, the
// test is skipped with the reason. Use as: RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {...});
#define RUN_IN_NAMESPACES(flags, ...)                                              \
  do {                                                                              \
    std::string qelNsSkip, qelNsFail;                                               \
    qelRunInNamespaces((flags), (__VA_ARGS__), &qelNsSkip, &qelNsFail);                    \
    if (!qelNsSkip.empty()) GTEST_SKIP() << "private namespaces unavailable: " << qelNsSkip; \
    EXPECT_EQ(qelNsFail, "");                                                       \
  } while (0)

inline void qelRunInNamespaces(int flags, const std::function<void(NsReport &)> &body, std::string *skip,
                               std::string *fail) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *fail = "pipe failed";
    return;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    *fail = "fork failed";
    return;
  }
  if (pid == 0) {
    close(fds[0]);
    std::string why = qel_ns_detail::setUp(flags);
    if (!why.empty()) {
      qel_ns_detail::writeAll(fds[1], "S" + why);
    } else {
      NsReport report;
      body(report);
      qel_ns_detail::writeAll(fds[1], "R" + report.text());
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
    *fail = "the namespace child ended abnormally (status " + std::to_string(status) + ")\n" + text;
    return;
  }
  if (text[0] == 'S')
    *skip = text.substr(1);
  else
    *fail = text.substr(1);
}
