// The command queue through a real cmds.properties: a new agent's queue, what survives a restart,
// damaged files, the command-line backup, the queue operations' refusals and the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core_test_env.h"

using coretest::CoreTest;
using coretest::pings;
using coretest::propValue;
using coretest::readFile;

namespace {

// The tests share one global commandQueue and the cmds.properties behind it. Each begins with
// newQueue(), changes live records through rec() and compares memory with the file, since the two
// may differ on purpose.
class Queue : public CoreTest {
 protected:
  // Saves the live queue and loads it again as a restarted daemon does.
  void restart() {
    // Saving has to come first, as the records are wiped next. With the memory zeroed and the
    // status set to -5, whatever a test finds afterwards was put there by the load.
    ASSERT_EQ(dumpToCmdsCache(), 0);
    for (QueuedCommand &r : commandQueue.commands) std::memset(&r, 0, sizeof r);
    commandQueue.status = -5;
    // Closing and reopening the cache makes qelAgentInitCommands() start from the file instead of
    // from values still held by the open cache.
    closeCmdsCache();
    ASSERT_EQ(initCmdsCache(), 0);
    ASSERT_EQ(qelAgentInitCommands(), 0);
  }
};

}  // namespace

TEST_F(Queue, NewAgentGetsPlugInQueueWrittenToCache) {
  newQueue();
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
  EXPECT_EQ(commandQueue.conn, 1);
  EXPECT_EQ(commandQueue.on, 1);
  EXPECT_EQ(static_cast<double>(commandQueue.connP), 1.0);
  struct Want {
    int id;
    AgentTime start;
    int64_t period;
  };
  // Starts are relative to the creation time kT. Commands 2 and 7 start one second in the past, so
  // their first run falls a whole period later, for command 2 at kT - 1 + 3600.
  const Want kQueued[] = {{0, kT + 1, 360}, {1, kT + 60, 180}, {2, kT - 1, 3600}, {7, kT - 1, 50400}};
  // Summing Active over the whole table shows that no fifth command was queued, which the loop
  // over kQueued alone would miss.
  int active = 0;
  for (const QueuedCommand &r : commandQueue.commands) active += r.Active;
  EXPECT_EQ(active, 4);
  for (const Want &w : kQueued) {
    EXPECT_EQ(rec(w.id).Active, 1) << w.id;
    EXPECT_EQ(rec(w.id).Start, w.start) << w.id;
    EXPECT_EQ(rec(w.id).Period, w.period) << w.id;
    EXPECT_EQ(rec(w.id).End, 0) << w.id;
  }
  // connP is stored as an integer in billionths: 1.0 becomes 1000000000, and the 0.5 of the
  // restart test becomes 500000000.
  std::string file = readFile(cmdsFile());
  EXPECT_EQ(propValue(file, "commandQueueCacheStatStatus"), "1");
  EXPECT_EQ(propValue(file, "commandQueueCacheStatConnP"), "1000000000");
  EXPECT_EQ(propValue(file, "PlugIn.Start"), std::to_string(kT + 60));
  EXPECT_EQ(propValue(file, "UploadData.Period"), "50400");
  // Daily calendar scans and a not yet plugged-in agent.
  const struct {
    int id;
    qel_int64 want;
  } kAgent[] = {{AGENT_CACHE_agentState, 0},
                {AGENT_CACHE_swInventoryStart, -1},
                {AGENT_CACHE_swInventoryType, 1},
                {AGENT_CACHE_hwInventoryValue, 1}};
  for (const auto &a : kAgent) {
    // 99 is none of the wanted values, so a getter that returns 0 without filling in v is noticed.
    qel_int64 v = 99;
    ASSERT_EQ(getAgentCacheIntValue(a.id, &v), 0);
    EXPECT_EQ(v, a.want) << a.id;
  }
  EXPECT_TRUE(pings.empty());
}

