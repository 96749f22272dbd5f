// The daemon options' handlers over fake scheduled commands, the front end against a channel
// peer in a thread, "-set" on a real zelagent.ini, the scanner runs as real child processes,
// and the maintenance options on real cache and log files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_cli.h"
#include "agent_cli_test_support.h"
#include "agent_handlers.h"
#include "agent_maintenance.h"
#include "agent_startup.h"
#include "core_test_env.h"
#include "qel_agentcache.h"
#include "qel_child.h"
#include "qel_cmdscache.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_logsetup.h"
#include "qel_logsetup_capture.h"
#include "qel_system.h"
#include "zel_sigchld.h"
#include "zel_tempdir.h"

namespace {

// The fake behind every target: its result, the calls and the last argument seen.
int fakeResult = 0;
int fakeCalls = 0;
// Only fakeCommand sets this, and TargetsGuard does not clear it, so a value from an earlier call
// stays until the next one.
std::string fakeArgument;
int fakeCommand(CommandRequest *, const char *argument) {
  ++fakeCalls;
  // A null pointer is recorded as a text of its own, which keeps a missing argument apart from an
  // empty one and avoids building a std::string from null.
  fakeArgument = argument != nullptr ? argument : "(none)";
  return fakeResult;
}
// The upload target takes neither a request nor an argument, so it needs its own fake;
// fakeArgument is left alone here.
int fakeUpload() {
  ++fakeCalls;
  return fakeResult;
}

// Puts the real targets back after each test.
struct TargetsGuard {
  // This initializer runs before the constructor body overwrites cliTargets, so the copy still
  // holds the real functions.
  CliCommandTargets saved = cliTargets;
  TargetsGuard() {
    // The entries are matched by position, eight commands and then the upload. A change to the
    // members of CliCommandTargets has to be followed here.
    cliTargets = {fakeCommand, fakeCommand, fakeCommand, fakeCommand, fakeCommand,
                  fakeCommand, fakeCommand, fakeCommand, fakeUpload};
    fakeCalls = 0;
    fakeResult = 0;
  }
  ~TargetsGuard() {
    // The two pending flags are cleared as well, so that a test which set one does not make the
    // hardware scans of a later test be refused.
    cliTargets = saved;
    mobility_pending = 0;
    sync_hw_scan_pending = 0;
  }
};

// The task manager the serialized commands go through.
struct TaskManager {
  TaskManager() { init_taskmgr(); }
  ~TaskManager() { close_taskmgr(); }
};

using Handler = int (*)(char args[][kCliParmSize], int);

// Lays the arguments out in the fixed table of slots that the handlers take and passes their count
// beside it. Slots without an argument stay empty strings. Each argument must fit into
// kCliParmSize bytes with its terminator, and there may be at most kCliParmSlots of them.
int call(Handler h, std::vector<std::string> args = {}) {
  char slots[kCliParmSlots][kCliParmSize] = {};
  for (size_t i = 0; i < args.size(); ++i) std::strcpy(slots[i], args[i].c_str());
  return h(slots, static_cast<int>(args.size()));
}

}  // namespace

namespace {

// The child-process runner with SIGCHLD taken on a listener thread, as in the daemon.
struct ChildRunner {
  // Declared before ok so that the listener is running before the runner is set up. On the way out
  // the destructor body shuts the runner down first, and the listener goes after it.
  zeltest::ChildListener listener{[] { qel_child_exited(); }};
  // A constructor cannot use ASSERT_*, so the result is kept and the tests assert it before they
  // start a child.
  bool ok = qel_system_init() == 0;
  ~ChildRunner() { qel_system_shutdown(); }
};

// A stand-in scanner in dir: each argument on a line of dir/<name>.args, then the exit status
// kept in dir/exit.txt.
void putScanner(const zeltest::TempDir &dir, const char *name) {
  // Quoting "$@" and printing one argument per line shows where each argument began and ended. The
  // file names are relative, so the script counts on being started with its own directory as the
  // current one. The status is read at run time, which lets a test change exit.txt between runs
  // without rewriting the script.
  zeltest::writeFile(dir.file(name), std::string("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > ") +
                                         name + ".args\nexit $(cat exit.txt)\n");
  chmod(dir.file(name).c_str(), 0755);
}

}  // namespace

