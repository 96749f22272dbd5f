// Pieces of the daemon layer: the status messages, the single-instance lock, the security
// level and the prerequisite script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "agent_daemon.h"
#include "zel_tempdir.h"
#include "qel_child.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "zelagent_tree.h"

TEST(AgentDaemon, StatusMessagesSurviveShortTransfersAndEndCleanly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(put_msg(fds[1], 12, nullptr, 0), 0);
  EXPECT_EQ(put_msg(fds[1], 0, nullptr, -5), 0);
  // A message with a text, written a byte at a time by a slow writer.
  const int32_t header[2] = {58, 3};
  std::thread slow([&] {
    const char *p = reinterpret_cast<const char *>(header);
    for (size_t i = 0; i < sizeof header; ++i) {
      (void)!write(fds[1], p + i, 1);
      usleep(1000);
    }
    (void)!write(fds[1], "ok\n", 3);
  });
  int code = -1;
  EXPECT_EQ(get_msg(fds[0], &code), 0);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(get_msg(fds[0], &code), 0);
  EXPECT_EQ(code, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_msg(fds[0], &code), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ok\n");
  EXPECT_EQ(code, 58);
  slow.join();
  // A header cut short by the end of the pipe: no message, the code untouched.
  (void)!write(fds[1], "abc", 3);
  close(fds[1]);
  code = -1;
  EXPECT_EQ(get_msg(fds[0], &code), 1);
  EXPECT_EQ(code, -1);
  close(fds[0]);
}

TEST(AgentDaemon, LockTellsWhetherADaemonRuns) {
  zeltest::TempDir dir;
  std::strcpy(baseDataDir, dir.path().c_str());
  // A stale lock file holds no lock.
  zeltest::writeFile(dir.file(".agentpid.dat"), "4242\n");
  EXPECT_EQ(isDaemonRunning(), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(dir.file(".agentpid.dat").c_str(), O_RDWR);
    _exit(lock_reg(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 0) == 0 && write(ready[1], "x", 1) == 1 ? (pause(), 0) : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(isDaemonRunning(), 1);
  const int fd = open(dir.file(".agentpid.dat").c_str(), O_RDWR);
  EXPECT_EQ(lock_test(fd, F_WRLCK, 0, SEEK_SET, 0), holder);
  // The test itself never takes the lock away from its holder.
  EXPECT_EQ(lock_reg(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 0), -1);
  close(fd);
  EXPECT_EQ(isDaemonRunning(), 1);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(isDaemonRunning(), 0);
  // A data directory that does not exist: the lock file cannot be opened.
  std::strcpy(baseDataDir, dir.file("missing").c_str());
  EXPECT_EQ(isDaemonRunning(), 2);
  baseDataDir[0] = '\0';
  close(ready[0]);
  close(ready[1]);
}

TEST(AgentDaemon, SecurityLevelDecidesWhetherTheToolkitIsNeeded) {
  ASSERT_EQ(qel_conf_init("/tmp"), 1);
  struct Case { const char *value; int want; };
  // The level is taken as a signed 8-bit number: 258 is 2, 256 is 0.
  const Case kCases[] = {{"0", 21}, {"1", 0}, {"2", 0}, {"3", 1}, {"-1", 1}, {"258", 0}, {"256", 21}, {nullptr, 1}};
  for (const Case &c : kCases) {
    std::free(tagValues[CONF_security_level].value);
    tagValues[CONF_security_level].value = c.value != nullptr ? strdup(c.value) : nullptr;
    EXPECT_EQ(isValloxRequired(), c.want) << (c.value != nullptr ? c.value : "missing");
  }
  deleteConfigurationVariables();
}

TEST(AgentDaemon, PrerequisiteScriptDecidesByItsExitCode) {
  zeltest::TempDir dir;
  ASSERT_EQ(qel_system_init(), 0);
  struct Case { const char *name; const char *script; int want; };
  const Case kCases[] = {
      {"exit 0 with output", "#!/bin/sh\necho one\necho two\nexit 0\n", 0},
      {"exit 1", "#!/bin/sh\necho missing library\nexit 1\n", 1},
      {"killed", "#!/bin/sh\nkill -9 $$\n", 1},
      {"not there", nullptr, 1},
      {"sees the C locale", "#!/bin/sh\n[ \"$LC_ALL\" = C ]\n", 0},
  };
  for (const Case &c : kCases) {
    const std::string script = dir.file("private_checkinstall");
    unlink(script.c_str());
    if (c.script != nullptr) agent_test::putFile(script, c.script, 0755);
    EXPECT_EQ(checkValloxPrerequisites(dir.path().c_str()), c.want) << c.name;
  }
  qel_system_shutdown();
}
