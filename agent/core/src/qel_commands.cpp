// The command table, the live queue and the operations on it. Every change of the live queue is
// written to the commands cache and wakes the commands thread before the queue lock is released.
#include "qel_commands.h"

#include <cstring>

#include "agent_signals.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_list.h"
#include "qel_plugin.h"
#include "qel_scheduler.h"
#include "qel_server_params.h"
#include "qel_taskmgr.h"

namespace {
// Marks, in the table's TaskId column, the commands that belong to no task.
constexpr int kNoTask = TASK_NONE;
}

// Columns: id, name, handler, policy, network, allowed mask, initial mask, start offset, period,
// TaskId, non-blocking.
CommandDefinition defCommands[defCommandsNum] = {
    {0, "Check Connection Status (ping preferred)", qelAgentCheckConnCommand, defSchedule, 0, 3, 1, 1, 360, kNoTask, 1},
    {1, "Plug In", qelAgentGetNodeCommand, defSchedule, 1, 3, 1, 60, 180, 0, 0},
    {2, "Certificate Polling", qelCertificatePollingCommand, defSchedule, 0, 3, 1, -1, 3600, kNoTask, 1},
    {3, "Download Parameters", qelAgentDownloadParametersCommand, contSchedule, 1, 2, 2, 60, 600, 5, 0},
    {4, "Inventory Scan", qelScanInventoryCommand, invScanSchedule, 0, 3, 0, -1, 0, 2, 0},
    {5, "System Configuration Update", qelSystemConfigurationUpdateCommand, defSchedule, 0, 2, 2, 1800, 1800, 1, 1},
    {6, "Inventory HW Scan", qelSystemFullHWScanCommand, invScanSchedule, 0, 3, 0, -1, 0, 6, 0},
    {7, "Upload Data", qelAgentUploadDataCommand, contSchedule, 1, 3, 1, -1, 50400, 3, 0},
    {8, "Reset Cache", qelAgentResetCacheCommand, defSchedule, 0, 3, 0, -1, 0, 4, 0},
    {9, "Use Snapshot Mode", qelSystemUseSnapshotCommand, defSchedule, 0, 3, 0, 0, 300, 8, 0},
    {10, "Use Report Mode", qelSystemUseReportCommand, defSchedule, 0, 3, 0, 0, 86400, 9, 0},
    {11, "Check For New Agent (SelfUpdate)", qelAgentCheckForNewAgentCommand, defSchedule, 1, 2, 0, -1, 21600, kNoTask, 0},
    {12, "Network dependency scan", qelSystemDependencyScanCommand, defSchedule, 0, 3, 0, 0, 86400, 11, 0},
    {13, "Network dependency scan report", qelSystemDependencyReportCommand, defSchedule, 0, 3, 0, 0, 86400, 12, 0},
};

// The live queue, indexed by command id. Its lock is null until qelAgentInitCommands creates it,
// so that has to run before the operations below are used.
CommandQueue commandQueue;
// Set to 1 when the initialization finds a queue in normal status, just before its first
// connection check.
std::atomic<int> startup{0};

namespace {

// Starts at 1 in each process and isn't among the values updateToCmdsCache stores. Atomic, because
// it is read and written without regard to the queue lock.
std::atomic<int> certificatePollingNeeded{1};

// The schedule to restore after a command-line run of one command.
struct CliBackup {
  // The key of an entry. pushCLICommand adds one only when findBackup finds none, so a handler has
  // at most one.
  CommandHandler handler;
  AgentTime Start;
  AgentTime End;
  int64_t Period;
  int Active;
  AgentTime LastExec;
};

// Created by the first command-line push and deleted by restoreCMDstatus with its last entry. The
// functions here touch it with the queue lock held.
List *cliCMDsBackUP = nullptr;

// The queue lock for a scope; the failure of either side is traced with the operation's name.
// A change of the live queue wakes the commands thread once the lock is released, so that the
// thread's own lock is never taken under the queue lock.
class QueueLock {
 public:
  // A failed lock doesn't stop the scope from running, so each user has to ask held() before
  // touching the queue.
  explicit QueueLock(const char *op) : op_(op), held_(lockMutex(commandQueue.lock) == 0) {
    if (!held_) CORE_ERR(TRACE_CORE, "%s - Error getting lock", VLG_PARM_STRING, op_, VLG_PARM_END);
  }
  ~QueueLock() { release(); }
  QueueLock(const QueueLock &) = delete;
  QueueLock &operator=(const QueueLock &) = delete;
  bool held() const { return held_; }
  // Just notes the wish; the wake itself happens in release, after the unlock.
  void wakeOnRelease() { wake_ = true; }
  void release() {
    if (!held_) return;
    // Cleared first, so that the destructor after an explicit release does nothing and the mutex
    // isn't unlocked twice.
    held_ = false;
    if (unlockMutex(commandQueue.lock) != 0)
      CORE_ERR(TRACE_CORE, "%s - Error releasing lock", VLG_PARM_STRING, op_, VLG_PARM_END);
    if (wake_) wakeCommandsThread();
  }