// Each row gives the number the fake returns and the number the handler must turn it into. The
// mapping belongs to the handler, not to the number: 1 becomes 0 for the software scan but 65 for
// the self-update, and -1 becomes 25 for the scans but 1 for readParametersFile and prepareUpload.
TEST(AgentOptions, ResultMappingsOverFakeCommands) {
  TaskManager tasks;
  TargetsGuard fakes;
  struct Case { const char *name; Handler handler; int result; int want; std::vector<std::string> args; };
  const Case kCases[] = {
      {"-p executed", execPlugin, 2, 0, {}},
      {"-p no connection", execPlugin, 3, 1, {}},
      {"-p invalid catalog", execPlugin, 6, 39, {}},
      {"-p time not in sync", execPlugin, 7, 38, {}},
      {"-p refused", execPlugin, 12, 66, {}},
      {"-p no permission", execPlugin, -1, 25, {}},
      {"-sw executed", execSyncSwScan, 1, 0, {}},
      {"-sw busy", execSyncSwScan, 17, 51, {}},
      {"-sw upload failed", execSyncSwScan, 16, 50, {}},
      {"-hw plug-in failed", execSyncHwScan, 19, 49, {}},
      {"-hw scan failed", execSyncHwScan, 18, 48, {}},
      {"-hw no permission", execSyncHwScan, -1, 25, {}},
      {"-fullhw scan failed", execFullHwScan, 18, 48, {}},
      {"-fullhw upload failed", execFullHwScan, 20, 25, {}},
      {"-selfupdate current", execSelfUpdate, 4, 64, {"force"}},
      {"-selfupdate starts", execSelfUpdate, 1, 65, {}},
      {"-selfupdate no permission", execSelfUpdate, -1, 25, {}},
      {"-read_parameters done", readParametersFile, 1, 0, {"f", "d"}},
      {"-read_parameters no permission", readParametersFile, -1, 1, {"f", "d", "ignored"}},
      {"-prepare_upload no permission", prepareUpload, -1, 1, {}},
      {"-prepare_upload copied", prepareUpload, 1, 0, {}},
  };
  for (const Case &c : kCases) {
    fakeResult = c.result;
    // Reset for each row, so that the count shows exactly one run of the target, with no retry
    // after a failure and no early refusal.
    fakeCalls = 0;
    EXPECT_EQ(call(c.handler, c.args), c.want) << c.name;
    EXPECT_EQ(fakeCalls, 1) << c.name;
  }
  // The self-update hands on its single argument; without one, none.
  call(execSelfUpdate, {"force"});
  EXPECT_EQ(fakeArgument, "force");
  call(execSelfUpdate);
  EXPECT_EQ(fakeArgument, "(none)");
}

TEST(AgentOptions, ParametersDownloadChecksItsDirectory) {
  TaskManager tasks;
  TargetsGuard fakes;
  zeltest::TempDir dir;
  fakeResult = 3;
  // A missing directory is refused with 1 before the target is called, which is why the count
  // stays 0.
  EXPECT_EQ(call(getNewParameters, {"/nonexistent/"}), 1);
  EXPECT_EQ(fakeCalls, 0);
  // The target's 3 comes back as 4. The slash at the end of the directory is taken off before the
  // target sees it.
  EXPECT_EQ(call(getNewParameters, {dir.path() + "/"}), 4);
  EXPECT_EQ(fakeArgument, dir.path());
  fakeResult = 1;
  EXPECT_EQ(call(getNewParameters, {dir.path()}), 0);
}

