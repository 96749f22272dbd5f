// The daemon side of a command over a real socket: the block check, which handlers receive
// arguments, which options the daemon refuses, clients that leave before their answer or
// trickle their block, and the configuration reload.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "agent_channel.h"
#include "agent_cli.h"
#include "agent_cli_test_support.h"
#include "agent_handlers.h"
#include "zel_tempdir.h"
#include "qel_config.h"
#include "qel_dirs.h"

namespace {

// What the recording handler saw.
std::vector<std::string> seenArgs;
// -1 means that the handler has not run, since 0 is a real count for an option without arguments.
int seenCount = -1;
int calls = 0;

// Returns 33 so that an answer from a handler cannot be confused with the 1 of a refused block.
// The arguments are copied into strings, so they can still be compared after the request has
// ended.
int recordingHandler(char args[][kCliParmSize], int count) {
  ++calls;
  seenCount = count;
  seenArgs.clear();
  for (int i = 0; i < count; ++i) seenArgs.emplace_back(args[i]);
  return 33;
}

// The options the front end runs itself: a block naming one must never reach its handler.
const int kFrontEndIds[] = {0, 2, 5, 6, 7, 9, 10, 13, 14, 20, 25};

// Runs the real request handling against a patched command table. Row 17 stands for options that
// take arguments and row 3 for options that take none.
class AgentHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(baseDataDir, dir_.path().c_str());
    // The whole table is copied before any row is changed. It is global, so without the copy back
    // in TearDown later tests would meet the recording handlers.
    std::memcpy(saved_, agentCommands, sizeof saved_);
    agentCommands[17].handler = recordingHandler;
    agentCommands[3].handler = recordingHandler;
    // Recorded rather than run: a fault here must not fork, nest a daemon or touch boot links.
    for (int id : kFrontEndIds) agentCommands[id].handler = recordingHandler;
    calls = 0;
    // Opened last because the socket's path is derived from baseDataDir.
    ASSERT_EQ(initServer(), CLI_DONE);
  }
  void TearDown() override {
    closeServer();
    std::memcpy(agentCommands, saved_, sizeof saved_);
    baseDataDir[0] = '\0';
  }
  // Sends the block as a raw client; the answer, or -1000 when the connection closed without one.
  int exchange(const CliServiceRequest &block) {
    // The request is handled on a second thread because both sides block: the handler waits for
    // the block while this thread waits for the answer.
    auto served = std::async(std::launch::async, [] { return handleCLIRequest(); });
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    cliSocketPath(a.sun_path);
    int answer = -1000;
    // A failed connect or send leaves the initial -1000 in place. A failed read sets it again, so
    // no partly read value can pass for an answer.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        send(fd, &block, sizeof block, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof block) &&
        readInt(fd, &answer) != CLI_DONE)
      answer = -1000;
    close(fd);
    // Waiting for the handler's thread also makes it fit to read calls, seenCount and seenArgs
    // once this method has returned.
    served.get();
    return answer;
  }

  zeltest::TempDir dir_;
  AgentCommand saved_[kAgentCommandCount];
};

// The count is set apart from the arguments so that a block can lie about it, as blockOf(17, 99)
// does. The rest stays zeroed, so unused slots are empty strings. Each argument must fit its slot
// with its terminator.
CliServiceRequest blockOf(int id, int count, std::vector<const char *> args = {}) {
  CliServiceRequest b{};
  b.serviceId = id;
  b.parm_num = count;
  for (size_t i = 0; i < args.size(); ++i) std::strcpy(b.parms[i], args[i]);
  return b;
}

}  // namespace

TEST_F(AgentHandlers, BlocksAreCheckedBeforeAnythingRuns) {
  CliServiceRequest unterminated = blockOf(17, 1);
  // Fills the slot to its last byte and leaves no terminator. The block is sent raw, so this
  // reaches the daemon unchanged.
  std::memset(unterminated.parms[0], 'x', kCliParmSize);
  CliServiceRequest tailIgnored = blockOf(17, 1, {"/drop"});
  std::memset(tailIgnored.parms[5], 'x', kCliParmSize);  // beyond parm_num: not looked at
  struct Case {
    const char *name;
    CliServiceRequest block;
    int answer, calls, count;
    std::vector<std::string> args;
  };
  // A refused block answers 1 and leaves the handler uncalled, with its count at -1. The row for
  // id 3 sends two arguments, yet its handler must see a count of 0. The -sslreload row reaches
  // its real handler, which is why it answers 59 with no recorded call.
  const Case kCases[] = {
      {"id 40", blockOf(40, 0), 1, 0, -1, {}},
      {"id -1", blockOf(-1, 0), 1, 0, -1, {}},
      {"parm_num 99", blockOf(17, 99), 1, 0, -1, {}},
      {"parm_num -1", blockOf(17, -1), 1, 0, -1, {}},
      {"unterminated slot", unterminated, 1, 0, -1, {}},
      {"an option with arguments", blockOf(17, 2, {"/drop", "extra"}), 33, 1, 2, {"/drop", "extra"}},
      {"slots past the count", tailIgnored, 33, 1, 1, {"/drop"}},
      {"an option without arguments gets none", blockOf(3, 2, {"a", "b"}), 33, 1, 0, {}},
      {"-sslreload, not recorded, answers as at plain HTTP", blockOf(11, 0), 59, 0, -1, {}},
      {"-g is the front end's", blockOf(0, 0), 1, 0, -1, {}},
      {"-capture is the front end's", blockOf(2, 0), 1, 0, -1, {}},
      {"-f is the front end's", blockOf(5, 0), 1, 0, -1, {}},
      {"-v is the front end's", blockOf(6, 0), 1, 0, -1, {}},
      {"-r is the front end's", blockOf(7, 0), 1, 0, -1, {}},
      {"-i is the front end's", blockOf(9, 0), 1, 0, -1, {}},
      {"-impcert is the front end's", blockOf(10, 2, {"/k.kdb", "pw"}), 1, 0, -1, {}},
      {"-resetcache is the front end's", blockOf(13, 0), 1, 0, -1, {}},
      {"-clone is the front end's", blockOf(14, 0), 1, 0, -1, {}},
      {"-cmds is the front end's", blockOf(20, 0), 1, 0, -1, {}},
      {"-innerimpcert is the front end's", blockOf(25, 2, {"/k.kdb", "pw"}), 1, 0, -1, {}},
  };
  for (const Case &c : kCases) {
    // Reset for each row, or the record of an earlier handler call would hide that a later block
    // was refused.
    calls = 0;
    seenCount = -1;
    seenArgs.clear();
    EXPECT_EQ(exchange(c.block), c.answer) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(seenCount, c.count) << c.name;
    EXPECT_EQ(seenArgs, c.args) << c.name;
  }
}