 private:
  const char *op_;
  bool held_;
  bool wake_ = false;
};

// A found entry means that a command-line run of this handler is under way and its normal schedule
// is parked there. The pointer leads into the list and is no longer usable once the entry is
// removed.
CliBackup *findBackup(CommandHandler handler) {
  if (cliCMDsBackUP == nullptr) return nullptr;
  for (void *e = getNext(cliCMDsBackUP, nullptr); e != nullptr; e = getNext(cliCMDsBackUP, e)) {
    auto *b = static_cast<CliBackup *>(e);
    if (b->handler == handler) return b;
  }
  return nullptr;
}

// Puts a request into the live record and makes it active; the caller holds the lock and decides
// about cache and wake-up. LastTry and CurrentPeriod are reset so that the new schedule starts
// fresh, while the two Hist fields keep the history. The record's ID must already be set, since
// the trace indexes the table with it.
void pushCommand_int(QueuedCommand &r, const CommandRequest &request, AgentTime lastExec) {
  r.Active = 1;
  r.Start = request.Start;
  r.End = request.End;
  r.Period = request.Period;
  r.LastTry = 0;
  r.LastExec = lastExec;
  r.CurrentPeriod = 0;
  CORE_MAX(TRACE_CORE, "pushCommand - Command %d-%s scheduled -> Start=%lu, Period=%ld, End=%lu, lastExec=%lu",
           VLG_PARM_INT, r.ID, VLG_PARM_STRING, defCommands[r.ID].name, VLG_PARM_LONG, static_cast<long>(r.Start),
           VLG_PARM_LONG, static_cast<long>(r.Period), VLG_PARM_LONG, static_cast<long>(r.End), VLG_PARM_LONG,
           static_cast<long>(lastExec), VLG_PARM_END);
}

// The record of the handler when it is queued; null (traced) when the handler is unknown or the
// command not queued. The caller holds the queue lock.
QueuedCommand *queuedRecord(CommandHandler handler, const char *op, const char *notQueued) {
  int id = getCommandID(handler);
  if (id < 0) {
    CORE_MAX(TRACE_CORE, "%s - No such command", VLG_PARM_STRING, op, VLG_PARM_END);
    return nullptr;
  }
  QueuedCommand &r = commandQueue.commands[id];
  // An inactive record still holds its old schedule, so the flag and not the dates tells whether
  // the command is queued.
  if (r.Active == 0) {
    CORE_MAX(TRACE_CORE, "%s - Command %d-%s %s", VLG_PARM_STRING, op, VLG_PARM_INT, id, VLG_PARM_STRING,
             defCommands[id].name, VLG_PARM_STRING, notQueued, VLG_PARM_END);
    return nullptr;
  }
  return &r;
}

const char *statusName(int status) {
  switch (status) {
    case CMDS_STATUS_NEW:
      return "New";
    case CMDS_STATUS_PLUGIN:
      return "PlugIn";
    case CMDS_STATUS_NORMAL:
      return "Normal";
    default:
      return "Unknown";
  }
}

// The last second the cache may hold (the end of the year 9999); keeps schedule sums in range.
constexpr qel_int64 kMaxCachedTime = 253402300799LL;

// A cached time or period, 0 when outside 0..kMaxCachedTime.
qel_int64 cachedTime(qel_int64 v, const char *what, int id) {
  // Both limits are allowed. With each value at most 253402300799, adding a start and a period
  // stays far below the 64-bit limit. A refused value such as -5 becomes 0 and the load continues
  // with the other fields.
  if (v >= 0 && v <= kMaxCachedTime) return v;
  CORE_ERR(TRACE_CORE, "updateFromCmdsCache - %s of entry %d out of range (%ld), taken as 0", VLG_PARM_STRING, what,
           VLG_PARM_INT, id, VLG_PARM_LONG, static_cast<long>(v), VLG_PARM_END);
  return 0;
}

// A cached flag, 0 unless 0 or 1.
int cachedFlag(qel_int64 v, const char *what, int id) {
  if (v == 0 || v == 1) return static_cast<int>(v);
  CORE_ERR(TRACE_CORE, "updateFromCmdsCache - %s of entry %d is not 0 or 1 (%ld), taken as 0", VLG_PARM_STRING, what,
           VLG_PARM_INT, id, VLG_PARM_LONG, static_cast<long>(v), VLG_PARM_END);
  return 0;
}

qel_int64 readGeneral(int id) {
  // The value starts at 0, so an entry for which the getter stores nothing counts as 0.
  qel_int64 v = 0;
  getCmdsCacheGeneralIntValue(id, &v);
  return v;
}

}  // namespace