namespace {
// The fakes below are plain functions that cannot capture anything, so the result of the inner
// request reaches the test through this variable.
int nestedResult = 0;
// A hardware scan during which the server asks for a hardware rescan on the same thread.
int scanAskingForARescan(CommandRequest *, const char *) {
  ++fakeCalls;
  // One empty slot, since C++ has no arrays of length zero; the count of 0 is what tells the
  // handler that there are no arguments.
  char none[1][kCliParmSize] = {};
  nestedResult = execSyncHwScan(none, 0);
  return 1;
}
// A software scan whose upload answer asks for a software rescan on the same thread.
int swScanAskingForARescan(CommandRequest *, const char *) {
  ++fakeCalls;
  char none[1][kCliParmSize] = {};
  nestedResult = execSyncSwScan(none, 0);
  return 1;
}
}  // namespace

TEST(AgentOptions, NestedRescansAreRefusedAtOnce) {
  TaskManager tasks;
  TargetsGuard fakes;
  // Set after the guard was built, so the guard's destructor takes this replacement out again too.
  cliTargets.syncSwScan = swScanAskingForARescan;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(execSyncSwScan), 0);
  EXPECT_EQ(nestedResult, 25);  // its own thread holds the scan's task: no wait for itself
  EXPECT_EQ(fakeCalls, 1);
  // A wait for a task held by the same thread could not be ended by that task's release, so the
  // time limit tells a refusal at once from a wait that ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(AgentOptions, HardwareScanRefusals) {
  TaskManager tasks;
  TargetsGuard fakes;
  // While this flag is set both hardware scans answer 61 without reaching their targets.
  mobility_pending = 1;
  EXPECT_EQ(call(execSyncHwScan), 61);
  EXPECT_EQ(call(execFullHwScan), 61);
  EXPECT_EQ(fakeCalls, 0);
  mobility_pending = 0;
  cliTargets.syncHwScan = scanAskingForARescan;
  EXPECT_EQ(call(execSyncHwScan), 0);
  // The inner hardware request gets 63, where the inner software request in the test above gets
  // 25.
  EXPECT_EQ(nestedResult, 63);
  EXPECT_EQ(fakeCalls, 1);  // no second scan
  // The flag has to be down again after the outer scan, although a second request came in while it
  // ran.
  EXPECT_EQ(sync_hw_scan_pending.load(), 0);
}

// A configuration file in confDir and the real command queue, task manager and caches.
class AgentSet : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The guard has already put fakes everywhere, and these two go back to the real functions
    // because the tests look at the queue records they change. The other targets stay fakes, so
    // fakeCalls counts only those.
    cliTargets.plugin = qelAgentGetNodeCommand;
    cliTargets.inventoryScan = qelScanInventoryCommand;
    newQueue();
    std::strcpy(confDir, dir_.c_str());
    // The configuration variables have to exist before the file is loaded into them. Both calls
    // answer 1 on success, unlike the calls here that use 0.
    ASSERT_EQ(qel_conf_init(dir_.c_str()), 1);
    zeltest::writeFile(ini(), agent_test::kGoodIni);
    ASSERT_EQ(loadConfFile(ini().c_str(), 0, 3), 1);
  }
  void TearDown() override {
    deleteConfigurationVariables();
    // The directory belongs to this test, so the global path to it is emptied before the next test
    // can use it.
    confDir[0] = '\0';
    CoreTest::TearDown();
  }
  std::string ini() const { return dir_ + "/zelagent.ini"; }
  std::string value(int key) const {
    // Zeroed first, so a key for which nothing is written reads as an empty string.
    char v[2048] = {};
    getConfigurationValue(key, v, sizeof v);
    return v;
  }
  // As a member it is built before SetUp, which can then replace single targets, and destroyed
  // after TearDown.
  TargetsGuard fakes_;
};

