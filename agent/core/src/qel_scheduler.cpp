// The scheduling pass. The queue lock is held for the whole pass except while a handler runs,
// so that command-line requests and the handlers themselves can use the queue meanwhile; the
// pass then goes on with the same record, whatever the handler changed in it.
#include "qel_scheduler.h"

#include <pthread.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "agent_comm.h"
#include "agent_signals.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_fileutil_misc.h"
#include "qel_inventory.h"
#include "qel_resetcmds.h"
#include "qel_server_params.h"
#include "qel_status.h"
#include "qel_taskmgr.h"

namespace {

// Decides which queued commands are due, runs them one after another and tells the commands thread
// how long to sleep. qelAgentCommandsFunction loops over scheduleCommands, which walks the queue
// and gives each active record to schedExecCommand; that asks the policy of the command for its
// due time, runs the handler through runCommand and lets applyResult store the outcome for the
// next computation. The shared state is commandQueue, with the times of this and the last pass and
// the connection flag, and passHoldsLock, which tells the end of the pass whether it may still
// save the queue.
constexpr long kProbabilityWindow = 86400;
// 48 hours, the ceiling for the doubling after a missing prerequisite.
constexpr int64_t kMaxPrerequisitePeriod = 172800;
// Six minutes. It is also the retry distance for a command without a period.
constexpr int64_t kMinRescaledPeriod = 360;
// Serves two places that belong together: a command due less than this many seconds ahead runs at
// once, and the thread does not sleep for less.
constexpr int kLookAhead = 2;
constexpr int kIdleWait = 10;
constexpr int kResetPause = 10;

// Replacement handlers by command ID; a null entry leaves the handler of the definition in use.
CommandHandler runners[defCommandsNum];
PingServiceFn pingService = nullptr;

// Whether the pass holds the queue lock; schedExecCommand may lose it on a failed retake.
bool passHoldsLock = false;

const char *nameOf(const QueuedCommand *r) { return defCommands[r->ID].name; }

long L(int64_t v) { return static_cast<long>(v); }

int defaultPing(int needed, int timeout) { return ctrlCommService(nullptr, 1, &needed, nullptr, timeout); }

bool readAgentState(qel_int64 *state) { return getAgentCacheIntValue(AGENT_CACHE_agentState, state) == 0; }

// 1 when the plug-in state no longer matches the command set of the status.
bool commandSetMismatch(int status) {
  qel_int64 state = -1;
  if (!readAgentState(&state)) return false;
  // State 0 belongs to the plug-in set and state 1 to the normal one. Any other state, and a cache
  // that cannot be read, counts as a match, so the set is not switched on doubtful data.
  return (state == 0 && status == CMDS_STATUS_NORMAL) || (state == 1 && status == CMDS_STATUS_PLUGIN);
}

// Moves a time of the record back with the clock; the history copy follows it.
void moveBack(const QueuedCommand &r, AgentTime &value, AgentTime *history, int64_t elapsed, const char *what) {
  // A time of 0 means that it is not set and has to stay so.
  if (value <= 0) return;
  AgentTime old = value;
  // elapsed is negative here: with -300, a time of 1000 becomes 700.
  value += elapsed;
  if (history != nullptr) *history = value;
  CORE_MAX(TRACE_SERVICES, "scheduleCommands - Command %d-%s %s time %lu moved backward of %ld seconds to %lu",
           VLG_PARM_INT, r.ID, VLG_PARM_STRING, nameOf(&r), VLG_PARM_STRING, what, VLG_PARM_LONG, L(old), VLG_PARM_LONG,
           L(-elapsed), VLG_PARM_LONG, L(value), VLG_PARM_END);
}

// The record's retry period after a failed connection: its base scaled by connP, taken only
// when it is at least 360 s, and never beyond Period.
void rescaleAfterConnectionFailure(QueuedCommand *r) {
  int64_t base = r->CurrentPeriod != 0 ? r->CurrentPeriod : r->Period;
  if (base == 0) return;
  int p = updatePeriod(static_cast<long>(base), &commandQueue.connP);
  // With a Period of 3600, a result of 600 is taken, 200 leaves CurrentPeriod as it was, and 5000
  // is cut to 3600 by the next line.
  if (p >= kMinRescaledPeriod) r->CurrentPeriod = p;
  if (r->Period != 0 && r->Period < r->CurrentPeriod) r->CurrentPeriod = r->Period;
}

// Sleeps the pause before a commands-file reset on the commands thread; false when a stop
// request ended it. Without a commands thread (tests) there is nothing to wait on.
bool pauseBeforeReset() {
  uint64_t start = 0;
  if (cmd_thread == nullptr || getCurrentCounterValue(&start) != 0) return true;
  for (;;) {
    uint64_t now = start;
    getCurrentCounterValue(&now);
    // Computed anew after every wake-up, so interruptions do not lengthen the pause: woken after 4
    // seconds, it sleeps for the other 6.
    int64_t left = kResetPause - static_cast<int64_t>(now - start);
    if (left <= 0) return true;
    int r = sleepQelThread(cmd_thread, static_cast<int>(left));
    if (r == 0) return true;
    // A sleep that fails does not hold up the reset.
    if (r < 0) return true;
    int status = QEL_THREAD_RUNNING;
    getQelThreadStatus(cmd_thread, &status);
    // The stop status is left set, so the thread loop can still find it after the pass.
    if (status == QEL_THREAD_STOP) return false;
    // An update only asks for a new wait, which the next pass computes anyway.
    if (status == QEL_THREAD_UPDATE) setQelThreadStatus(cmd_thread, QEL_THREAD_RUNNING);
  }
}

// Records the outcome in the fields that defSchedule reads: LastTry not 0 means a retry is
// pending, LastExec is the last success. Both get the start time of the pass, not the moment the
// handler ended. ret changes to 11 when the whole thread has to stop.
void applyResult(QueuedCommand *r, int result, int &ret) {
  const CommandDefinition &d = defCommands[r->ID];
  const AgentTime update = commandQueue.update;
  switch (result) {
    case 1:
    case 4:
      // Clearing LastTry and CurrentPeriod ends any retry phase and returns the command to its
      // regular period.
      r->LastTry = 0;
      r->LastExec = update;
      r->CurrentPeriod = 0;
      r->HistLastTry = 0;
      r->HistLastExec = update;
      // Asks the clock again, since the handler may have run beyond the end time.
      if (r->End != 0 && r->End < qelNow()) r->Active = 0;
      if (d.network != 0) {
        commandQueue.conn = 1;
        CORE_MAX(TRACE_START_STOP, "Set connection status to 1=CONNECTED after successfully executing network command",
                 VLG_PARM_END);
      }
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s executed ok", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
               nameOf(r), VLG_PARM_END);
      if (r->Active == 0)
        CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s dequeued", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
                 nameOf(r), VLG_PARM_END);
      return;
    case 2:
      r->LastTry = 0;
      r->LastExec = update;
      r->HistLastExec = update;
      // Unlike results 1 and 4, this takes the record out of the queue whatever its period.
      r->Active = 0;
      r->CurrentPeriod = 0;
      r->HistLastTry = 0;
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s executed & dequeued", VLG_PARM_INT, r->ID,
               VLG_PARM_STRING, nameOf(r), VLG_PARM_END);
      return;
    case 13: {
      r->LastTry = update;
      r->HistLastTry = update;
      // A period of 43200 grows to 86400, then to 172800, and stays there. Period is overwritten
      // as well, because defSchedule cuts a CurrentPeriod that exceeds it; a later success
      // therefore keeps the longer period.
      int64_t p = 2 * (r->CurrentPeriod != 0 ? r->CurrentPeriod : r->Period);
      if (p > kMaxPrerequisitePeriod) p = kMaxPrerequisitePeriod;
      r->Period = r->CurrentPeriod = p;
      CORE_MIN(TRACE_SERVICES,
               "schedExecCommand - Command %d-%s prerequisite missing, retry scheduled.\n Install required "
               "prerequisites (lsof most probably). Check the manual for details.",
               VLG_PARM_INT, r->ID, VLG_PARM_STRING, nameOf(r), VLG_PARM_END);
      return;
    }
    case 3:
      if (d.network != 0) {
        r->LastTry = update;
        r->HistLastTry = update;
        rescaleAfterConnectionFailure(r);
        // From here on runCommand turns away the other network commands without calling their
        // handlers, until something sets conn to 1 again.
        commandQueue.conn = 0;
        CORE_MIN(TRACE_SERVICES, "schedExecCommand - Command %d-%s could not connect, retry scheduled, disconnect",
                 VLG_PARM_INT, r->ID, VLG_PARM_STRING, nameOf(r), VLG_PARM_END);
        return;
      }
      // A command that does not use the network cannot blame the connection, so it is treated as
      // an ordinary failure and conn stays unchanged.
      [[fallthrough]];
    case 0:
    case 6:
    case 7:
    case 9:
    case 10:
    case 12:
      // CurrentPeriod is left alone, so the retry comes after the period already in force, or
      // after 360 seconds if there is none.
      r->LastTry = update;
      r->HistLastTry = update;
      CORE_MIN(TRACE_SERVICES, "schedExecCommand - Command %d-%s execution failed, retry scheduled", VLG_PARM_INT,
               r->ID, VLG_PARM_STRING, nameOf(r), VLG_PARM_END);
      return;
    // Result 11 and every number not listed above stop the thread. The 11 in ret makes
    // scheduleCommands end its walk and return 4.
    default:
      r->Active = 0;
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s %s queue stop", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
               nameOf(r), VLG_PARM_STRING, result == 11 ? "requests a" : "unknown error ->", VLG_PARM_END);
      ret = 11;
      return;
  }
}