void wakeCommandsThread(void) {
  // Before the commands thread exists there is nobody to wake, and the call does nothing.
  if (cmd_thread != nullptr) setQelThreadStatus(cmd_thread, QEL_THREAD_UPDATE);
}

// A linear search of the table. The id it returns is used elsewhere as an index into both the
// table and the queue, so row n must carry id n; a row added out of order would mix up two
// commands' schedules.
int getCommandID(CommandHandler handler) {
  if (handler == nullptr) return -1;
  for (const CommandDefinition &d : defCommands)
    if (d.handler == handler) return d.id;
  return -1;
}

int getCmdsCacheIdForCommand(int id, int *cacheId) {
  // The reset command has no place in the cache. The save and load loops go on only with the
  // result 1, so its schedule isn't kept over a restart.
  if (id == CMD_RESET_CACHE) return 4;
  if (id < 0 || id >= defCommandsNum) {
    CORE_ERR(TRACE_CORE, "%s: Unknown command id %d", VLG_PARM_STRING, "getCmdsCacheIdForCommand", VLG_PARM_INT, id,
             VLG_PARM_END);
    return 0;
  }
  // Commands occupy consecutive cache ids from kCmdsCommandFirst on: id 3 is stored under
  // kCmdsCommandFirst + 3. In the other two cases the output isn't touched.
  if (cacheId != nullptr) *cacheId = kCmdsCommandFirst + id;
  return 1;
}

// Schedules a command, replacing a schedule it already has. A queue has one record for each
// command, so pushing twice doesn't make it run twice. Returns 0, or -1 for a null request, an
// unknown handler or a failed lock.
int pushCommand(const CommandRequest *request, AgentTime lastExec) {
  if (request == nullptr) return -1;
  QueueLock lock("pushCommand");
  if (!lock.held()) return -1;
  int id = getCommandID(request->handler);
  if (id < 0) {
    lock.release();
    CORE_ERR(TRACE_CORE, "pushCommand - bad command ID %d", VLG_PARM_INT, id, VLG_PARM_END);
    return -1;
  }
  // During a command-line run the live record belongs to that run. The new schedule goes to the
  // backup and takes effect at restoreCMDstatus: with a run at period 0 and a push of 600, the
  // record keeps 0 until the restore brings 600. Nothing live changed, so neither cache write nor
  // wake-up is needed.
  if (CliBackup *b = findBackup(request->handler); b != nullptr) {
    b->Start = request->Start;
    b->End = request->End;
    b->Period = request->Period;
    b->Active = 1;
    b->LastExec = lastExec;
    return 0;
  }
  pushCommand_int(commandQueue.commands[id], *request, lastExec);
  // Written while the lock is held, so the cache gets a consistent queue; the wake-up waits for
  // the release.
  updateToCmdsCache(&commandQueue);
  lock.wakeOnRelease();
  return 0;
}