// The rows share one configuration and run in order. The first sets trace_level to MAX, and the
// next two show that a refused value leaves that MAX in place. A bad value gives 54, a known name
// that may not be changed gives 53 and an unknown name 52.
TEST_F(AgentSet, NamesValuesAndWhatEachChangeDoes) {
  // The key is the setting read back afterwards. For the unknown name userdata4 it is userdata1,
  // which must still be empty.
  struct Case { const char *name, *value; int want; int key; const char *after; };
  const Case kCases[] = {
      {"trace_level", "MAX", 0, CONF_trace_level, "MAX"},
      {"trace_level", "HIGH", 54, CONF_trace_level, "MAX"},
      {"trace_level", "MID\nx", 54, CONF_trace_level, "MAX"},
      {"agent_base_dir", "/x", 53, CONF_agent_base_dir, "/b"},
      {"userdata4", "x", 52, CONF_userdata1, ""},
      {"port", "70000", 54, CONF_port, "1"},
      {"port", "8080", 0, CONF_port, "8080"},
      {"afs", "remote", 0, CONF_assume_auto_fs, "remote"},
      {"dsd", "n", 0, CONF_dsd_enabled, "n"},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(call(setConfigValue, {c.name, c.value}), c.want) << c.name << " " << c.value;
    EXPECT_EQ(value(c.key), c.after) << c.name << " " << c.value;
  }
  // Written to the file: a fresh load reads the new values.
  const std::string text = zeltest::readFile(ini());
  EXPECT_NE(text.find("8080"), std::string::npos) << text;
  EXPECT_NE(text.find("MAX"), std::string::npos) << text;
  EXPECT_EQ(fakeCalls, 0);  // "dsd n" runs no scan
}

TEST_F(AgentSet, DsdYesRunsTheHardwareScan) {
  fakeResult = 19;
  // The setting hands on the outcome of the scan it starts: the fake's 19 becomes 49, as it does
  // for execSyncHwScan.
  EXPECT_EQ(call(setConfigValue, {"dsd", "y"}), 49);
  EXPECT_EQ(fakeCalls, 1);
  // The new value is kept even though the scan failed.
  EXPECT_EQ(value(CONF_dsd_enabled), "y");
}

TEST_F(AgentSet, UserDataRequeuesThePlugInThirtySecondsAhead) {
  // Start and period begin with values far from the expected ones, so kT + 30 and a period of 0
  // can only come from the change of the setting.
  commandQueue.commands[CMD_PLUGIN].Start = kT + 5000;
  commandQueue.commands[CMD_PLUGIN].Period = 3600;
  EXPECT_EQ(call(setConfigValue, {"userdata1", "abc"}), 0);
  EXPECT_EQ(value(CONF_userdata1), "abc");
  EXPECT_EQ(rec(CMD_PLUGIN).Active, 1);
  EXPECT_EQ(rec(CMD_PLUGIN).Start, kT + 30);
  EXPECT_EQ(rec(CMD_PLUGIN).Period, 0);
  // A value of 511 characters must come back whole, not cut short.
  EXPECT_EQ(call(setConfigValue, {"userdata2", std::string(511, 'u')}), 0);
  EXPECT_EQ(value(CONF_userdata2), std::string(511, 'u'));
  EXPECT_EQ(fakeCalls, 0);  // queued, not run
}

TEST_F(AgentSet, InventoryIsQueuedTenSecondsAheadOnceTheScannerCacheIsReset) {
  ChildRunner runner;
  ASSERT_TRUE(runner.ok);
  zeltest::TempDir bex;
  std::strcpy(BEXcfgDir, bex.path().c_str());
  // With no scanner in the directory the reset fails, and the inventory must then not be queued:
  // the record's start is not moved to kT + 10.
  EXPECT_EQ(call(scheduleInventory), 7);  // no scanner to reset its cache
  EXPECT_NE(rec(CMD_INVENTORY_SCAN).Start, kT + 10);
  putScanner(bex, "bxscanfs");
  zeltest::writeFile(bex.file("exit.txt"), "0\n");
  EXPECT_EQ(call(scheduleInventory), 19);
  // The reset is a single run with "-reset" as its only argument.
  EXPECT_EQ(zeltest::readFile(bex.file("bxscanfs.args")), "-reset\n");
  EXPECT_EQ(rec(CMD_INVENTORY_SCAN).Active, 1);
  EXPECT_EQ(rec(CMD_INVENTORY_SCAN).Start, kT + 10);
  EXPECT_EQ(rec(CMD_INVENTORY_SCAN).Period, 10);
  BEXcfgDir[0] = '\0';
}