// Runs the record's handler with the queue lock released and stores its CommandResult; false
// on a lock or task-release failure (passHoldsLock tells whether the lock is held again).
bool runCommand(QueuedCommand *r, int &result) {
  const CommandDefinition &d = defCommands[r->ID];
  // Returns true because the lock was not touched and the outcome can be stored like that of a
  // handler.
  if (d.network != 0 && commandQueue.conn == 0) {
    result = CMD_RESULT_NO_CONNECTION;
    return true;
  }
  // The request and the argument are copied while the lock is held, since others may change the
  // record as soon as it is released.
  CommandRequest request{d.handler, r->Start, r->End, r->Period};
  char arg[kCommandArgSize];
  std::memcpy(arg, r->arg, sizeof arg);
  arg[sizeof arg - 1] = '\0';
  // On failure passHoldsLock stays true, so the end of the pass still saves the queue and tries to
  // unlock it.
  if (unlockMutex(commandQueue.lock) != 0) {
    CORE_ERR(TRACE_SERVICES, "schedExecCommand - Error releasing lock", VLG_PARM_END);
    return false;
  }
  passHoldsLock = false;
  // The task is acquired after the queue lock is released; a blocking request may wait up to its
  // limit of 3600, and the queue stays usable meanwhile.
  if (acquire_lock(d.task, d.nonBlocking) != 0) {
    CORE_ERR(TRACE_SERVICES,
             "schedExecCommand - the lock on the task cannot be acquired...exiting from command execution ",
             VLG_PARM_END);
    result = CMD_RESULT_NOT_OBTAINED;
  } else {
    CommandHandler run = runners[r->ID] != nullptr ? runners[r->ID] : d.handler;
    result = run(&request, arg);
    if (release_lock(d.task) != 0) {
      CORE_ERR(TRACE_SERVICES, "schedExecCommand - Error releasing task lock", VLG_PARM_END);
      // Tries to get the queue back even though the command counts as broken, so that the pass can
      // still save its state.
      passHoldsLock = lockMutex(commandQueue.lock) == 0;
      return false;
    }
  }
  restoreCMDstatus(d.handler);
  // When this fails passHoldsLock remains false, and scheduleCommands neither saves nor unlocks
  // the queue.
  if (lockMutex(commandQueue.lock) != 0) {
    CORE_ERR(TRACE_SERVICES, "schedExecCommand - Error getting lock", VLG_PARM_END);
    return false;
  }
  passHoldsLock = true;
  return true;
}

}  // namespace

