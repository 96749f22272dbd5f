// The scheduling pass over the fake clock and recording handlers, the ping, and the commands
// thread running a new agent's queue in real time and restoring it after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "core_test_env.h"
#include "qel_fileutil_misc.h"
#include "qel_plugin.h"
#include "qel_status.h"
#include "zel_together.h"

using coretest::calls;
using coretest::CoreTest;
using coretest::during;
using coretest::fakeNow;
using coretest::results;

namespace {

class Scheduler : public CoreTest {
 protected:
  // A queue with the mandatory commands far in the future, so that only the record under test
  // runs and no rebuild interferes.
  void quietQueue(int status) {
    newQueue();
    commandQueue.status = status;
    setAgentState(status == CMDS_STATUS_NORMAL ? 1 : 0);
    for (QueuedCommand &r : commandQueue.commands) r.Active = 0;
    for (int id : {0, 3, 5, 7}) rec(id) = QueuedCommand{id, 1, kT + 100000000, 0, 0, 0, 0, 0, 0, 0, {}};
    commandQueue.lastUpdate = commandQueue.update = kT;
  }
};

}  // namespace

TEST_F(Scheduler, NewAgentRunsThePingFirstAndWaitsForThePlugIn) {
  newQueue();
  int wait = 0;
  ASSERT_EQ(passAt(kT, &wait), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{0});  // the ping runs through the table's runner
  EXPECT_EQ(rec(0).LastExec, kT);
  EXPECT_EQ(wait, 60);  // the plug-in is the earliest
  EXPECT_EQ(getAgentStatus() & ERR_SCHEDULER_ERROR, 0u);
  ASSERT_EQ(passAt(kT + 60, &wait), 0);
  EXPECT_EQ(calledIds(), (std::vector<int>{0, 1}));
  EXPECT_EQ(wait, 180);
  // Nothing runs twice in the same second.
  ASSERT_EQ(passAt(kT + 60, &wait), 0);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Scheduler, ClockTurnedBackMovesEveryTimeAndRunsNothingTwice) {
  newQueue();
  ASSERT_EQ(passAt(kT), 0);
  ASSERT_EQ(passAt(kT + 60), 0);
  rec(7).LastTry = kT + 30;
  ASSERT_EQ(calls.size(), 2u);
  const QueuedCommand before0 = rec(0), before1 = rec(1), before7 = rec(7);
  int wait = 0;
  ASSERT_EQ(passAt(kT + 60 - 3600, &wait), 0);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(rec(0).Start, before0.Start - 3600);
  EXPECT_EQ(rec(0).LastExec, before0.LastExec - 3600);
  EXPECT_EQ(rec(0).HistLastExec, before0.LastExec - 3600);
  EXPECT_EQ(rec(1).LastExec, before1.LastExec - 3600);
  EXPECT_EQ(rec(7).LastTry, before7.LastTry - 3600);
  EXPECT_EQ(rec(7).HistLastTry, before7.LastTry - 3600);
  EXPECT_EQ(rec(5).Start, 0);  // an unset time stays unset
  EXPECT_EQ(commandQueue.lastUpdate, kT + 60 - 3600);
  EXPECT_EQ(wait, 180);  // the plug-in's period, counted from its moved run
}