// Gives a command a temporary schedule and parks the normal one, to be brought back by
// restoreCMDstatus. Unlike pushCommand it doesn't write the cache itself, because the schedule
// isn't meant to last.
int pushCLICommand(const CommandRequest *request, AgentTime lastExec) {
  if (request == nullptr) return -1;
  QueueLock lock("pushCLICommand");
  if (!lock.held()) return -1;
  int id = getCommandID(request->handler);
  if (id < 0) {
    CORE_ERR(TRACE_CORE, "pushCommand - bad command ID %d", VLG_PARM_INT, id, VLG_PARM_END);
    return -1;
  }
  QueuedCommand &r = commandQueue.commands[id];
  // A second push before the restore keeps the first backup. Saving again would store the
  // temporary schedule as if it were the normal one.
  if (findBackup(request->handler) == nullptr) {
    if (cliCMDsBackUP == nullptr) cliCMDsBackUP = createList(sizeof(CliBackup));
    CliBackup b;
    std::memset(&b, 0, sizeof b);  // the list compares whole elements, padding included
    b.handler = request->handler;
    b.Start = r.Start;
    b.End = r.End;
    b.Period = r.Period;
    b.Active = r.Active;
    b.LastExec = r.LastExec;
    // The backup has to succeed before the record is overwritten; on failure the normal schedule
    // is still in force.
    if (cliCMDsBackUP == nullptr || append(cliCMDsBackUP, &b) != 0) {
      CORE_ERR(TRACE_CORE, "pushCommand - Error allocating list", VLG_PARM_END);
      return -1;
    }
  }
  pushCommand_int(r, *request, lastExec);
  lock.wakeOnRelease();
  return 0;
}

// Ends a command-line run. Returns 2 when a schedule was restored, 0 when there was none to
// restore, 3 for an unknown handler and -1 when the lock failed. What pushCommand or
// setCommandPeriod put into the backup meanwhile comes into force here.
int restoreCMDstatus(CommandHandler handler) {
  QueueLock lock("restoreCMDstatus");
  if (!lock.held()) return -1;
  int id = getCommandID(handler);
  if (id < 0) return 3;
  CliBackup *b = findBackup(handler);
  if (b == nullptr) return 0;
  QueuedCommand &r = commandQueue.commands[id];
  // The fields are copied before listRemove, since b points at the entry being removed. LastTry
  // and CurrentPeriod aren't part of the backup and stay as the run left them.
  r.Active = b->Active;
  r.LastExec = b->LastExec;
  r.Start = b->Start;
  r.End = b->End;
  r.Period = b->Period;
  listRemove(cliCMDsBackUP, b);
  if (entries(cliCMDsBackUP) == 0) {
    deleteList(cliCMDsBackUP);
    cliCMDsBackUP = nullptr;
  }
  lock.release();
  return 2;
}

// Takes a command off the queue by clearing its flag; the rest of the record stays. A command that
// isn't queued gives -1, so a second call in a row fails.
int dequeueCommand(CommandHandler handler, CommandRequest *out) {
  QueueLock lock("dequeueCommand");
  if (!lock.held()) return -1;
  QueuedCommand *r = queuedRecord(handler, "dequeueCommand", "already descheduled");
  if (r == nullptr) return -1;
  r->Active = 0;
  // Hands out the schedule in the shape pushCommand accepts, so a caller can queue the command
  // again later with the same dates and period.
  if (out != nullptr) *out = CommandRequest{handler, r->Start, r->End, r->Period};
  CORE_MAX(TRACE_CORE, "dequeueCommand - Command %d-%s descheduled", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
           defCommands[r->ID].name, VLG_PARM_END);
  updateToCmdsCache(&commandQueue);
  lock.wakeOnRelease();
  return 0;
}

int setCommandPeriod(CommandHandler handler, int64_t period) {
  QueueLock lock("setCommandPeriod");
  if (!lock.held()) return -1;
  // As in pushCommand, a period set during a command-line run goes to the parked schedule and
  // leaves the run alone.
  if (CliBackup *b = findBackup(handler); b != nullptr) {
    b->Period = period;
    return 0;
  }
  QueuedCommand *r = queuedRecord(handler, "setCommandPeriod", "not scheduled");
  if (r == nullptr) return -1;
  // Start and End stay as they are, and the wake-up below lets the commands thread notice the new
  // period.
  r->Period = period;
  CORE_MAX(TRACE_CORE, "setCommandPeriod - Command %d-%s period now %ld", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
           defCommands[r->ID].name, VLG_PARM_LONG, static_cast<long>(period), VLG_PARM_END);
  updateToCmdsCache(&commandQueue);
  lock.wakeOnRelease();
  return 0;
}

// Reads the live record without a look at the backup, so during a command-line run it gives that
// run's period. The output is left alone when the command isn't queued.
int getCommandPeriod(CommandHandler handler, int64_t *period) {
  QueueLock lock("getCommandPeriod");
  if (!lock.held()) return -1;
  const QueuedCommand *r = queuedRecord(handler, "getCommandPeriod", "not scheduled");
  if (r == nullptr) return -1;
  if (period != nullptr) *period = r->Period;
  return 0;
}