// An ID out of range is ignored, and a null runner brings back the handler of the definition.
void schedulerSetCommandRunner(int commandId, CommandHandler runner) {
  if (commandId >= 0 && commandId < defCommandsNum) runners[commandId] = runner;
}

void schedulerSetPingService(PingServiceFn service) { pingService = service; }

// Gives the seconds from t to the next run, 0 when it is due at t, and a negative number when
// nothing more is to come. It is called twice for a record in one pass, and it may lower
// CurrentPeriod to Period as a side effect.
int64_t defSchedule(QueuedCommand *r, AgentTime t) {
  EventSchedule e{r->Start, r->End, r->Period};
  if (r->LastTry != 0) {
    e.end = 0;  // retries continue past the end
    // No special retry period: a failure at 1000 with a Period of 600 is tried again at 1600, and
    // at 1360 when the Period is 0.
    if (r->CurrentPeriod == 0) {
      e.start = r->LastTry + (r->Period != 0 ? r->Period : kMinRescaledPeriod);
    } else if (r->CurrentPeriod > r->Period) {
      r->CurrentPeriod = r->Period;
      e.start = r->LastTry + (r->Period != 0 ? r->Period : kMinRescaledPeriod);
    } else {
      e.period = r->CurrentPeriod;
      // Here the retry period is at most the regular one, for instance after
      // rescaleAfterConnectionFailure: a failure at 1000 with 600 starts again at 1600, even if
      // Period is 3600.
      e.start = r->LastTry + r->CurrentPeriod;
    }
  } else {
    if (r->CurrentPeriod > 0 && r->CurrentPeriod <= r->Period)
      e.period = r->CurrentPeriod;
    else if (r->CurrentPeriod > r->Period)
      r->CurrentPeriod = r->Period;
    if (r->LastExec != 0) {
      // Without a period there is no second occurrence, so a success finishes the command for
      // good.
      if (e.period == 0) {
        CORE_MAX(TRACE_SERVICES, "defSchedule - One shot command already executed -> dequeue", VLG_PARM_END);
        return -1;
      }
      // Counted from the last success, not from the original start: one at 5000 with a period of
      // 3600 puts the next at 8600.
      e.start = r->LastExec + e.period;
    }
  }
  int64_t w = giveSecondsToEventAtTime(&e, t);
  CORE_MAX(TRACE_SERVICES, "defSchedule - At t=%lu periodical: start=%lu, period %lu, end=%lu -> wait %ld",
           VLG_PARM_LONG, L(t), VLG_PARM_LONG, L(e.start), VLG_PARM_LONG, L(e.period), VLG_PARM_LONG, L(e.end),
           VLG_PARM_LONG, L(w), VLG_PARM_END);
  return w;
}

