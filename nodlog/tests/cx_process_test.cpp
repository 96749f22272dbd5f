// Real child processes: exit codes, a killed child, a program that cannot start, and the start
// options of the toolkit's own children (quiet streams, no inherited descriptors, a umask).
#include "cx_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "cx_process_intl.h"
#include "zel_tempdir.h"

namespace {

// Starts real children through CxProcessCreate or cxProcessStart, waits for them with
// CxProcessWaitFor and compares the reported ending with what the child was told to do. This
// helper does the blocking wait that the tests share, and a status other than '-' is recorded as a
// failure. The remaining tests cover refused arguments, the queries for process id, environment
// and working directory, and the start options, whose effect the child itself writes to a report
// file.
CxProcessResult waitBlocking(CxProcess *p) {
  CxProcessResult r;
  // A non-zero pattern, so that a field the wait leaves unwritten does not pass for an expected 0.
  std::memset(&r, 0x55, sizeof r);
  EXPECT_EQ(CxProcessWaitFor(p, &r, 1).kind, '-');
  return r;
}

}  // namespace

TEST(CxProcess, ExitCodeOfAChild) {
  CxProcess p = 0;
  char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                        const_cast<char *>("exit 3"), nullptr};
  ASSERT_EQ(CxProcessCreate(&p, "/bin/sh", argv).kind, '-');
  ASSERT_GT(p, 0);
  CxProcessResult r = waitBlocking(&p);
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.signalled, 0);
  EXPECT_EQ(r.signalNumber, 0);
  EXPECT_EQ(CxProcessRelease(&p).kind, '-');
}

TEST(CxProcess, NonBlockingWaitOnARunningChildThenAKill) {
  CxProcess p = -1;
  char *const argv[] = {const_cast<char *>("sleep"), const_cast<char *>("30"), nullptr};
  ASSERT_EQ(CxProcessCreate(&p, "/bin/sleep", argv).kind, '-');
  CxProcessResult r;
  // The last argument 0 asks for a poll: the child sleeps for 30 seconds, so the call must succeed
  // with ended still 0.
  ASSERT_EQ(CxProcessWaitFor(&p, &r, 0).kind, '-');
  EXPECT_EQ(r.ended, 0);
  ASSERT_EQ(::kill(p, SIGKILL), 0);
  r = waitBlocking(&p);
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(r.signalled, 1);
  EXPECT_EQ(r.signalNumber, 9);
  // A killed child has no exit code of its own, so the field is 0 and only signalled tells this
  // from a normal exit with 0.
  EXPECT_EQ(r.exitCode, 0);
}

TEST(CxProcess, MissingProgramEndsTheChildWithNonZero) {
  CxProcess p = -1;
  // Creation succeeds although the program does not exist; the failure only shows in the exit code
  // of the child.
  ASSERT_EQ(CxProcessCreate(&p, "/nonexistent/program", nullptr).kind, '-');
  CxProcessResult r = waitBlocking(&p);
  EXPECT_EQ(r.ended, 1);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.signalled, 0);
}

TEST(CxProcess, ChildDoesNotFlushTheParentsStdio) {
  // Unflushed parent output must appear once, even when the child's exec fails.
  zeltest::TempDir dir;
  std::string out = dir / "out";
  FILE *f = std::fopen(out.c_str(), "we");
  ASSERT_NE(f, nullptr);
  std::fputs("once", f);  // still in the stdio buffer
  CxProcess p = -1;
  ASSERT_EQ(CxProcessCreate(&p, "/nonexistent/program", nullptr).kind, '-');
  // Waiting before the fclose means that anything the child flushed is already in the file, which
  // would then read "onceonce".
  waitBlocking(&p);
  std::fclose(f);
  char buf[32] = {};
  FILE *in = std::fopen(out.c_str(), "re");
  ASSERT_NE(in, nullptr);
  size_t n = std::fread(buf, 1, sizeof buf - 1, in);
  std::fclose(in);
  EXPECT_EQ(std::string(buf, n), "once");
}

TEST(CxProcess, RefusalsAndQueries) {
  CxProcess p = -1;
  CxProcessResult r;
  EXPECT_EQ(CxProcessWaitFor(&p, &r, 1).code, EINVAL);
  EXPECT_EQ(CxProcessWaitFor(nullptr, &r, 1).code, EINVAL);
  EXPECT_EQ(CxProcessCreate(&p, "", nullptr).code, EINVAL);
  EXPECT_EQ(CxProcessCreate(&p, nullptr, nullptr).code, EINVAL);
  EXPECT_EQ(CxProcessCreate(nullptr, "/bin/true", nullptr).code, EINVAL);
  EXPECT_EQ(CxProcessRelease(nullptr).code, EINVAL);

  EXPECT_EQ(CxProcessGetCurrentID(), static_cast<int64_t>(::getpid()));
  ::setenv("NODLOG_TEST_VAR", "value", 1);
  EXPECT_STREQ(CxProcessGetEnv("NODLOG_TEST_VAR"), "value");
  ::unsetenv("NODLOG_TEST_VAR");
  EXPECT_EQ(CxProcessGetEnv("NODLOG_TEST_VAR"), nullptr);

  char cwd[4096];
  ASSERT_EQ(CxProcessGetCwd(cwd, sizeof cwd).kind, '-');
  char want[4096];
  ASSERT_NE(::getcwd(want, sizeof want), nullptr);
  EXPECT_STREQ(cwd, want);
  char tiny[2] = "x";
  // Two bytes have room only for "/" and its NUL, so ERANGE depends on the test running in a
  // longer directory.
  CxStatus st = CxProcessGetCwd(tiny, sizeof tiny);
  EXPECT_EQ(st.code, ERANGE);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(CxProcessGetCwd(nullptr, 10).code, EINVAL);
  EXPECT_EQ(CxProcessGetCwd(cwd, 0).code, EINVAL);
}

TEST(CxProcess, StartOptionsGiveQuietStreamsNoInheritedDescriptorsAndTheUmask) {
  zeltest::TempDir dir;
  const int inherited = ::dup(2);  // no close-on-exec: a plain child would inherit it
  ASSERT_GT(inherited, 2);
  // $$ is the pid of the shell, so the links show its own streams 0 and 2. Only its standard
  // output goes to the report, which leaves both of them as the start options set them.
  const std::string script = "{ umask; readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; [ -e /proc/$$/fd/" +
                             std::to_string(inherited) + " ] && echo inherited || echo closed; } > '" +
                             dir.file("report") + "'";
  char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(script.c_str()),
                        nullptr};
  struct Case {
    CxProcessStartOptions options;
    const char *wantStdin, *wantDescriptor;
  };
  // The first row turns the options on with an octal umask of 027; the second uses the defaults
  // and proves that the descriptor really would be inherited.
  const Case kCases[] = {{{true, true, 027}, "/dev/null", "closed"}, {{}, nullptr, "inherited"}};
  for (const auto &c : kCases) {
    CxProcess p = -1;
    ASSERT_EQ(cxProcessStart(&p, "/bin/sh", argv, c.options).kind, '-');
    EXPECT_EQ(waitBlocking(&p).exitCode, 0);
    const std::string report = dir.read("report");
    // The newlines on both sides make this match a whole line of the report.
    EXPECT_NE(report.find(std::string("\n") + c.wantDescriptor + "\n"), std::string::npos) << report;
    // With default options the umask and streams come from whoever runs the tests, so only the
    // first row has a fixed full report.
    if (c.wantStdin != nullptr) {
      EXPECT_EQ(report, "0027\n/dev/null\n/dev/null\nclosed\n");
    }
  }
  ::close(inherited);
}
