// Process queries: probing and stopping real children, and their argument text from /proc.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qel_procinfo.h"

namespace {

pid_t startSleep(const char *seconds, const char *extra) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", seconds, extra, static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(ProcInfo, CheckAndStop) {
  EXPECT_EQ(qel_check_process(getpid()), 0);
  pid_t pid = startSleep("30", nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(qel_check_process(pid), 0);
  EXPECT_EQ(qel_stop_process(pid), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(qel_check_process(pid), -1);  // gone (and reaped)
  EXPECT_EQ(qel_stop_process(pid), -1);
  EXPECT_EQ(qel_check_process(1), 0);  // exists, whether or not we may signal it
}

TEST(ProcInfo, CommandLineJoinedAndCut) {
  pid_t pid = startSleep("30", "1");
  ASSERT_GT(pid, 0);
  // Wait until the exec has replaced the forked image.
  char text[128];
  for (int i = 0; i < 1000 && !(qel_get_process_cmdline(pid, text, sizeof text) > 0 && text[0] == 's'); ++i)
    usleep(1000);
  EXPECT_EQ(qel_get_process_cmdline(pid, text, sizeof text), 10);
  EXPECT_STREQ(text, "sleep 30 1");
  char tight[11] = "untouched";
  EXPECT_EQ(qel_get_process_cmdline(pid, tight, 10), -1);  // no room for the terminator
  EXPECT_STREQ(tight, "untouched");
  EXPECT_EQ(qel_get_process_cmdline(pid, tight, 11), 10);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  std::string longArg(200, 'x');
  pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // so that the shell's sleep goes with it
    execl("/bin/sh", "sh", "-c", "sleep 30; :", longArg.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1000 && !(qel_get_process_cmdline(pid, text, sizeof text) > 0 && text[0] == 's'); ++i)
    usleep(1000);
  EXPECT_EQ(qel_get_process_cmdline(pid, text, sizeof text), 80);
  EXPECT_EQ(std::string(text), "sh -c sleep 30; : " + std::string(62, 'x'));
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  EXPECT_EQ(qel_get_process_cmdline(pid, text, sizeof text), -1);  // no such process
}

}  // namespace