int64_t contSchedule(QueuedCommand *r, AgentTime t) { return defSchedule(r, t); }

// Follows the calendar rate in the agent cache instead of a fixed period, and reads it on every
// call, so a changed rate takes effect in the next computation. Every command other than
// CMD_INVENTORY_SCAN uses the hardware values.
int64_t invScanSchedule(QueuedCommand *r, AgentTime t) {
  const bool sw = r->ID == CMD_INVENTORY_SCAN;
  struct Source {
    int id;
    const char *error;
  } const type = sw ? Source{AGENT_CACHE_swInventoryType, "invScanSchedule - get SW_INVENTORY_TYPE_ID error."}
                    : Source{AGENT_CACHE_hwInventoryType, "invScanSchedule - get HW_INVENTORY_TYPE_ID error."},
          value = sw ? Source{AGENT_CACHE_swInventoryValue, "invScanSchedule - get SW_INVENTORY_VALUE_ID error."}
                     : Source{AGENT_CACHE_hwInventoryValue, "invScanSchedule - get HW_INVENTORY_VALUE_ID error."};
  qel_int64 typeValue = 0, rateValue = 0;
  if (getAgentCacheIntValue(type.id, &typeValue) != 0) {
    CORE_ERR(TRACE_SERVICES, type.error, VLG_PARM_END);
    return -1;
  }
  if (getAgentCacheIntValue(value.id, &rateValue) != 0) {
    CORE_ERR(TRACE_SERVICES, value.error, VLG_PARM_END);
    return -1;
  }
  EventRate rate{static_cast<int32_t>(typeValue), static_cast<int32_t>(rateValue)};
  EventSchedule e{r->Start, r->End, r->Period};
  int64_t w;
  if (r->LastExec == t || r->LastTry == t) {
    // It ran or failed in this very second: the occurrence it served is not due again.
    w = giveSecondsToDateEventAtTime(&e, &rate, t + 1);
    // Makes the wait relative to t again: for an event at 87400 and t = 1000, asking from 1001
    // gives 86399, and the result is 86400. A negative answer is passed through as the end of the
    // schedule.
    if (w >= 0) w += 1;
  } else {
    w = giveSecondsToDateEventAtTime(&e, &rate, t);
  }
  // Keeps the period left in e by the date computation, because the retry code and the request
  // given to the handler read it from the record.
  r->Period = e.period;
  CORE_MAX(TRACE_SERVICES,
           "invScanSchedule - At t=%lu periodical: start=%lu, date periodical={type=%d,value=%d}, end=%lu -> wait %ld",
           VLG_PARM_LONG, L(t), VLG_PARM_LONG, L(r->Start), VLG_PARM_INT, rate.type, VLG_PARM_INT, rate.value,
           VLG_PARM_LONG, L(r->End), VLG_PARM_LONG, L(w), VLG_PARM_END);
  return w;
}

// Returns 0 when the handler may run and 1 when it may not. A timeout is no different from another
// failure to the caller, which in both cases stores CMD_RESULT_NOT_OBTAINED.
int acquire_lock(int task, int nonBlocking) {
  if (task == TASK_NONE) return 0;
  if (nonBlocking != 0) return try_acquire_task_permissions(task) == 0 ? 0 : 1;
  int r = acquire_task_permissions(task, 3600);
  if (r == TASKMGR_TIMEOUT) {
    CORE_MAX(TRACE_SERVICES, "Acquire lock exited due to timeout expiration", VLG_PARM_END);
    return 1;
  }
  if (r != 0) {
    CORE_MAX(TRACE_SERVICES, "Acquire lock failed", VLG_PARM_END);
    return 1;
  }
  return 0;
}

int release_lock(int task) {
  if (task == TASK_NONE) return 0;
  return release_task_permissions(task) != 0 ? 1 : 0;
}

