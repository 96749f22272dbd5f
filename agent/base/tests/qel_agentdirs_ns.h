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

#include "qel_identity_ns.h"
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

// Inside the new namespaces: mounts made private, the loopback interface up.
inline std::string afterUnshare(int flags) {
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
  const qel_test::NsOutcome outcome = qel_test::runInNamespaces(flags, [&]() -> std::string {
    const std::string why = qel_ns_detail::afterUnshare(flags);
    if (!why.empty()) return qel_test::kSkipMark + why;
    NsReport report;
    body(report);
    return report.text();
  });
  (outcome.skipped ? *skip : *fail) = outcome.text;
}