TEST_F(Scheduler, RunMissedDuringDowntimeComesAsLateAfterTheFirstPass) {
  quietQueue(CMDS_STATUS_NORMAL);
  // Before the stop: last pass at kT, command 5 planned 800 s later.
  rec(5) = QueuedCommand{5, 1, kT - 1000, 0, 1800, 0, kT - 1000, 0, 0, kT - 1000, {}};
  commandQueue.on = 0;
  int wait = 0;
  ASSERT_EQ(passAt(kT + 5000, &wait), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(wait, 800);
  ASSERT_EQ(passAt(kT + 5800, &wait), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{5});
}

TEST_F(Scheduler, NetworkCommandWithConnectionDownIsNotCalled) {
  const struct {
    double connP;
    int64_t currentPeriod;
    int64_t retry;
  } kCases[] = {{0.5, 0, 600}, {0.9, 540, 540}, {1.0, 600, 600}};
  for (const auto &c : kCases) {
    quietQueue(CMDS_STATUS_NORMAL);
    rec(3) = QueuedCommand{3, 1, kT + 1, 0, 600, 0, 0, 0, 0, 0, {}};
    commandQueue.conn = 0;
    commandQueue.connP = c.connP;
    commandQueue.on = 1;
    calls.clear();
    int wait = 0;
    ASSERT_EQ(passAt(kT, &wait), 0);
    EXPECT_TRUE(calls.empty()) << c.connP;
    EXPECT_EQ(rec(3).LastTry, kT) << c.connP;
    EXPECT_EQ(rec(3).CurrentPeriod, c.currentPeriod) << c.connP;
    EXPECT_EQ(wait, c.retry) << c.connP;
    EXPECT_EQ(commandQueue.conn, 0);
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  }
  // A successful network command brings the connection back.
  quietQueue(CMDS_STATUS_PLUGIN);
  rec(1) = QueuedCommand{1, 1, kT + 1, 0, 180, 0, 0, 0, 0, 0, {}};
  commandQueue.conn = 0;
  qelAgentCheckConnCommand(nullptr, nullptr);  // the ping finds the server
  EXPECT_EQ(commandQueue.conn, 1);
  ASSERT_EQ(passAt(kT), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{1});
}

TEST_F(Scheduler, MissingPrerequisiteDoublesThePeriodUpToTwoDays) {
  quietQueue(CMDS_STATUS_NORMAL);
  rec(12) = QueuedCommand{12, 1, kT + 1, 0, 600, 0, 0, 0, 0, 0, {}};
  results[12] = 13;
  const int64_t kPeriods[] = {1200, 2400, 4800, 9600, 19200, 38400, 76800, 153600, 172800, 172800};
  AgentTime t = kT;
  for (int64_t want : kPeriods) {
    int wait = 0;
    size_t before = calls.size();
    ASSERT_EQ(passAt(t, &wait), 0);
    ASSERT_EQ(calls.size(), before + 1) << want;
    EXPECT_EQ(rec(12).Period, want);
    EXPECT_EQ(rec(12).CurrentPeriod, want);
    EXPECT_EQ(wait, want);
    t += wait;
  }
}

TEST_F(Scheduler, UnknownResultDeschedulesAndStopsTheThread) {
  for (int result : {5, 8, 11, 14, -1}) {
    quietQueue(CMDS_STATUS_NORMAL);
    rec(9) = QueuedCommand{9, 1, kT + 1, 0, 300, 0, 0, 0, 0, 0, {}};
    results[9] = result;
    calls.clear();
    EXPECT_EQ(qelAgentCommandsFunction(), -1) << result;  // ends after its first pass
    EXPECT_EQ(calledIds(), std::vector<int>{9}) << result;
    EXPECT_EQ(rec(9).Active, 0) << result;
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  }
}

TEST_F(Scheduler, ResultsRecordedInTheRecord) {
  struct Case {
    int result;
    int active;
    AgentTime lastExec, lastTry;
  };
  const Case kCases[] = {
      {1, 1, kT, 0}, {4, 1, kT, 0}, {2, 0, kT, 0}, {0, 1, 0, kT}, {10, 1, 0, kT}, {3, 1, 0, kT}, {12, 1, 0, kT},
  };
  for (const Case &c : kCases) {
    quietQueue(CMDS_STATUS_NORMAL);
    rec(10) = QueuedCommand{10, 1, kT + 1, 0, 86400, 0, 0, 0, 0, 0, {}};
    results[10] = c.result;
    ASSERT_EQ(passAt(kT), 0) << c.result;
    EXPECT_EQ(rec(10).Active, c.active) << c.result;
    EXPECT_EQ(rec(10).LastExec, c.lastExec) << c.result;
    EXPECT_EQ(rec(10).LastTry, c.lastTry) << c.result;
    EXPECT_EQ(rec(10).HistLastTry, c.lastTry) << c.result;
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  }
}

TEST_F(Scheduler, OneShotCommandIsDescheduledAfterItsRun) {
  quietQueue(CMDS_STATUS_NORMAL);
  const CommandRequest once{qelSystemUseSnapshotCommand, kT + 1, 0, 0};
  ASSERT_EQ(pushCommand(&once, 0), 0);
  int wait = 0;
  ASSERT_EQ(passAt(kT, &wait), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{9});
  EXPECT_EQ(rec(9).Active, 0);
  EXPECT_EQ(rec(9).LastExec, kT);
  ASSERT_EQ(passAt(kT + 400), 0);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Scheduler, PlugInStateSwitchesTheCommandSet) {
  newQueue();
  rec(0).Start = kT + 100000;
  during[1] = [] { setAgentState(1); };  // the server accepts the plug-in
  results[1] = CMD_RESULT_EXECUTED_DEQUEUE;  // as the plug-in handler answers it
  int wait = 0;
  ASSERT_EQ(passAt(kT + 60, &wait), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{1});
  EXPECT_EQ(wait, 2);  // the next pass switches at once
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
  ASSERT_EQ(passAt(kT + 62, &wait), 0);
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_NORMAL);
  EXPECT_EQ(rec(3).Active, 1);
  EXPECT_EQ(rec(3).Start, kT + 60 + 60);
  EXPECT_EQ(rec(5).Active, 1);
  EXPECT_EQ(rec(5).Start, kT + 60 + 1800);
  EXPECT_EQ(rec(1).LastExec, kT + 60);  // queued under PlugIn, kept
  // The server forgets the agent: back to PlugIn with the plug-in queued afresh; the ping,
  // still queued, keeps its schedule.
  setAgentState(0);
  ASSERT_EQ(passAt(kT + 100, &wait), 0);
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
  EXPECT_EQ(rec(1).Start, kT + 62 + 60);
  EXPECT_EQ(rec(1).LastExec, 0);
  EXPECT_EQ(rec(0).Start, kT + 100000);
}