// Takes the queue lock itself, so scheduleCommands calls it after its own unlock.
int isThereCriticalSchedulerProblem(void) {
  // Without the lock nothing can be said about the queue, and a reset is not started on a guess.
  if (lockMutex(commandQueue.lock) != 0) return 0;
  auto queued = [](CommandHandler h) {
    int id = getCommandID(h);
    return id >= 0 && commandQueue.commands[id].Active != 0;
  };
  int problem = !queued(qelAgentCheckConnCommand);
  // The plug-in set is not expected to contain these three, so they count only in the normal
  // status.
  if (commandQueue.status == CMDS_STATUS_NORMAL &&
      (!queued(qelAgentDownloadParametersCommand) || !queued(qelSystemConfigurationUpdateCommand) ||
       !queued(qelAgentUploadDataCommand)))
    problem = 1;
  unlockMutex(commandQueue.lock);
  return problem;
}

// Returns 0 to go on, 11 to stop the thread and -1 after a lock failure. wait gets the seconds to
// the next run or a negative number; after -1 it keeps what the caller put there.
int schedExecCommand(QueuedCommand *r, int64_t *wait) {
  // Local copies keep the times of this pass fixed while runCommand has the queue unlocked.
  const AgentTime update = commandQueue.update, lastUpdate = commandQueue.lastUpdate;
  const int64_t elapsed = update - lastUpdate;
  const CommandDefinition &d = defCommands[r->ID];
  int ret = 0;
  CORE_MAX(TRACE_SERVICES,
           "schedExecCommand - Command %d-%s -> Default Schedule: start=%lu, default_period=%lu, end=%lu", VLG_PARM_INT,
           r->ID, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(r->Start), VLG_PARM_LONG, L(r->Period), VLG_PARM_LONG,
           L(r->End), VLG_PARM_END);
  CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s -> Exec Stat: last=%lu, try=%lu, current_period=%lu",
           VLG_PARM_INT, r->ID, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(r->LastExec), VLG_PARM_LONG, L(r->LastTry),
           VLG_PARM_LONG, L(r->CurrentPeriod), VLG_PARM_END);
  bool run = false;
  // An update whose end has passed is dropped without a last run, whereas other commands that
  // never ran get one below.
  if (r->ID == CMD_SELF_UPDATE && r->End != 0 && r->End < qelNow()) {
    r->Active = 0;
    r->End = 0;
    CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s scheduling ended for reached end time", VLG_PARM_INT,
             r->ID, VLG_PARM_STRING, d.name, VLG_PARM_END);
  } else {
    // Measured from the last pass, not from now, so that an event that fell between two passes is
    // still seen.
    int64_t due = d.policy(r, lastUpdate);
    if (due > 0 && due < elapsed && commandQueue.on == 0) {
      // First pass after a restart, the run fell into the downtime: retry it as late after this
      // pass as it was planned after the last pass before the stop.
      CORE_MAX(
          TRACE_SERVICES,
          "schedExecCommand - Command %d-%s was scheduled to run %ld sec after agent shutdown (%lu) -> rescheduling",
          VLG_PARM_INT, r->ID, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(due), VLG_PARM_LONG, L(lastUpdate),
          VLG_PARM_END);
      // Chosen so that the retry lands at update + due: with update 10000, a period of 3600 and
      // due 100, LastTry becomes 6500 and the next run 10100.
      r->LastTry = update - (r->CurrentPeriod != 0 ? r->CurrentPeriod : r->Period) + due;
    } else if (due > 0 && due < elapsed + kLookAhead) {
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s is scheduled to run in %ld seconds -> exec now",
               VLG_PARM_INT, r->ID, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(due - elapsed), VLG_PARM_END);
      run = true;
    } else if (due > 0) {
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s is scheduled to run in %ld seconds -> wait ",
               VLG_PARM_INT, r->ID, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(due - elapsed), VLG_PARM_END);
    } else if (r->LastExec == 0) {
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s scheduling ended but never executed -> exec now",
               VLG_PARM_INT, r->ID, VLG_PARM_STRING, d.name, VLG_PARM_END);
      // A command gets at least one attempt, even if its start and end both lie in the past.
      run = true;
    } else if (due < 0) {
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s scheduling ended", VLG_PARM_INT, r->ID,
               VLG_PARM_STRING, d.name, VLG_PARM_END);
      r->Active = 0;
    } else {
      CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s was to run at last update %lu", VLG_PARM_INT, r->ID,
               VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(lastUpdate), VLG_PARM_END);
      // A due time of 0 for a command that has run before is entered as a failed try at the last
      // pass, which makes the policy call below set the next attempt one period after it.
      r->LastTry = lastUpdate;
    }
  }
  if (run) {
    int result = 0;
    if (!runCommand(r, result)) return -1;
    applyResult(r, result, ret);
  }
  // Asked again from now, with the fields that the run or the branches above have changed.
  int64_t w = d.policy(r, update);
  // A negative wait alone does not remove a command that has never succeeded; it stays active and
  // is tried again in the next pass.
  if ((w < 0 && r->LastExec != 0) || r->Active == 0) {
    r->Active = 0;
    CORE_MAX(TRACE_SERVICES, "schedExecCommand - Command %d-%s scheduling ended", VLG_PARM_INT, r->ID, VLG_PARM_STRING,
             d.name, VLG_PARM_END);
    w = -1;
  }
  if (wait != nullptr) *wait = w;
  return ret;
}

