// The daemon's threads and signals in a forked process of their own: the listener reaps ended
// children, takes SIGHUP without dying, turns SIGTERM into a stop of the channel, and ends at
// once when stopped; SIGPIPE is ignored.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "agent_channel.h"
#include "agent_signals.h"
#include "zel_tempdir.h"
#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_system.h"

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs in the forked process; each failed step sets its bit in the exit code.
int listenerScenario(const std::string &dataDir) {
  int failed = 0;
  std::strcpy(baseDataDir, dataDir.c_str());
  if (qel_system_init() != 0) return 0x80;
  block_signals();
  if (initServer() != CLI_DONE) return 0x80;
  qelAgentInitThreads();
  qelAgentStartThreads();
  // A child that ends while the listener waits is reaped: none is left to wait for.
  int code = -1;
  qel_system(0, "exit 3", nullptr, QEL_NO_WAIT_PROCESS, &code);
  usleep(500000);
  errno = 0;
  if (!(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD)) failed |= 0x02;
  // SIGHUP is taken (a reload), not the default end of the process.
  kill(getpid(), SIGHUP);
  usleep(200000);
  // A write to a closed pipe fails instead of ending the process.
  int fds[2];
  if (pipe(fds) != 0) return 0x80;
  close(fds[0]);
  if (!(write(fds[1], "x", 1) == -1 && errno == EPIPE)) failed |= 0x04;
  close(fds[1]);
  // SIGTERM becomes a stop request on the channel.
  kill(getpid(), SIGTERM);
  auto t0 = std::chrono::steady_clock::now();
  if (waitClientRequest() != CLI_STOP || since(t0) > 5) failed |= 0x08;
  // The listener leaves its 10-second wait at once: it ends by itself within the thread
  // object's probes (0, not 1 for a cancel after 3 s).
  if (stopQelThread(listener_thread) != 0) failed |= 0x10;
  qelAgentStopThreads();
  if (listener_thread != nullptr || cmd_thread != nullptr) failed |= 0x10;
  closeServer();
  qel_system_shutdown();
  return failed;
}

}  // namespace

TEST(AgentSignals, ListenerTakesTheDaemonsSignals) {
  zeltest::TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) _exit(listenerScenario(dir.path()));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const int failed = WEXITSTATUS(status);
  EXPECT_EQ(failed & 0x02, 0) << "the ended child was not reaped";
  EXPECT_EQ(failed & 0x04, 0) << "SIGPIPE not ignored";
  EXPECT_EQ(failed & 0x08, 0) << "SIGTERM did not stop the channel";
  EXPECT_EQ(failed & 0x10, 0) << "the threads did not stop at once";
  EXPECT_EQ(failed & 0x80, 0) << "set-up failed";
}