int isCommandScheduled(CommandHandler handler) {
  QueueLock lock("isCommandScheduled");
  if (!lock.held()) return -1;
  int id = getCommandID(handler);
  if (id < 0) {
    CORE_ERR(TRACE_CORE, "%s: Command not found", VLG_PARM_STRING, "isCommandScheduled", VLG_PARM_END);
    return -1;
  }
  // Three answers are possible, 1, 0 and -1, so a caller that tests for non-zero would take an
  // error for a scheduled command.
  return commandQueue.commands[id].Active != 0 ? 1 : 0;
}

// Tells a command that isn't queued (1) from an error (-1); just with 0 has the output been
// written. The table search needs no lock and comes first.
int getCommandEnd(CommandHandler handler, AgentTime *end) {
  int id = getCommandID(handler);
  if (id < 0) {
    CORE_ERR(TRACE_CORE, "%s: Command not found", VLG_PARM_STRING, "getCommandEnd", VLG_PARM_END);
    return -1;
  }
  QueueLock lock("getCommandEnd");
  if (!lock.held()) return -1;
  const QueuedCommand &r = commandQueue.commands[id];
  if (r.Active == 0) return 1;
  if (end != nullptr) *end = r.End;
  return 0;
}

// Runs a handler directly, outside the queue, while holding the permission of its task, so that it
// doesn't overlap with other holders. Without the permission the handler isn't called.
int executeSerializedCommand(int task, CommandHandler function, const char *argument) {
  if (function == nullptr) return -1;
  if (acquire_task_permissions(task, 300) != 0) {
    CORE_ERR(TRACE_SERVICES, "executeSerializedCommand - Error acquiring lock", VLG_PARM_END);
    return -1;
  }
  int result = function(nullptr, argument);
  // A failed release hides the handler's own result behind -1, although the handler has run.
  if (release_task_permissions(task) != 0) {
    CORE_ERR(TRACE_SERVICES, "executeSerializedCommand - Error releasing lock", VLG_PARM_END);
    return -1;
  }
  return result;
}

// Fills in the schedules the current status calls for. It takes no lock and writes no cache; both
// are up to the caller, as qelAgentInitCommands does.
void initCmdCache(CommandQueue *queue) {
  AgentTime now = qelNow();
  CORE_MAX(TRACE_CORE, "initCmdCache - now=%lu, commands status is %s", VLG_PARM_LONG, static_cast<long>(now),
           VLG_PARM_STRING, statusName(queue->status), VLG_PARM_END);
  // A new queue is emptied and moves straight on to plug-in status, so the mask test below already
  // works with the new status. The connection probability starts at its maximum of 1.
  if (queue->status == CMDS_STATUS_NEW) {
    std::memset(queue->commands, 0, sizeof queue->commands);
    queue->connP = 1;
    queue->status = CMDS_STATUS_PLUGIN;
    queue->on = 1;
    queue->conn = 1;
    queue->update = queue->lastUpdate = now;
  }
  for (int id = 0; id < defCommandsNum; id++) {
    QueuedCommand &r = queue->commands[id];
    const CommandDefinition &d = defCommands[id];
    r.ID = id;
    // A command starts by itself only when its initial mask shares a bit with the status. A mask
    // of 0, as for the inventory scans, matches no status, so those wait for a push.
    if ((d.initialMask & queue->status) == 0) continue;
    // A command still queued keeps its schedule, as over a restart: a plug-in queued a few
    // seconds ahead stays so, and so do the periods the server's parameters set.
    if (r.Active != 0) {
      CORE_MAX(TRACE_CORE, "initCmdCache - Command %d-%s still queued: start=%lu, period=%lu", VLG_PARM_INT, id,
               VLG_PARM_STRING, d.name, VLG_PARM_LONG, static_cast<long>(r.Start), VLG_PARM_LONG,
               static_cast<long>(r.Period), VLG_PARM_END);
      continue;
    }
    // Once a certificate is imported and reloaded, the polling isn't queued again in this process.
    if (id == CMD_CERTIFICATE_POLLING && certificatePollingNeeded == 0) continue;
    // A period from the server's parameters goes before the table's; 0 means that the server gave
    // none.
    const int64_t serverPeriod = serverCommandPeriod(id);
    std::memset(&r, 0, sizeof r);
    r.ID = id;
    r.Active = 1;
    // Offsets count from lastUpdate. With lastUpdate 1000 the plug-in's 60 gives 1060, and the
    // certificate polling's -1 gives 999, already past and so due at once.
    r.Start = queue->lastUpdate + d.startOffset;
    r.End = 0;
    r.Period = serverPeriod != 0 ? serverPeriod : d.period;
    CORE_MAX(TRACE_CORE, "initCmdCache - Initialize command %d-%s: start=%lu, period=%lu, end=%lu", VLG_PARM_INT, id,
             VLG_PARM_STRING, d.name, VLG_PARM_LONG, static_cast<long>(r.Start), VLG_PARM_LONG,
             static_cast<long>(r.Period), VLG_PARM_LONG, static_cast<long>(r.End), VLG_PARM_END);
  }
}