// One pass over the queue: correct the times after a clock change, switch the command set if
// needed, run what is due, save, check the mandatory commands and compute the sleep. Returns 0
// normally, 4 to end the thread and -1 on an error. Each of these paths sets wait when the pointer
// is given.
int scheduleCommands(int *wait) {
  CommandQueue &q = commandQueue;
  if (lockMutex(q.lock) != 0) {
    setAgentErrors(ERR_SCHEDULER_ERROR);
    CORE_ERR(TRACE_SERVICES, "scheduleCommands - Error getting lock", VLG_PARM_END);
    if (wait != nullptr) *wait = kIdleWait;
    return -1;
  }
  passHoldsLock = true;
  q.update = qelNow();
  int64_t elapsed = q.update - q.lastUpdate;
  CORE_MAX(TRACE_SERVICES, "scheduleCommands - Time: now = %lu, previous = %lu", VLG_PARM_LONG, L(q.update),
           VLG_PARM_LONG, L(q.lastUpdate), VLG_PARM_END);
  if (elapsed < 0) {
    CORE_MAX(TRACE_SERVICES, "scheduleCommands - Clock has been turned back by at least %ld sec", VLG_PARM_LONG,
             L(-elapsed), VLG_PARM_END);
    q.lastUpdate = q.update;
    // Inactive records are moved too. Shifting all the times by the same amount keeps their
    // distances: with the last pass at 5000 and now 4400, a start at 4800 becomes 4200.
    for (QueuedCommand &r : q.commands) {
      moveBack(r, r.Start, nullptr, elapsed, "start");
      moveBack(r, r.End, nullptr, elapsed, "end");
      moveBack(r, r.LastExec, &r.HistLastExec, elapsed, "last execution");
      moveBack(r, r.LastTry, &r.HistLastTry, elapsed, "last try");
    }
    elapsed = 0;
  }
  // Time during which the agent was off says nothing about the network and is left out of the
  // probability.
  if (q.on == 1) {
    QelProbability seen = q.conn != 0 ? 1 : 0;
    q.connP = updateProbability(&q.connP, kProbabilityWindow, static_cast<long>(elapsed), &seen);
  }
  CORE_MAX(TRACE_SERVICES, "scheduleCommands - Update Time=%ld, Last Update Time=%ld (timeFromLastWakeUp=%ld)",
           VLG_PARM_LONG, L(q.update), VLG_PARM_LONG, L(q.lastUpdate), VLG_PARM_LONG, L(elapsed), VLG_PARM_END);
  CORE_MAX(TRACE_SERVICES, "scheduleCommands - In previous period agent was %s and %s (connect prob=%f)",
           VLG_PARM_STRING, q.on == 1 ? "ON" : "OFF", VLG_PARM_STRING, q.conn != 0 ? "CONNECTED" : "DISCONNECTED",
           VLG_PARM_DOUBLE, static_cast<double>(q.connP), VLG_PARM_END);
  if (commandSetMismatch(q.status)) {
    q.status = q.status == CMDS_STATUS_NORMAL ? CMDS_STATUS_PLUGIN : CMDS_STATUS_NORMAL;
    initCmdCache(&q);
  }

  int64_t minWait = -1;
  int result = 0;
  for (int id = 0; id < defCommandsNum; id++) {
    QueuedCommand &r = q.commands[id];
    const CommandDefinition &d = defCommands[id];
    // The mask holds the command sets a command belongs to; a record outside the current set stays
    // in the queue untouched.
    if ((d.allowedMask & q.status) == 0 || r.Active == 0) {
      CORE_MAX(TRACE_SERVICES, "scheduleCommands - active is %d Status and Mask is %d Status %d", VLG_PARM_INT,
               r.Active, VLG_PARM_INT, d.allowedMask, VLG_PARM_INT, q.status, VLG_PARM_END);
      continue;
    }
    int64_t w = -1;
    int rc = schedExecCommand(&r, &w);
    if (rc == 11) {
      CORE_MAX(TRACE_SERVICES, "scheduleCommands -  Command %d-%s -> asked to stop all commands thread", VLG_PARM_INT,
               id, VLG_PARM_STRING, d.name, VLG_PARM_END);
      result = 4;
      break;
    }
    if (rc == -1) {
      CORE_ERR(TRACE_SERVICES,
               "scheduleCommands -  During execution of command %d-%s a acheduling error occured -> commands thread "
               "must be stopped",
               VLG_PARM_INT, id, VLG_PARM_STRING, d.name, VLG_PARM_END);
      result = -1;
      break;
    }
    // Negative waits mean no further run and must not win the comparison; -1 in minWait stands for
    // none found yet.
    if (w >= 0 && (minWait == -1 || w < minWait)) minWait = w;
    CORE_MAX(TRACE_SERVICES, "scheduleCommands -  Command %d-%s -> %ld sec to next execution (min so far %ld)",
             VLG_PARM_INT, id, VLG_PARM_STRING, d.name, VLG_PARM_LONG, L(w), VLG_PARM_LONG, L(minWait), VLG_PARM_END);
    // A handler may have changed the agent state, and the remaining records would then be judged
    // by the wrong set.
    if (commandSetMismatch(q.status)) {
      minWait = 0;  // the next pass switches the command set at once
      break;
    }
  }

  // Without the lock the queue belongs to others, so neither the times nor the cache may be
  // written.
  if (passHoldsLock) {
    q.on = 1;
    // The start of the pass, not its end, so that events falling into the time the handlers took
    // are found by the next pass.
    q.lastUpdate = q.update;
    updateToCmdsCache(&q);
    passHoldsLock = false;
    if (unlockMutex(q.lock) != 0) {
      CORE_ERR(TRACE_SERVICES, "scheduleCommands - Error releasing lock", VLG_PARM_END);
      result = -1;
    }
  }

  if (isThereCriticalSchedulerProblem()) {
    CORE_ERR(TRACE_SERVICES, "Error - found critical commands not being scheduled! Resetting agent command file.",
             VLG_PARM_END);
    // A stop request during the pause cancels the reset, so the thread can end without rebuilding
    // the queue.
    if (pauseBeforeReset()) executeResetCmdsCommand();
  } else {
    CORE_MIN(TRACE_SERVICES, "All the mandatory commands are properly scheduled.", VLG_PARM_END);
  }

  int64_t real;
  if (minWait == -1) {
    CORE_MAX(TRACE_SERVICES,
             "scheduleCommands - Command schedule/exec timeFromLastWakeUp=%ld seconds, Scheduled wait INFINITE",
             VLG_PARM_LONG, L(elapsed), VLG_PARM_END);
    CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Scheduled wait INFINITE changed to 10 seconds wait.",
             VLG_PARM_END);
    real = kIdleWait;
  } else {
    // The time the pass itself took is already gone; never less than the look-ahead, so that a
    // command due now is not run twice in its second.
    int64_t took = qelNow() - q.update;
    // With 60 seconds to go and 15 spent in handlers the sleep is 45; with 59 spent, 1 would
    // remain and is raised to 2.
    real = minWait - took;
    if (real < kLookAhead) real = kLookAhead;
    CORE_MAX(TRACE_SERVICES,
             "scheduleCommands - Command schedule/exec timeFromLastWakeUp=%ld seconds, Scheduled wait t=%ld -> "
             "%ld-%ld=%ld; %ld%s%d -> Real wait t=%ld",
             VLG_PARM_LONG, L(elapsed), VLG_PARM_LONG, L(minWait), VLG_PARM_LONG, L(minWait), VLG_PARM_LONG, L(took),
             VLG_PARM_LONG, L(minWait - took), VLG_PARM_LONG, L(minWait - took), VLG_PARM_STRING,
             minWait - took < kLookAhead ? "<" : ">=", VLG_PARM_INT, kLookAhead, VLG_PARM_LONG, L(real), VLG_PARM_END);
  }
  if (real > INT_MAX) real = INT_MAX;
  if (wait != nullptr) *wait = static_cast<int>(real);
  if (result == -1) {
    setAgentErrors(ERR_SCHEDULER_ERROR);
    return -1;
  }
  // Clears the error of an earlier pass as soon as one gets through, also when the result is a
  // requested stop.
  unsetAgentErrors(ERR_SCHEDULER_ERROR);
  return result;
}