TEST(AgentFrontEnd, ResultsMessagesAndExitStatusAgainstAChannelPeer) {
  zeltest::TempDir dir;
  // Set before the first peer starts, because the command socket lives in the data directory and
  // neither side is given a path.
  std::strcpy(baseDataDir, dir.path().c_str());
  agent_test::MessageCapture messages(dir);
  ASSERT_TRUE(messages.ok());
  // The answers are what the peer sends back, one for each request it takes; status is what
  // processCommand returns.
  struct Case {
    std::vector<std::string> args;
    std::vector<int> answers;
    int status;
    const char *message;  // the text printed
  };
  // In place of an answer the peer closes the connection. For a stop that counts as a daemon that
  // has ended, so the result is 5 and not an error.
  const int kClose = agent_test::ChannelPeer::kClose;
  const Case kCases[] = {
      {{"-s"}, {19}, 0, "KARAG021I"},
      {{"-s"}, {6}, 6, "KARAG012W"},
      {{"-e"}, {6}, 6, "KARAG007W"},
      {{"-p"}, {67}, 67, "KARAG011E"},
      {{"-e"}, {kClose}, 5, "KARAG003I"},
      {{"-hw"}, {63}, 63, "KARAG013W"},
      {{"-set", "port", "1"}, {54}, 54, "KARAG056E"},
      // A stop answered with a value that is not final is asked again; a daemon then gone has stopped.
      {{"-e"}, {3}, 5, "KARAG003I"},
  };
  for (const Case &c : kCases) {
    agent_test::ChannelPeer peer(c.answers);
    ASSERT_TRUE(peer.ok());
    // The first entry is the program name, as in main. The pointers refer to the strings in
    // c.args, which outlive the call.
    std::vector<char *> argv{const_cast<char *>("zelagent")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    EXPECT_EQ(processCommand(static_cast<int>(argv.size()), argv.data()), c.status) << c.args[0];
    const std::string printed = messages.take();
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.args[0] << ": " << printed;
    AgentCommandRequest req{};
    getCommand(c.args[0].c_str(), &req);
    // The peer must have seen the option's own command id once per answer. For {3} that is one
    // request: the repeated stop finds the peer gone and is not recorded.
    EXPECT_EQ(peer.ids(), std::vector<int>(c.answers.size(), req.command.id)) << c.args[0];
  }
  // No daemon at all: the socket file is left behind and refused.
  EXPECT_EQ(processCommand(2, std::vector<char *>{const_cast<char *>("zelagent"), const_cast<char *>("-s")}.data()), 6);
  baseDataDir[0] = '\0';
}

TEST(AgentScanners, ArgumentsArriveAsGivenAndAFailureGives47) {
  zeltest::TempDir dir;
  ChildRunner runner;
  ASSERT_TRUE(runner.ok);
  std::strcpy(BEXcfgDir, dir.path().c_str());
  for (const char *name : {"bxscansw", "bxscanfs"}) putScanner(dir, name);
  zeltest::writeFile(dir.file("exit.txt"), "0\n");
  EXPECT_EQ(call(execBexSwScan, {"-x", "a b", "it's \"q\" $HOME"}), 0);
  // A shell left to split the line would give "a" and "b" on separate lines, drop the quotes and
  // replace $HOME. The text must arrive byte for byte.
  EXPECT_EQ(zeltest::readFile(dir.file("bxscansw.args")), "-x\na b\nit's \"q\" $HOME\n");
  zeltest::writeFile(dir.file("exit.txt"), "3\n");
  // The scanner's own status 3 is not passed on; the handler answers 47 instead.
  EXPECT_EQ(call(execBexFsScan, {"-f"}), 47);
  // The arguments were written, so this 47 comes from the exit status and not from a scanner that
  // could not be started.
  EXPECT_EQ(zeltest::readFile(dir.file("bxscanfs.args")), "-f\n");
  unlink(dir.file("bxscanfs").c_str());
  EXPECT_EQ(call(execBexFsScan, {"-f"}), 47);  // no scanner
  BEXcfgDir[0] = '\0';
}

TEST(AgentMaintenance, CmdsNeverWritesTheCaches) {
  zeltest::TempDir dir;
  agent_test::MessageCapture messages(dir);
  ASSERT_TRUE(messages.ok());
  std::strcpy(baseDataDir, dir.path().c_str());
  std::strcpy(cacheDir, dir.mkdir("cache").c_str());
  // Caches as a daemon leaves them, one value changed from its default.
  ASSERT_EQ(createCache(), 0);
  // A value that differs from the default makes a rewrite visible: a file written again from
  // defaults would lose the 604800 and fail the comparison below.
  setCmdsCacheCommandIntValue(208, CMDS_FIELD_PERIOD, 604800);
  ASSERT_EQ(deleteCache(), 0);
  const std::string agentFile = dir.file("cache/agent.properties"), cmdsFile = dir.file("cache/cmds.properties");
  const std::string agentBefore = zeltest::readFile(agentFile), cmdsBefore = zeltest::readFile(cmdsFile);
  // Without this the comparisons could pass on a file that never held the changed value.
  ASSERT_NE(cmdsBefore.find("604800"), std::string::npos);
  {
    // The inner block ends the peer before the next call, which needs a channel with nobody on it.
    agent_test::ChannelPeer daemon({0});  // writes its queue: the files stay its own
    EXPECT_EQ(call(execCmds), 0);
    EXPECT_EQ(daemon.ids(), std::vector<int>{21});
  }
  EXPECT_NE(messages.take().find("KARAG010I"), std::string::npos);
  // The listing succeeds with or without a daemon; only the message differs.
  EXPECT_EQ(call(execCmds), 0);  // no daemon
  EXPECT_NE(messages.take().find("KARAG012W"), std::string::npos);
  EXPECT_EQ(zeltest::readFile(agentFile), agentBefore);
  EXPECT_EQ(zeltest::readFile(cmdsFile), cmdsBefore);
  // A corrupt file stays as it is; missing files are not created.
  zeltest::writeFile(cmdsFile, "garbage\n");
  unlink(agentFile.c_str());
  EXPECT_EQ(call(execCmds), 0);
  EXPECT_EQ(zeltest::readFile(cmdsFile), "garbage\n");
  EXPECT_FALSE(std::filesystem::exists(agentFile));
  cacheDir[0] = baseDataDir[0] = '\0';
}

TEST(AgentMaintenance, CaptureCopiesTheListedFilesThatExistIntoAUtcDatedDirectory) {
  zeltest::TempDir dir;
  agent_test::MessageCapture messages(dir);
  ASSERT_TRUE(messages.ok());
  zeltest::writeFile(dir.file("a.log"), "A");
  zeltest::writeFile(dir.file("b b.properties"), "B");
  // Only the name is formed here. The capture has to make this directory and the dated one below
  // it.
  const std::string ffdc = dir.file("ffdc");
  std::snprintf(orvane_common_dir_for_ffdc, sizeof orvane_common_dir_for_ffdc, "%s", ffdc.c_str());
  // The list holds names in double quotes. The word outside the quotes, the doubled space and the
  // empty pair must be passed over, the missing file ignored, and the blank inside "b
  // b.properties" kept as part of the name.
  std::snprintf(filesToCopy, sizeof filesToCopy, "skipped \"%s\" \"%s\"  \"%s\" \"\"", dir.file("a.log").c_str(),
                dir.file("missing.log").c_str(), dir.file("b b.properties").c_str());
  // Here 3 is the result of a finished capture, even with one listed file missing.
  EXPECT_EQ(captureFfdcFiles(), 3);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y.%m.%d", &utc);
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(ffdc + "/" + day)) names.push_back(e.path().filename());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.log", "b b.properties"}));
  EXPECT_EQ(zeltest::readFile(ffdc + "/" + day + "/b b.properties"), "B");
  // The quote directly after the path shows that the message names the directory above the dated
  // one.
  EXPECT_NE(messages.take().find(ffdc + "'"), std::string::npos);
  // A directory that cannot be made fails the step.
  zeltest::writeFile(dir.file("plain"), "");
  // A plain file stands where a directory is needed, so no dated directory can be made below it.
  std::snprintf(orvane_common_dir_for_ffdc, sizeof orvane_common_dir_for_ffdc, "%s", dir.file("plain").c_str());
  EXPECT_EQ(captureFfdcFiles(), 4);
  orvane_common_dir_for_ffdc[0] = filesToCopy[0] = '\0';
}