// Affects the next initCmdCache only. A polling already queued stays queued, which is why the
// polling command also dequeues itself.
void setCertificatePollingNeeded(int needed) { certificatePollingNeeded = needed != 0 ? 1 : 0; }

// Copies the queue into the cache and then writes the file. It doesn't take the lock: most callers
// hold it already, and dumpToCmdsCache exists for those that don't.
int updateToCmdsCache(CommandQueue *queue) {
  setCmdsCacheGeneralIntValue(201, queue->status);
  setCmdsCacheGeneralIntValue(202, queue->on);
  setCmdsCacheGeneralIntValue(203, queue->conn.load());
  // The cache holds integers, so the probability is stored in billionths: 0.25 becomes 250000000,
  // and updateFromCmdsCache divides it back.
  setCmdsCacheGeneralIntValue(204, static_cast<qel_int64>(queue->connP * 1000000000));
  setCmdsCacheGeneralIntValue(205, queue->update);
  setCmdsCacheGeneralIntValue(206, queue->lastUpdate);
  for (int id = 0; id < defCommandsNum; id++) {
    int cacheId = 0;
    if (getCmdsCacheIdForCommand(id, &cacheId) != 1) continue;
    const QueuedCommand &r = queue->commands[id];
    // The order must follow the CMDS_FIELD constants from ACTIVE to HIST_LAST_EXEC, because the
    // loop finds each value by its distance from the first. updateFromCmdsCache reads v[0] to v[8]
    // in the same order.
    const qel_int64 fields[] = {r.Active,   r.Start,         r.End,         r.Period,      r.LastTry,
                                r.LastExec, r.CurrentPeriod, r.HistLastTry, r.HistLastExec};
    for (int f = CMDS_FIELD_ACTIVE; f <= CMDS_FIELD_HIST_LAST_EXEC; f++)
      setCmdsCacheCommandIntValue(cacheId, f, fields[f - CMDS_FIELD_ACTIVE]);
  }
  // A failed write is traced and the function still returns 0: the queue in memory stays valid and
  // the next change writes everything again.
  if (writeAllToCmdsCache() != 0)
    CORE_ERR(TRACE_CORE, "updateToCmdsCache - Error writing the commands cache file", VLG_PARM_END);
  return 0;
}