// Reports success whatever the ping gave, so that the check keeps its regular period; the finding
// itself goes into commandQueue.conn, which decides whether network commands may run.
int qelAgentCheckConnCommand(CommandRequest *, const char *) {
  CORE_MAX(TRACE_SERVICES, "qelAgentCheckConnCommand, cached connection is %d, isStartUp?: %d", VLG_PARM_INT,
           commandQueue.conn.load(), VLG_PARM_INT, startup.load(), VLG_PARM_END);
  int timeout = cachedServiceTimeout();
  // A real ping is demanded while the connection is down and on the first call after the start,
  // even if the cached flag says it is up.
  int needed = (commandQueue.conn == 0 || startup != 0) ? 1 : 0;
  if (needed == 1) startup = 0;
  int r = (pingService != nullptr ? pingService : defaultPing)(needed, timeout);
  switch (r) {
    case 0:
    case 5:
    case 8:
      commandQueue.conn = 1;
      CORE_MAX(TRACE_SERVICES, "Ping succeed, Network connection is now UP", VLG_PARM_END);
      break;
    // The ping was left out as not needed, so the connection is taken as still up.
    case 16:
      commandQueue.conn = 1;
      CORE_MAX(TRACE_SERVICES, "Ping not performed - it is not needed, no further action to be done", VLG_PARM_END);
      break;
    case 1:
      commandQueue.conn = 0;
      CORE_MIN(TRACE_SERVICES, "Ping failed because of connection problem. Network connection is still assumed DOWN",
               VLG_PARM_END);
      break;
    default:
      commandQueue.conn = 0;
      CORE_MIN(TRACE_SERVICES,
               "Ping failed because of other problems than connection. Network connection is still assumed DOWN",
               VLG_PARM_END);
      break;
  }
  return CMD_RESULT_EXECUTED;
}