TEST(AgentMaintenance, CommandDisplayNames) {
  EXPECT_EQ(command_id_to_ruv_key(0), 120);
  // Ids from 0 to 13 have 120 added, so 13 gives 133. The neighbours on both sides, -1 and 14,
  // give -1.
  EXPECT_EQ(command_id_to_ruv_key(13), 133);
  EXPECT_EQ(command_id_to_ruv_key(14), -1);
  EXPECT_EQ(command_id_to_ruv_key(-1), -1);
}

class AgentCmdsListing : public coretest::CoreTest {};

TEST_F(AgentCmdsListing, LinesFromTheSavedQueue) {
  agent_test::MessageCapture messages(*tmp_);
  ASSERT_TRUE(messages.ok());
  std::strcpy(baseDataDir, dir_.c_str());
  newQueue();
  for (int id : {CMD_PLUGIN, CMD_INVENTORY_SCAN, CMD_FULL_HW_SCAN}) {
    QueuedCommand &r = rec(id);
    r.Active = 1;
    r.Start = kT + 100;
    r.Period = 3600;
    r.HistLastExec = 0;
    r.HistLastTry = 0;
  }
  // Only the plug-in has run before; the times left at 0 are those for which the listing prints a
  // dash.
  rec(CMD_PLUGIN).HistLastExec = kT - 100;
  // Type 2 with value 1 has to appear as a period of 1 week, in place of the 3600 seconds in the
  // queue record. For the hardware inventory, type 0 takes the period out of the listing although
  // its record holds 3600 too.
  setAgentCacheIntValue(AGENT_CACHE_swInventoryType, 2);
  setAgentCacheIntValue(AGENT_CACHE_swInventoryValue, 1);
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryType, 0);
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryValue, 0);
  // Both caches are written before they are read for comparison, since the listing must leave
  // exactly these bytes behind.
  ASSERT_EQ(updateToCmdsCache(&commandQueue), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  const std::string cmdsBefore = zeltest::readFile(cmdsFile());
  const std::string agentBefore = zeltest::readFile(dir_ + "/agent.properties");
  std::memset(commandQueue.commands, 0, sizeof commandQueue.commands);  // the listing reads the files
  // Drops whatever was printed during the preparation, so that out holds the listing alone.
  messages.take();
  EXPECT_EQ(call(execCmds), 0);
  const std::string out = messages.take();
  EXPECT_NE(out.find("Plug In"), std::string::npos) << out;
  EXPECT_NE(out.find("Software Inventory Scan"), std::string::npos) << out;
  EXPECT_NE(out.find("Period (weeks)           \t1"), std::string::npos) << out;
  EXPECT_NE(out.find("Period (seconds)         \t3600"), std::string::npos) << out;
  EXPECT_NE(out.find("Last failed execution    \t-"), std::string::npos) << out;
  // The hardware inventory runs once: its line has no period.
  const size_t hw = out.find("Hardware Inventory Scan");
  ASSERT_NE(hw, std::string::npos) << out;
  // Cut from this heading up to "Upload Data", because the word "Period" does occur in the lines
  // of other commands.
  const std::string hwLines = out.substr(hw, out.find("Upload Data", hw) - hw);
  EXPECT_EQ(hwLines.find("Period"), std::string::npos) << out;
  EXPECT_EQ(zeltest::readFile(cmdsFile()), cmdsBefore);
  EXPECT_EQ(zeltest::readFile(dir_ + "/agent.properties"), agentBefore);
  baseDataDir[0] = '\0';
}