// Loads the queue from the cache and checks each value, since the file may be damaged. Returns 0
// for a usable queue and 6 when a new one has to be built.
int updateFromCmdsCache(CommandQueue *queue) {
  readAllFromCmdsCache();
  int result = 0;
  // -1 stands for an absent entry, which is an ordinary first start and isn't traced as an error.
  // Other unusable values, a stored New among them, are reported and lead to the same new queue.
  qel_int64 status = -1;
  getCmdsCacheGeneralIntValue(201, &status);
  if (status == -1) {
    queue->status = CMDS_STATUS_NEW;
    result = 6;
  } else if (status != CMDS_STATUS_PLUGIN && status != CMDS_STATUS_NORMAL) {
    CORE_ERR(TRACE_CORE, "updateFromCmdsCache - Invalid commands status %ld, starting a new queue", VLG_PARM_LONG,
             static_cast<long>(status), VLG_PARM_END);
    queue->status = CMDS_STATUS_NEW;
    result = 6;
  } else {
    queue->status = static_cast<int>(status);
  }
  queue->on = cachedFlag(readGeneral(202), "On", 202);
  queue->conn = cachedFlag(readGeneral(203), "Conn", 203);
  QelProbability p = static_cast<QelProbability>(readGeneral(204)) / 1000000000;
  // The clamp keeps the value a probability: a stored 1500000000 reads as 1.5 and becomes 1.
  if (p < 0 || p > 1) {
    CORE_ERR(TRACE_CORE, "updateFromCmdsCache - connection probability out of range, clamped", VLG_PARM_END);
    p = p < 0 ? 0 : 1;
  }
  queue->connP = p;
  queue->update = cachedTime(readGeneral(205), "Update", 205);
  queue->lastUpdate = cachedTime(readGeneral(206), "LastUpdate", 206);
  for (int id = 0; id < defCommandsNum; id++) {
    QueuedCommand &r = queue->commands[id];
    // Set before the skip below, so the reset command, which has no cache entry, still gets its
    // id; the traces and the scheduling list index the table with it.
    r.ID = id;
    int cacheId = 0;
    if (getCmdsCacheIdForCommand(id, &cacheId) != 1) continue;
    // Zeroed for each command, so a missing field reads as 0 and doesn't take over the value of
    // the command before.
    qel_int64 v[kCmdsFields - 1] = {};
    for (int f = CMDS_FIELD_ACTIVE; f <= CMDS_FIELD_HIST_LAST_EXEC; f++)
      getCmdsCacheCommandIntValue(cacheId, f, &v[f - CMDS_FIELD_ACTIVE]);
    r.Active = cachedFlag(v[0], "Active", cacheId);
    r.Start = cachedTime(v[1], "Start", cacheId);
    r.End = cachedTime(v[2], "End", cacheId);
    r.Period = cachedTime(v[3], "Period", cacheId);
    r.LastTry = cachedTime(v[4], "LastTry", cacheId);
    r.LastExec = cachedTime(v[5], "LastExec", cacheId);
    r.CurrentPeriod = cachedTime(v[6], "CurrentPeriod", cacheId);
    r.HistLastTry = cachedTime(v[7], "HistLastTry", cacheId);
    r.HistLastExec = cachedTime(v[8], "HistLastExec", cacheId);
  }
  return result;
}

// Locks around the save for callers outside the queue operations, so that no change falls between
// two of the fields.
int dumpToCmdsCache(void) {
  QueueLock lock("dumpToCmdsCache");
  if (!lock.held()) return -1;
  return updateToCmdsCache(&commandQueue);
}

int restoreFromCmdsCache(void) { return updateFromCmdsCache(&commandQueue); }

int qelAgentInitCommands(void) {
  if (qelAgentInitPolling() != 1) {
    CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Error occurs while initialize polling command", VLG_PARM_END);
    return -1;
  }
  // The commands-file reset runs this again while other threads may wait on the lock.
  if (commandQueue.lock == nullptr) commandQueue.lock = createMutex();
  if (commandQueue.lock == nullptr) {
    CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Error creating lock", VLG_PARM_END);
    return 1;
  }
  QueueLock lock("qelAgentInitCommands");
  if (!lock.held()) return 1;
  switch (updateFromCmdsCache(&commandQueue)) {
    case 0:
      // Overrides the flag just loaded: a queue from the cache starts with it at 0, whereas a new
      // one keeps the 1 that initCmdCache set.
      commandQueue.on = 0;
      CORE_MAX(TRACE_CORE, "qelAgentInitCommands - Load Cache", VLG_PARM_END);
      break;
    case 6: {
      commandQueue.status = CMDS_STATUS_NEW;
      // Needs the New status set above; with another status it would keep the old records instead
      // of emptying them.
      initCmdCache(&commandQueue);
      struct {
        int id;
        qel_int64 value;
      } const kNewAgent[] = {{AGENT_CACHE_agentState, 0},        {AGENT_CACHE_swInventoryStart, -1},
                             {AGENT_CACHE_swInventoryType, 1},   {AGENT_CACHE_swInventoryValue, 1},
                             {AGENT_CACHE_hwInventoryStart, -1}, {AGENT_CACHE_hwInventoryType, 1},
                             {AGENT_CACHE_hwInventoryValue, 1}};
      // A new queue means a new agent, so the agent cache gets its first state and inventory
      // schedule too, and is written out before the commands cache.
      for (const auto &p : kNewAgent) setAgentCacheIntValue(p.id, p.value);
      writeAllToAgentCache();
      updateToCmdsCache(&commandQueue);
      CORE_MAX(TRACE_CORE, "qelAgentInitCommands - New Cache", VLG_PARM_END);
      break;
    }
    default:
      CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Error Cache Load/Create", VLG_PARM_END);
      return -1;
  }
  // A new queue arrives here in plug-in status, because initCmdCache has already moved it on from
  // New.
  switch (commandQueue.status) {
    case CMDS_STATUS_PLUGIN:
      setAgentCacheIntValue(AGENT_CACHE_agentState, 0);
      break;
    case CMDS_STATUS_NORMAL:
      startup = 1;
      // The ping needs no queue lock; a slow server must not hold up the queue's users.
      lock.release();
      qelAgentCheckConnCommand(nullptr, nullptr);
      setAgentCacheIntValue(AGENT_CACHE_agentState, 1);
      // Taken by hand, since QueueLock can't lock again after a release. Its destructor won't
      // unlock this one, so a return added between here and the end would leave the queue locked.
      if (lockMutex(commandQueue.lock) != 0) {
        CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Error getting lock", VLG_PARM_END);
        return 1;
      }
      break;
    default:
      CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Invalid Commands Status", VLG_PARM_END);
      return -1;
  }
  CORE_MAX(TRACE_CORE, "qelAgentInitCommands - Connection Probability=%f ", VLG_PARM_DOUBLE,
           static_cast<double>(commandQueue.connP), VLG_PARM_END);
  updateToCmdsCache(&commandQueue);
  // held() is false only on the normal-status path, where the lock was taken again by hand; on the
  // other path the destructor releases it.
  if (!lock.held() && unlockMutex(commandQueue.lock) != 0)
    CORE_ERR(TRACE_CORE, "qelAgentInitCommands - Error releasing lock", VLG_PARM_END);
  return 0;
}