// An "unknown agent" answer in Normal status: the re-plug goes 3 s after it, and the queue
// back in Normal holds the periods the server's parameters set and leaves out what the agent
// removed (a disabled scan; Certificate Polling unless the start found it needed).
TEST_F(Scheduler, ReplugAfterAnUnknownAgentKeepsTheServersSchedule) {
  const struct {
    int pollingNeeded;
  } kCases[] = {{0}, {1}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pollingNeeded);
    quietQueue(CMDS_STATUS_NORMAL);
    setCertificatePollingNeeded(c.pollingNeeded);
    const struct {
      int id, cacheId;
      int64_t period;
    } kServer[] = {{0, AGENT_CACHE_pingPeriod, 15},
                   {3, AGENT_CACHE_downloadParametersPeriod, 30},
                   {5, AGENT_CACHE_hwScanPeriod, 60},
                   {7, AGENT_CACHE_dataUploadPeriod, 30}};
    for (const auto &p : kServer) {
      setAgentCacheIntValue(p.cacheId, p.period);
      rec(p.id) = QueuedCommand{p.id, 1, kT - 1, 0, p.period, 0, kT, 0, 0, kT, {}};
    }
    rec(2) = QueuedCommand{2, c.pollingNeeded, kT - 1, 0, 3600, 0, 0, 0, 0, 0, {}};
    rec(6) = QueuedCommand{6, 0, kT - 1, 0, 86400, 0, kT, 0, 0, kT, {}};  // the scan the server disabled
    calls.clear();
    results[7] = CMD_RESULT_FAILED;
    during[7] = [] { pluginUnknownAgent(); };
    results[1] = CMD_RESULT_EXECUTED_DEQUEUE;
    during[1] = [] { unknownAgentPlugged(1); };
    int wait = 0;
    ASSERT_EQ(passAt(kT + 30, &wait), 0);  // ping and upload due
    EXPECT_EQ(wait, 2);                     // the next pass switches at once
    EXPECT_EQ(rec(1).Start, kT + 33);
    ASSERT_EQ(passAt(kT + 32, &wait), 0);
    EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().id, 1);  // the re-plug, within the look-ahead of its start
    EXPECT_EQ(calls.back().at, kT + 32);
    ASSERT_EQ(passAt(kT + 34, &wait), 0);
    EXPECT_EQ(commandQueue.status, CMDS_STATUS_NORMAL);
    for (const auto &p : kServer) {
      EXPECT_EQ(rec(p.id).Active, 1) << p.id;
      EXPECT_EQ(rec(p.id).Period, p.period) << p.id;
    }
    EXPECT_EQ(rec(2).Active, c.pollingNeeded);
    EXPECT_EQ(rec(6).Active, 0);
    EXPECT_EQ(coretest::propValue(coretest::readFile(cmdsFile()), "DownloadParameters.Period"), "30");
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
    results[7] = results[1] = 1;
    during[7] = during[1] = nullptr;
  }
  setCertificatePollingNeeded(1);
}