TEST_F(AgentHandlers, ClientLeavingBeforeItsAnswerEndsOnlyThatRequest) {
  auto served = std::async(std::launch::async, [] { return handleCLIRequest(); });
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  cliSocketPath(a.sun_path);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  CliServiceRequest b = blockOf(40, 0);
  ASSERT_EQ(send(fd, &b, sizeof b, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof b));
  close(fd);
  const int rc = served.get();
  // Both results are right because the close races with the answer. If the answer is written first
  // the refusal's 1 is returned, otherwise the write fails with CLI_ERROR.
  EXPECT_TRUE(rc == 1 || rc == CLI_ERROR) << rc;
  // The loop goes on: the next client is served.
  EXPECT_EQ(exchange(blockOf(17, 1, {"/x"})), 33);
}

TEST_F(AgentHandlers, TricklingClientDelaysTheNextOneOnlyByTheBlockLimit) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  cliSocketPath(a.sun_path);
  auto connected = [&a] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? fd : (close(fd), -1);
  };
  // The first client sends one byte a second, for longer than the block's limit.
  const int slow = connected();
  ASSERT_GE(slow, 0);
  // Sending stops early once the daemon has closed the connection. MSG_NOSIGNAL turns that into a
  // failed send rather than a SIGPIPE that would end the test program.
  std::thread trickle([slow] {
    for (int i = 0; i < 12 && send(slow, "\0", 1, MSG_NOSIGNAL) == 1; ++i) sleep(1);
  });
  auto first = std::async(std::launch::async, [] { return handleCLIRequest(); });
  // The second one is waiting behind it with its whole block sent.
  const auto t0 = std::chrono::steady_clock::now();
  // Connecting and sending work before the daemon accepts, because the listen queue holds the
  // connection and the kernel buffers the block. The slow client connected earlier, so it is
  // accepted first.
  const int quick = connected();
  ASSERT_GE(quick, 0);
  CliServiceRequest b = blockOf(17, 1, {"/x"});
  ASSERT_EQ(send(quick, &b, sizeof b, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof b));
  EXPECT_EQ(first.get(), CLI_ERROR);
  auto second = std::async(std::launch::async, [] { return handleCLIRequest(); });
  int answer = 0;
  EXPECT_EQ(readInt(quick, &answer), CLI_DONE);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(second.get(), 33);
  EXPECT_EQ(answer, 33);
  // The trickled block is given up after about 5 seconds, which leaves some slack for the second
  // request. Waiting for all 12 bytes would take about 12 seconds and fail here.
  EXPECT_LE(waited, 6.5);
  close(quick);
  // Joined before the close, so the thread cannot send on a descriptor that is already closed or
  // has been reused.
  trickle.join();
  close(slow);
}

TEST(AgentReload, ReloadResultsFollowTheFile) {
  zeltest::TempDir dir;
  std::strcpy(confDir, dir.path().c_str());
  ASSERT_EQ(qel_conf_init(dir.path().c_str()), 1);
  const std::string good = agent_test::kGoodIni;
  zeltest::writeFile(dir.file("zelagent.ini"), good);
  ASSERT_EQ(loadConfFile(dir.file("zelagent.ini").c_str(), 0, 3), 1);
  struct Case { const char *name; std::string text; int want; const char *level; };
  // The rows build on each other through the shared table. kGoodIni already holds trace_level=MIN
  // and the line added after it wins, giving MAX and then MID. In the second row trace_files=99
  // turns the result into 26, yet the new level is still applied. The last row has no file, so MID
  // stays in force.
  const Case kCases[] = {
      {"valid", good + "trace_level=MAX\n", 0, "MAX"},
      {"an optional value replaced", good + "trace_level=MID\ntrace_files=99\n", 26, "MID"},
      {"no file", "", 22, "MID"},
  };
  for (const Case &c : kCases) {
    // An empty text stands for a missing file, not for a file without content.
    if (c.text.empty())
      unlink(dir.file("zelagent.ini").c_str());
    else
      zeltest::writeFile(dir.file("zelagent.ini"), c.text);
    EXPECT_EQ(reload_configuration_file(nullptr, 0), c.want) << c.name;
    char level[16] = {};
    getConfigurationValue(CONF_trace_level, level, sizeof level);
    EXPECT_STREQ(level, c.level) << c.name;
  }
  deleteConfigurationVariables();
  confDir[0] = '\0';
}
