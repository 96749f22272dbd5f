// Runs a test body in a forked child inside private namespaces, so that tests of whole programs
// and of fixed system paths (/etc, /var/kdn) see temporary directories mounted over those paths,
// a host name of their own and a network of their own. Nothing the child mounts, names or binds
// is visible to the machine.
//
// Kinds (the flags of unshare(2)): CLONE_NEWNS (mounts; "/" is made private first), CLONE_NEWUTS
// (host name), CLONE_NEWNET (network; its loopback interface is brought up), CLONE_NEWPID
// (processes: the body runs as process 1 of a new PID namespace, and with CLONE_NEWNS a fresh
// /proc is mounted, so that a test may find and signal processes by name). Without the right to
// make them directly, the namespaces are made inside a user namespace in which the test is root.
//
// The body cannot use the GoogleTest assertions (the child's results would be lost): it records
// failures in an NsReport, which the parent turns into test failures. A test whose namespaces
// cannot be made is SKIPPED with the reason, never passed silently.
//
//   RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWNET, [&](NsReport &r) {
//     NS_EXPECT(r, nsBindOver(dir.path(), "/etc"));
//     NS_EQ(r, someCall(), 0);
//   });
#pragma once
#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <sstream>
#include <string>

// Failures a body records inside the child, returned to the parent as text.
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

// Inside a mount namespace: binds a file or directory of the test over a system path (the
// target must exist and be of the same kind). True on success.
bool nsBindOver(const std::string &source, const char *target);

// Inside a mount namespace: lays a writable overlay over the directory target, so that the body
// sees the directory's own entries and may add, change and remove entries without touching the
// real directory. scratch is an empty directory of the test (a TempDir's path); the overlay
// keeps its changed entries in scratch/upper, which the test may inspect afterwards. True on
// success; false (with errno set) when the kernel refuses an overlay here.
bool nsOverlayOver(const char *target, const std::string &scratch);

namespace zeltest {

// A body's result text starting with this mark means "skip: <reason>".
constexpr char kSkipMark[] = "SKIP:";

struct NsOutcome {
  bool skipped = false;
  std::string text;  // the child's text (its failures), or why the test is skipped
};

// Runs body in a child within new namespaces of the kinds in flags, after the set-up described
// above. body returns its text ("" when all went well) or kSkipMark followed by a reason when it
// could not arrange what it needs. A child that dies or exits non-zero is a failure.
NsOutcome runInNamespaces(int flags, const std::function<std::string()> &body);

// Inside a mount namespace: bind-mounts the file over /etc/hosts; "" or the reason.
std::string useHostsFile(const std::string &file);
// Inside a UTS namespace: sets the host name; "" or the reason.
std::string useHostName(const std::string &name);

// The runners behind RUN_IN_NAMESPACES: *skip or *fail receives the outcome's text. The body
// records its failures in an NsReport, or returns them as runInNamespaces' body does (and may
// then skip the test itself with kSkipMark and a reason).
void runReportInNamespaces(int flags, const std::function<void(NsReport &)> &body, std::string *skip,
                           std::string *fail);
void runReportInNamespaces(int flags, const std::function<std::string()> &body, std::string *skip,
                           std::string *fail);

}  // namespace zeltest

// Runs body (a callable taking NsReport &, or one returning its failures' text) in a child inside
// new namespaces of the given flags; the failures the body reports become test failures, and the
// test is skipped with the reason when the namespaces (or what the body needs) cannot be made. Use it directly in a TEST body (it may GTEST_SKIP).
#define RUN_IN_NAMESPACES(flags, ...)                                                          \
  do {                                                                                          \
    std::string zelNsSkip, zelNsFail;                                                           \
    ::zeltest::runReportInNamespaces((flags), (__VA_ARGS__), &zelNsSkip, &zelNsFail);           \
    if (!zelNsSkip.empty()) GTEST_SKIP() << "private namespaces unavailable: " << zelNsSkip;   \
    EXPECT_EQ(zelNsFail, "");                                                                   \
  } while (0)