// Lets other code report a working connection without waiting for the next ping. It gives up after
// about two seconds without the lock; the flag then stays down until a later call, ping or network
// command raises it.
void setConnectionUp(void) {
  if (commandQueue.conn == 1 || commandQueue.lock == nullptr) return;
  timespec deadline;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not intercept pthread_mutex_clocklock and would then see the unlock
  // below as one of a mutex never locked; its build waits on the wall clock instead.
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return;
  deadline.tv_sec += 2;
  if (pthread_mutex_timedlock(commandQueue.lock, &deadline) != 0) return;
#else
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return;
  // The monotonic clock keeps a change of the system time from stretching or cutting the two
  // seconds.
  deadline.tv_sec += 2;
  if (pthread_mutex_clocklock(commandQueue.lock, CLOCK_MONOTONIC, &deadline) != 0) return;
#endif
  commandQueue.conn = 1;
  CORE_MAX(TRACE_SERVICES, "Network connection is now UP", VLG_PARM_END);
  if (unlockMutex(commandQueue.lock) != 0)
    CORE_ERR(TRACE_SERVICES, "setConnectionUp - Error releasing lock", VLG_PARM_END);
}

// Runs a pass first and sleeps afterwards, so commands already due do not wait. Result 4 or a stop
// status ends the loop; a pass that returned -1 is simply followed by another one after the sleep.
// The return value is -1 in both cases.
int qelAgentCommandsFunction(void) {
  CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Thread start", VLG_PARM_END);
  // Each agent its own sequence, so that the random spreads drawn later (the self-update check)
  // differ between agents whose threads start in the same second.
  std::srand(qelRandSeed());
  int wait = kIdleWait;
  int result = scheduleCommands(&wait);
  while (result != 4) {
    CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Sleeping for %d seconds", VLG_PARM_INT, wait, VLG_PARM_END);
    int slept = sleepQelThread(cmd_thread, wait);
    if (slept == 0) {
      CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Sleep timeout", VLG_PARM_END);
    } else if (slept < 0) {
      CORE_ERR(TRACE_SERVICES, "qelAgentCommandsFunction - Sleep error", VLG_PARM_END);
    } else {
      int status = -1;
      getQelThreadStatus(cmd_thread, &status);
      switch (status) {
        case QEL_THREAD_UPDATE:
          CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Update", VLG_PARM_END);
          // The update has been taken up; setting the status back lets the next sleep run its
          // time, and the pass below works out a new wait.
          setQelThreadStatus(cmd_thread, QEL_THREAD_RUNNING);
          break;
        case QEL_THREAD_STOP:
          CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Asked to stop", VLG_PARM_END);
          return -1;
        case QEL_THREAD_RUNNING:
          CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Warning woke up in normal state", VLG_PARM_END);
          break;
        default:
          CORE_MAX(TRACE_SERVICES, "qelAgentCommandsFunction - Warning woke up in unnormal state", VLG_PARM_END);
          break;
      }
    }
    result = scheduleCommands(&wait);
  }
  CORE_MAX(TRACE_SERVICES, "Schedule thread stop was requested -> commands thread will be stopped", VLG_PARM_END);
  return -1;
}

void *qelAgentCommandsThreadRun(void *) {
  qelAgentCommandsFunction();
  return nullptr;
}

// The inventory thread is stopped first, before the queue lock is deleted. Setting both pointers
// to null makes a second call skip these steps, and setConnectionUp returns early once the lock is
// gone.
int qelAgentCleanCommands(void) {
  if (inv_thread != nullptr) {
    stopQelThread(inv_thread);
    cleanQelThread(inv_thread);
    inv_thread = nullptr;
  }
  if (commandQueue.lock != nullptr) {
    // Has to come before the lock is deleted. Without a lock the queue is written directly in the
    // other branch.
    dumpToCmdsCache();
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
  } else {
    updateToCmdsCache(&commandQueue);
  }
  CORE_MAX(TRACE_SERVICES, "qelAgentCleanCommands - queue saved, lock deleted", VLG_PARM_END);
  return 0;
}