// A queue built anew (a commands-file reset) takes the periods of the server's last applied
// parameters, and the table's where the server set none.
TEST_F(Scheduler, NewQueueTakesTheServersCachedPeriods) {
  const struct {
    int64_t cached;  // each period the agent cache holds, 0 none
    int64_t ping, param, hwScan, upload;
  } kCases[] = {{0, 360, 600, 1800, 50400}, {45, 45, 45, 45, 45}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.cached);
    for (int id : {AGENT_CACHE_pingPeriod, AGENT_CACHE_downloadParametersPeriod, AGENT_CACHE_hwScanPeriod,
                   AGENT_CACHE_dataUploadPeriod})
      setAgentCacheIntValue(id, c.cached);
    setCertificatePollingNeeded(0);
    commandQueue.status = CMDS_STATUS_NEW;
    fakeNow = kT;
    initCmdCache(&commandQueue);
    EXPECT_EQ(rec(0).Period, c.ping);
    EXPECT_EQ(rec(7).Period, c.upload);
    EXPECT_EQ(rec(2).Active, 0);
    commandQueue.status = CMDS_STATUS_NORMAL;
    initCmdCache(&commandQueue);
    EXPECT_EQ(rec(3).Period, c.param);
    EXPECT_EQ(rec(3).Start, kT + 60);
    EXPECT_EQ(rec(5).Period, c.hwScan);
  }
  setCertificatePollingNeeded(1);
}

TEST_F(Scheduler, MissingMandatoryCommandRebuildsTheQueue) {
  const struct {
    int status;
    int removed;
  } kCases[] = {{CMDS_STATUS_PLUGIN, 0},
                {CMDS_STATUS_NORMAL, 0},
                {CMDS_STATUS_NORMAL, 3},
                {CMDS_STATUS_NORMAL, 5},
                {CMDS_STATUS_NORMAL, 7}};
  for (const auto &c : kCases) {
    quietQueue(c.status);
    rec(c.removed).Active = 0;
    rec(11) = QueuedCommand{11, 1, kT + 50, 0, 21600, 0, 0, 0, 0, 0, {}};
    fakeNow = kT + 10;
    ASSERT_EQ(scheduleCommands(nullptr), 0);
    EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN) << c.removed;
    EXPECT_EQ(rec(0).Active, 1);
    EXPECT_EQ(rec(0).Start, kT + 11);
    EXPECT_EQ(rec(11).Active, 0) << "a new agent's queue";
    EXPECT_EQ(coretest::propValue(coretest::readFile(cmdsFile()), "SelfUpdate.Active"), "0");
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  }
}

TEST_F(Scheduler, WaitIsTimeToEarliestDueCommandAtLeastTwoSeconds) {
  struct Case {
    const char *what;
    AgentTime start;  // of command 13 (0: not queued)
    int passTakes;    // seconds the handler of command 12 (due now) moves the clock
    int want;
  };
  const Case kCases[] = {
      {"nothing due", 0, 0, 10},
      {"due in 100", kT + 100, 0, 100},
      {"pass took 30", kT + 100, 30, 70},
      {"pass took longer", kT + 100, 99, 2},
  };
  for (const Case &c : kCases) {
    quietQueue(CMDS_STATUS_NORMAL);
    for (int id : {0, 3, 5, 7}) rec(id).Active = 1;
    // The mandatory commands are held out by their status mask, so none counts.
    for (int id : {0, 3, 5, 7}) setCmdStatusMask(defCommands[id].handler, 0);
    if (c.start != 0) rec(13) = QueuedCommand{13, 1, c.start, 0, 86400, 0, 0, 0, 0, 0, {}};
    static int takes;
    takes = c.passTakes;
    if (c.passTakes != 0) {
      rec(12) = QueuedCommand{12, 1, kT + 1, 0, 0, 0, 0, 0, 0, 0, {}};  // one shot: no wait of its own
      during[12] = [] { fakeNow += takes; };
    }
    int wait = 0;
    ASSERT_EQ(passAt(kT, &wait), 0) << c.what;
    EXPECT_EQ(wait, c.want) << c.what;
    during[12] = nullptr;
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  }
}