TEST_F(Queue, RestartKeepsTimesButNotResetCache) {
  newQueue();
  rec(1).LastExec = kT + 70;
  rec(7).LastTry = kT + 80;
  rec(7).HistLastTry = kT + 80;
  // Record 8 is live and queued here, yet the dump below must write it with Active 0 and Start 0.
  // That is why it cannot return after the restart.
  rec(8) = QueuedCommand{8, 1, kT + 5, 0, 600, 0, 0, 0, 0, 0, {}};
  commandQueue.connP = 0.5;
  ASSERT_EQ(dumpToCmdsCache(), 0);
  std::string file = readFile(cmdsFile());
  EXPECT_EQ(propValue(file, "commandQueueCacheStatConnP"), "500000000");
  EXPECT_EQ(propValue(file, "DeleteData.Active"), "0");
  EXPECT_EQ(propValue(file, "DeleteData.Start"), "0");

  restart();
  // A new queue has on at 1 and restart() does not touch it, so the 0 comes from loading an
  // existing queue.
  EXPECT_EQ(commandQueue.on, 0);
  EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN);
  EXPECT_EQ(static_cast<double>(commandQueue.connP), 0.5);
  EXPECT_EQ(rec(1).LastExec, kT + 70);
  EXPECT_EQ(rec(7).LastTry, kT + 80);
  EXPECT_EQ(rec(7).HistLastTry, kT + 80);
  EXPECT_EQ(rec(0).Start, kT + 1);
  EXPECT_EQ(rec(8).Active, 0);  // Reset Cache comes back not queued
  EXPECT_TRUE(pings.empty());   // no ping from a PlugIn restart
}

TEST_F(Queue, RestartInNormalStatusPingsOnce) {
  newQueue();
  commandQueue.status = CMDS_STATUS_NORMAL;
  commandQueue.conn = 1;
  // The state starts at 0 so that the 1 read after the restart can only come from the start-up
  // with its successful ping.
  setAgentState(0);
  coretest::pingResult = 0;
  restart();
  ASSERT_EQ(pings.size(), 1u);
  // The first ping after a restart is marked as needed even though conn was 1 when the queue was
  // saved.
  EXPECT_EQ(pings[0].needed, 1);
  EXPECT_EQ(startup, 0);
  qel_int64 state = -1;
  getAgentCacheIntValue(AGENT_CACHE_agentState, &state);
  EXPECT_EQ(state, 1);
  // The next ping with the connection up is not needed.
  qelAgentCheckConnCommand(nullptr, nullptr);
  ASSERT_EQ(pings.size(), 2u);
  EXPECT_EQ(pings[1].needed, 0);
}

TEST_F(Queue, DamagedCacheGivesNewPlugInQueue) {
  newQueue();
  ASSERT_EQ(dumpToCmdsCache(), 0);
  const std::string good = readFile(cmdsFile());
  // Replaces one whole "key=value" line of the good file, up to its line feed. The key must be
  // present: otherwise find() gives npos and replace() throws.
  auto withValue = [&good](const std::string &key, const std::string &value) {
    std::string text = good;
    size_t at = text.find(key + "=");
    size_t end = text.find('\n', at);
    return text.replace(at, end - at, key + "=" + value);
  };
  const struct {
    const char *what;
    std::string text;
  } kDamaged[] = {
      {"not a properties file", "garbage without equals\n"},
      {"status 7", withValue("commandQueueCacheStatStatus", "7")},
      {"status 0", withValue("commandQueueCacheStatStatus", "0")},
  };
  for (const auto &d : kDamaged) {
    coretest::writeFile(cmdsFile(), d.text);
    // Moving the clock tells a rebuilt queue from a reloaded one: command 0 then starts at kT +
    // 1001, whereas the saved file has kT + 1.
    coretest::fakeNow = kT + 1000;
    for (QueuedCommand &r : commandQueue.commands) std::memset(&r, 0, sizeof r);
    closeCmdsCache();
    ASSERT_EQ(initCmdsCache(), 0);
    ASSERT_EQ(qelAgentInitCommands(), 0) << d.what;
    EXPECT_EQ(commandQueue.status, CMDS_STATUS_PLUGIN) << d.what;
    EXPECT_EQ(rec(0).Start, kT + 1001) << d.what;
    EXPECT_EQ(rec(1).Active, 1) << d.what;
    // The damaged file is overwritten as well, so the next start finds a valid status.
    EXPECT_EQ(propValue(readFile(cmdsFile()), "commandQueueCacheStatStatus"), "1") << d.what;
  }
}