// Lists the queued commands with their next run. The array is made with new[] and passes to the
// caller, who frees it with delete[]. With nothing queued the outputs are null and 0.
void getActiveCmdsSchedulingInfo(CmdSchedulingInfo **info, int *count) {
  if (info == nullptr || count == nullptr) return;
  AgentTime now = qelNow();
  int active = 0;
  for (const QueuedCommand &r : commandQueue.commands)
    if (r.Active != 0) active++;
  *info = nullptr;
  *count = 0;
  if (active == 0) return;
  auto *lines = new CmdSchedulingInfo[active];
  int kept = 0;
  for (QueuedCommand &r : commandQueue.commands) {
    if (r.Active == 0) continue;
    const CommandDefinition &d = defCommands[r.ID];
    // The policy gives the seconds from now to the next run: at 1000 a result of 60 is listed as
    // 1060. A negative result drops the command, so the count can be smaller than the array, even
    // 0 with an array to free.
    int64_t next = d.policy(&r, now);
    if (next < 0) continue;  // the schedule has ended
    // A non-zero CurrentPeriod is the one in force and goes before the regular Period.
    lines[kept++] = CmdSchedulingInfo{
        r.ID, d.name, 4, r.CurrentPeriod != 0 ? r.CurrentPeriod : r.Period, now + next, r.HistLastExec, r.HistLastTry};
  }
  *info = lines;
  *count = kept;
}

// Replaces the period of the two inventory scans in a list from getActiveCmdsSchedulingInfo with
// the value and unit kept in the agent cache. The other entries pass through unchanged, and a null
// list is accepted, as it comes when nothing is queued.
void refineInventorySchedulingInfo(CmdSchedulingInfo *info, int count) {
  if (info == nullptr) return;
  for (int i = 0; i < count; i++) {
    int valueId, typeId;
    if (info[i].id == CMD_INVENTORY_SCAN) {
      valueId = AGENT_CACHE_swInventoryValue;
      typeId = AGENT_CACHE_swInventoryType;
    } else if (info[i].id == CMD_FULL_HW_SCAN) {
      valueId = AGENT_CACHE_hwInventoryValue;
      typeId = AGENT_CACHE_hwInventoryType;
    } else {
      continue;
    }
    qel_int64 v = 0;
    // An unreadable value is traced and leaves the entry as it was; the loop goes on with the next
    // one.
    if (getAgentCacheIntValue(valueId, &v) != 0) {
      CORE_ERR(TRACE_CORE, "Could not read period value from cache.", VLG_PARM_END);
      continue;
    }
    info[i].periodValue = v;
    if (getAgentCacheIntValue(typeId, &v) != 0) {
      CORE_ERR(TRACE_CORE, "Could not read period unit from cache.", VLG_PARM_END);
      continue;
    }
    info[i].periodUnit = static_cast<int>(v);
  }
}

// Changes the table in memory, so the mask lasts until the process ends, and an unknown handler is
// ignored. initCmdCache looks at the initial mask and not at this one, so the call neither queues
// nor dequeues a command.
void setCmdStatusMask(CommandHandler handler, int mask) {
  int id = getCommandID(handler);
  if (id >= 0) defCommands[id].allowedMask = mask;
}