TEST_F(Scheduler, CalendarScanIsNotDueAgainInTheSecondItRan) {
  setAgentCacheIntValue(AGENT_CACHE_swInventoryType, QEL_INTERVAL_DAYS);
  setAgentCacheIntValue(AGENT_CACHE_swInventoryValue, 1);
  const AgentTime day = 86400, t = kT + day;
  const struct {
    const char *what;
    AgentTime lastExec, lastTry;
    int64_t want;
  } kCases[] = {
      {"on an occurrence", 0, 0, 0},
      {"ran this second", t, 0, day},
      {"failed this second", 0, t, day},
      {"ran a second ago", t - 1, 0, 0},
  };
  for (const auto &c : kCases) {
    QueuedCommand r{4, 1, kT, 0, 0, c.lastTry, c.lastExec, 0, 0, 0, {}};
    EXPECT_EQ(invScanSchedule(&r, t), c.want) << c.what;
    EXPECT_EQ(r.Period, day) << c.what;  // the rate's length is stored for the listing
  }
  // A scan that ran in this pass is not run again by a pass in the same second.
  quietQueue(CMDS_STATUS_NORMAL);
  rec(4) = QueuedCommand{4, 1, kT, 0, 0, 0, 0, 0, 0, 0, {}};
  int wait = 0;
  ASSERT_EQ(passAt(kT, &wait), 0);
  ASSERT_EQ(passAt(kT, &wait), 0);
  EXPECT_EQ(calledIds(), std::vector<int>{4});
  EXPECT_EQ(rec(4).LastExec, kT);
}

TEST_F(Scheduler, PingOutcomesSetTheConnection) {
  newQueue();
  setAgentCacheIntValue(AGENT_CACHE_serviceTimeout, 0x10000 + 45);
  const struct {
    int conn, startupFlag, service, neededWant, connWant;
  } kCases[] = {
      {0, 0, 0, 1, 1}, {0, 0, 5, 1, 1}, {0, 0, 8, 1, 1}, {1, 0, 16, 0, 1},
      {1, 1, 1, 1, 0}, {0, 0, 2, 1, 0}, {1, 0, 1, 0, 0},
  };
  for (const auto &c : kCases) {
    commandQueue.conn = c.conn;
    startup = c.startupFlag;
    coretest::pingResult = c.service;
    coretest::pings.clear();
    EXPECT_EQ(qelAgentCheckConnCommand(nullptr, nullptr), 1);
    ASSERT_EQ(coretest::pings.size(), 1u);
    EXPECT_EQ(coretest::pings[0].needed, c.neededWant) << c.service;
    EXPECT_EQ(coretest::pings[0].timeout, 45);
    EXPECT_EQ(commandQueue.conn, c.connWant) << c.service;
    EXPECT_EQ(startup, 0);
  }
  commandQueue.conn = 0;
  setConnectionUp();
  EXPECT_EQ(commandQueue.conn, 1);
  // With the queue lock held elsewhere for over 2 s nothing happens.
  commandQueue.conn = 0;
  ASSERT_EQ(lockMutex(commandQueue.lock), 0);
  std::thread other([] { setConnectionUp(); });
  other.join();
  unlockMutex(commandQueue.lock);
  EXPECT_EQ(commandQueue.conn, 0);
}