TEST_F(Queue, OutOfRangeCachedValuesAreTakenAsZero) {
  newQueue();
  ASSERT_EQ(dumpToCmdsCache(), 0);
  // An id is kCmdsCommandFirst plus the command number. The END row holds the largest accepted
  // time and the PERIOD row a value one higher, which is already taken as zero; Active accepts no
  // 2.
  const struct {
    int id, field;
    qel_int64 value, want;
  } kValues[] = {
      {208, CMDS_FIELD_START, -5, 0},
      {208, CMDS_FIELD_PERIOD, 253402300800LL, 0},
      {208, CMDS_FIELD_END, 253402300799LL, 253402300799LL},
      {209, CMDS_FIELD_ACTIVE, 2, 0},
      {210, CMDS_FIELD_LAST_EXEC, INT64_MIN, 0},
      {214, CMDS_FIELD_CURRENT_PERIOD, INT64_MAX, 0},
  };
  // The values go straight into the cache, past the queue operations, then to the file and back
  // into the queue, so the restore is what has to reject them.
  for (const auto &v : kValues) ASSERT_EQ(setCmdsCacheCommandIntValue(v.id, v.field, v.value), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(203, 9), 0);           // conn
  ASSERT_EQ(setCmdsCacheGeneralIntValue(204, 3000000000), 0);  // connP 3
  ASSERT_EQ(setCmdsCacheGeneralIntValue(206, -1), 0);          // lastUpdate
  ASSERT_EQ(writeAllToCmdsCache(), 0);
  ASSERT_EQ(restoreFromCmdsCache(), 0);
  for (const auto &v : kValues) {
    const QueuedCommand &r = rec(v.id - kCmdsCommandFirst);
    // Indexed by the CMDS_FIELD_ number, with two fillers because Active is field 2. The order
    // must follow those constants.
    const int64_t got[] = {0, 0, r.Active, r.Start, r.End, r.Period, r.LastTry, r.LastExec, r.CurrentPeriod};
    EXPECT_EQ(got[v.field], v.want) << v.id << "." << v.field;
  }
  EXPECT_EQ(commandQueue.conn, 0);
  // A connP out of range falls back to 1.0 and not to zero like the other fields: the cached
  // 3000000000 would be 3.0.
  EXPECT_EQ(static_cast<double>(commandQueue.connP), 1.0);
  EXPECT_EQ(commandQueue.lastUpdate, 0);
}

TEST_F(Queue, CommandLineRunKeepsTheRegularSchedule) {
  newQueue();
  const CommandRequest cli{qelAgentGetNodeCommand, kT + 2, 0, 0};
  // The command-line run takes over the live record as a one-shot with period 0, while the regular
  // schedule moves to a backup.
  ASSERT_EQ(pushCLICommand(&cli, 0), 0);
  EXPECT_EQ(rec(1).Start, kT + 2);
  EXPECT_EQ(rec(1).Period, 0);
  // The file keeps the regular schedule while the command-line run is pending.
  EXPECT_EQ(propValue(readFile(cmdsFile()), "PlugIn.Start"), std::to_string(kT + 60));

  const CommandRequest renewed{qelAgentGetNodeCommand, kT + 500, 0, 900};
  // With a command-line run pending, both calls work on the backup: the push sets start kT + 500
  // and period 900, then the period becomes 1200. The live record and the file stay as they were.
  ASSERT_EQ(pushCommand(&renewed, 0), 0);
  ASSERT_EQ(setCommandPeriod(qelAgentGetNodeCommand, 1200), 0);
  EXPECT_EQ(rec(1).Start, kT + 2);  // only the backup changed
  EXPECT_EQ(rec(1).Period, 0);
  EXPECT_EQ(propValue(readFile(cmdsFile()), "PlugIn.Start"), std::to_string(kT + 60));

  // 2 means that a backup was put back. It is used up by that, so the second call finds nothing to
  // restore and gives 0; a null command gives 3.
  EXPECT_EQ(restoreCMDstatus(qelAgentGetNodeCommand), 2);
  EXPECT_EQ(rec(1).Start, kT + 500);
  EXPECT_EQ(rec(1).Period, 1200);
  EXPECT_EQ(rec(1).Active, 1);
  EXPECT_EQ(restoreCMDstatus(qelAgentGetNodeCommand), 0);
  EXPECT_EQ(restoreCMDstatus(nullptr), 3);
}

TEST_F(Queue, OperationsOnUnqueuedOrUnknownCommands) {
  newQueue();
  // With the file gone, any operation below that writes the cache would create it again and be
  // caught by the exists() check.
  std::filesystem::remove(cmdsFile());
  // The 77s show that a refused query leaves its output argument alone.
  int64_t period = 77;
  AgentTime end = 77;
  CommandRequest out{};
  // A handler with the right signature that is not in the command table, to separate unknown
  // commands from known ones that are not queued.
  auto bogus = [](CommandRequest *, const char *) { return 1; };
  // The calls run while this table is initialized, from top to bottom; the loop only compares
  // their results.
  const struct {
    const char *what;
    int got, want;
  } kCases[] = {
      {"dequeue unqueued", dequeueCommand(qelSystemUseReportCommand, &out), -1},
      {"period of unqueued", setCommandPeriod(qelSystemUseReportCommand, 5), -1},
      {"get period of unqueued", getCommandPeriod(qelSystemUseReportCommand, &period), -1},
      {"end of unqueued", getCommandEnd(qelSystemUseReportCommand, &end), 1},
      {"scheduled unqueued", isCommandScheduled(qelSystemUseReportCommand), 0},
      {"dequeue unknown", dequeueCommand(bogus, nullptr), -1},
      {"scheduled unknown", isCommandScheduled(bogus), -1},
      {"end unknown", getCommandEnd(bogus, &end), -1},
      {"id unknown", getCommandID(bogus), -1},
      {"cache id of 8", getCmdsCacheIdForCommand(8, nullptr), 4},
      {"cache id of 14", getCmdsCacheIdForCommand(14, nullptr), 0},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(period, 77);
  EXPECT_EQ(end, 77);
  EXPECT_FALSE(std::filesystem::exists(cmdsFile()));  // nothing was written

  // A queued command without an end gives result 0 and end 0, unlike the result 1 of an unqueued
  // one.
  ASSERT_EQ(getCommandEnd(qelAgentGetNodeCommand, &end), 0);
  EXPECT_EQ(end, 0);
  // Dequeuing hands back the request that was removed and writes the change at once, which also
  // brings the deleted file back.
  ASSERT_EQ(dequeueCommand(qelAgentGetNodeCommand, &out), 0);
  EXPECT_EQ(out.Start, kT + 60);
  EXPECT_EQ(out.Period, 180);
  EXPECT_EQ(propValue(readFile(cmdsFile()), "PlugIn.Active"), "0");
}

TEST_F(Queue, SummaryListsQueuedCommandsWithTheirNextRun) {
  newQueue();
  // A nonzero CurrentPeriod takes the place of the regular period in the summary: PlugIn is listed
  // with 90, not 180.
  rec(1).CurrentPeriod = 90;
  rec(9) = QueuedCommand{9, 1, kT - 100, 0, 0, 0, kT - 50, 0, 0, kT - 50, {}};  // one shot, ran
  rec(4) = QueuedCommand{4, 1, kT + 3600, 0, 0, 0, 0, 0, 0, 0, {}};
  // refineInventorySchedulingInfo() turns these two values into the period of command 4, unit 2
  // and value 3, although its queue record has period 0.
  setAgentCacheIntValue(AGENT_CACHE_swInventoryType, 2);
  setAgentCacheIntValue(AGENT_CACHE_swInventoryValue, 3);
  CmdSchedulingInfo *raw = nullptr;
  int count = -1;
  getActiveCmdsSchedulingInfo(&raw, &count);
  // The array belongs to the caller and is released with delete[], hence the unique_ptr.
  std::unique_ptr<CmdSchedulingInfo[]> info(raw);
  refineInventorySchedulingInfo(info.get(), count);
  // Four commands of the new queue plus 4 and 9 make six; the one-shot 9 has run and has no next
  // run, so five remain.
  ASSERT_EQ(count, 5);
  const struct {
    int id, unit;
    int64_t value;
    AgentTime next;
  } kLines[] = {{0, 4, 360, kT + 1},
                {1, 4, 90, kT + 60},
                {2, 4, 3600, kT - 1 + 3600},
                {4, 2, 3, kT + 3600},
                {7, 4, 50400, kT - 1 + 50400}};
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(info[i].id, kLines[i].id) << i;
    EXPECT_EQ(info[i].periodUnit, kLines[i].unit) << i;
    EXPECT_EQ(info[i].periodValue, kLines[i].value) << i;
    EXPECT_EQ(info[i].nextRun, kLines[i].next) << i;
    EXPECT_STREQ(info[i].name, defCommands[kLines[i].id].name);
  }
  // With nothing queued the pointer is set to null and the count to 0. Overwriting raw loses
  // nothing, as info owns the first array.
  for (QueuedCommand &r : commandQueue.commands) r.Active = 0;
  getActiveCmdsSchedulingInfo(&raw, &count);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(Queue, FailedCacheWriteLeavesTheQueueWorking) {
  newQueue();
  // The cache directory becomes a plain file: every write of cmds.properties fails.
  std::filesystem::remove_all(dir_);
  coretest::writeFile(dir_, "not a directory");
  // A failed write is not reported to the caller: the dump and the push both return 0, and the
  // live queue takes the new start.
  EXPECT_EQ(dumpToCmdsCache(), 0);
  const CommandRequest plugin{qelAgentGetNodeCommand, kT + 5, 0, 180};
  EXPECT_EQ(pushCommand(&plugin, 0), 0);
  EXPECT_EQ(rec(1).Start, kT + 5);
  // dir_ has to be a directory again before the fixture's TearDown.
  std::filesystem::remove(dir_);
  std::filesystem::create_directory(dir_);
}