TEST_F(Scheduler, CommandsThreadRunsPersistsAndRestoresInRealTime) {
  qelSetTimeSources(nullptr, nullptr);
  auto runThread = [] {
    cmd_thread = createQelThread(qelAgentInitCommands, qelAgentCommandsThreadRun, nullptr, qelAgentCleanCommands);
    ASSERT_NE(cmd_thread, nullptr);
    ASSERT_EQ(startQelThread(cmd_thread), 0);
  };
  auto stopThread = [] {
    ASSERT_EQ(stopQelThread(cmd_thread), 0);
    ASSERT_EQ(cleanQelThread(cmd_thread), 0);
    cmd_thread = nullptr;
  };
  auto waitForCalls = [this](size_t n) {
    for (int i = 0; i < 200 && callCount() < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return callCount();
  };
  runThread();
  EXPECT_EQ(waitForCalls(1), 1u);  // the ping of the first pass
  AgentTime start = qelNow();
  const CommandRequest plugin{qelAgentGetNodeCommand, start + 2, start + 2, 180};
  ASSERT_EQ(pushCommand(&plugin, 0), 0);  // wakes the thread, which waits for it
  EXPECT_EQ(waitForCalls(2), 2u);
  stopThread();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, 0);
  EXPECT_EQ(calls[1].id, 1);
  std::string file = coretest::readFile(cmdsFile());
  const std::string pluginRan = coretest::propValue(file, "PlugIn.LastExec");
  // Not before its start less the look-ahead: a pass that comes a second late (a loaded or
  // instrumented run) finds it due within two seconds and runs it then.
  EXPECT_GE(std::stoll(pluginRan), start + 1);
  EXPECT_EQ(commandQueue.lock, nullptr);

  // After a restart the queue comes back from the file; nothing is due, nothing runs at once.
  closeCmdsCache();
  ASSERT_EQ(initCmdsCache(), 0);
  calls.clear();
  runThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(rec(1).LastExec, std::stoll(pluginRan));
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
  EXPECT_EQ(callCount(), 0u);
  stopThread();
}

TEST_F(Scheduler, StopDuringThePauseBeforeARebuildSkipsIt) {
  qelSetTimeSources(nullptr, nullptr);
  newQueue();
  rec(0).Active = 0;
  ASSERT_EQ(dumpToCmdsCache(), 0);
  deleteMutex(commandQueue.lock);
  commandQueue.lock = nullptr;
  cmd_thread = createQelThread(qelAgentInitCommands, qelAgentCommandsThreadRun, nullptr, qelAgentCleanCommands);
  ASSERT_NE(cmd_thread, nullptr);
  ASSERT_EQ(startQelThread(cmd_thread), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pass is in its pause now
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(stopQelThread(cmd_thread), 0);  // ended, not cancelled after the 10 s pause
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  ASSERT_EQ(cleanQelThread(cmd_thread), 0);
  cmd_thread = nullptr;
  EXPECT_EQ(coretest::propValue(coretest::readFile(cmdsFile()), "CheckConnectionStatus.Active"), "0");
}

// Agents started in the same second, as clones of one image are: what the commands thread's
// handlers draw (the self-update spread) differs between them.
TEST_F(Scheduler, CommandsThreadsStartedInOneSecondDrawTheirOwnNumbers) {
  quietQueue(CMDS_STATUS_NORMAL);
  rec(9) = QueuedCommand{9, 1, kT + 1, 0, 300, 0, 0, 0, 0, 0, {}};
  results[9] = 5;  // unknown: the thread ends after its first pass
  static int drawn = -1;
  during[9] = [] { drawn = qel_rand(86400); };
  constexpr int kAgents = 4;
  const auto texts = zeltest::runTogether(
      kAgents, [] {},
      [] {
        qelAgentCommandsFunction();
        return std::to_string(drawn) + " " + std::to_string(qel_rand(3600));
      },
      {false, true});
  ASSERT_EQ(texts.size(), static_cast<size_t>(kAgents));
  std::string all;
  for (const std::string &t : texts) all += t + "; ";
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size()) << all;
  for (const std::string &t : texts) EXPECT_FALSE(t.starts_with("-1 ")) << "the handler ran: " << all;
}
