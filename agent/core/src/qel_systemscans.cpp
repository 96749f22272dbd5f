// System, use and dependency scan commands.
#include "qel_systemscans.h"

#include <algorithm>
#include <string>

#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_catalog.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_params.h"
#include "qel_scan.h"
#include "qel_time.h"

namespace {
// The returned temporary lives until the end of the caller's full expression, so its c_str() may
// be passed to a trace call.
std::string keyOf(int id) {
  char key[kAgentCacheKeySize] = "";
  getAgentPropertiesKeyName(id, key);
  return key;
}
int readCache(const char *function, int id, qel_int64 *out, int comp = TRACE_SYSTEM) {
  return readCacheTraced(function, id, out, comp);
}
// Returns 1 on success like readCache, whereas setAgentCacheIntValue itself returns 0 on success
// and must be tested the other way round.
int writeCache(const char *function, int id, qel_int64 value, int comp = TRACE_SYSTEM) {
  if (setAgentCacheIntValue(id, value) == 0) return 1;
  CORE_ERR(comp, "%s: Could not write %s to cache.", VLG_PARM_STRING, function, VLG_PARM_STRING, keyOf(id).c_str(),
           VLG_PARM_END);
  return 0;
}
// Passes on pushCommand's result, so 0 means queued, the reverse of readCache and writeCache. A
// period of 0 makes a one-time entry.
int queueCommand(CommandHandler handler, AgentTime start, int64_t period) {
  CommandRequest r{handler, start, 0, period};
  return pushCommand(&r, 0);
}
// Both go together: a report left alone in the queue would start the snapshot itself when state 2
// is missing.
void removeUseCommands() {
  dequeueCommand(qelSystemUseSnapshotCommand, nullptr);
  dequeueCommand(qelSystemUseReportCommand, nullptr);
}
// 1 when the configuration version is set, 2 when it is 0 (the scan is switched off), 0 on a failure.
int dependencyConfigVersion(const char *function) {
  qel_int64 version = 0;
  if (!readCache(function, AGENT_CACHE_dependencyScanConfigVersion, &version)) return 0;
  if (version != 0) return 1;
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanEnabled, 0);
  return 2;
}
// The CommandResult of a scan run: 1 for a non-zero runBEXtask result, else 0, each traced.
int scanResult(const char *function, int rc, int comp, const char *okText, const char *failText) {
  if (function != nullptr)
    CORE_MIN(TRACE_SYSTEM, "%s rc=%d", VLG_PARM_STRING, function, VLG_PARM_INT, rc, VLG_PARM_END);
  // runBEXtask signals success with a non-zero value, invokeBEXscanner with 0, so the two cannot
  // be exchanged without turning the test.
  if (rc != 0) {
    CORE_MIN(comp, okText, VLG_PARM_END);
    return CMD_RESULT_EXECUTED;
  }
  CORE_ERR(comp, failText, VLG_PARM_END);
  return CMD_RESULT_FAILED;
}
}  // namespace

int qelSystemConfigurationUpdateCommand(CommandRequest *, const char *) {
  // Nothing is queued here while mobility is pending; the full hardware scan, by contrast,
  // replaces its own queue entry.
  if (mobility_pending) {
    CORE_MIN(TRACE_SYSTEM,
             "Mobility: the scheduled hardware scan is not executed; it will run when mobility is finished.",
             VLG_PARM_END);
    return 4;
  }
  return scanResult(nullptr, runBEXtask(0, 0), TRACE_INVENTORY, "The hardware scan was successful.",
                    "The hardware scan has failed.");
}

int qelSystemFullHWScanCommand(CommandRequest *, const char *) {
  if (mobility_pending) {
    CORE_MIN(TRACE_SYSTEM,
             "Mobility: Full HW scan can not be executed since migration is in progress. Rescheduling in 5 minutes.",
             VLG_PARM_END);
    // Removes the present entry before the postponed one is pushed, so the handler is not queued
    // twice.
    dequeueCommand(qelSystemFullHWScanCommand, nullptr);
    const AgentTime start = qelNow() + 300;
    // pushCommand, not pushCLICommand: the backup of a command-line run would hold the record
    // just dequeued and put it back after this run, so the command would leave the queue.
    if (queueCommand(qelSystemFullHWScanCommand, start, 0) == 0) {
      CORE_MIN(TRACE_SYSTEM, "Mobility: Command hw scan inventory successfully rescheduled.", VLG_PARM_END);
      // applyCalendar reads this key as the old start, so the next parameter pass compares the
      // server's date with the postponed time.
      setAgentCacheIntValue(AGENT_CACHE_hwInventoryStart, start);
    } else {
      CORE_ERR(TRACE_SYSTEM, "Mobility: ERROR - Command hw scan inventory not rescheduled", VLG_PARM_END);
    }
    return 4;
  }
  return scanResult(__func__, runBEXtask(1, 1), TRACE_INVENTORY, "The full hardware scan was successful.",
                    "The full hardware scan has failed.");
}

// Performs the setup and records it in useScanPerformed, the state shared by the use commands: 0
// is no setup, 1 setup done, 2 snapshot taken. Returns 0 on success, -1 for a cache failure or
// version 0, otherwise the scanner's code.
int useSetupExecute(void) {
  qel_int64 version = 0;
  if (!readCache(__func__, AGENT_CACHE_useSignaturesVersion, &version)) return -1;
  if (version == 0) {
    CORE_ERR(TRACE_SYSTEM, "useSetupExecute: useSignaturesVersion = 0", VLG_PARM_END);
    return -1;
  }
  const int rc = invokeBEXscanner(4);
  if (rc != 0) {
    CORE_ERR(TRACE_SYSTEM, "Error: use setup has failed with rc = %d ", VLG_PARM_INT, rc, VLG_PARM_END);
    // Both values fall back to 0. With 7 received and 0 cached, the next processUseScanProperties
    // sees a new version and runs the setup again.
    writeCache(__func__, AGENT_CACHE_useScanPerformed, 0);
    writeCache(__func__, AGENT_CACHE_useSignaturesVersion, 0);
    writeAllToAgentCache();
    return rc;
  }
  if (setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 1) != 0) {
    CORE_ERR(TRACE_SYSTEM, "useSetupExecute: Could not write USE_SCAN_PERFORMED to cache.", VLG_PARM_END);
    return -1;
  }
  CORE_MIN(TRACE_SYSTEM, "useSetupExecute: The use setup was successful.", VLG_PARM_END);
  writeAllToAgentCache();
  return 0;
}

// Takes a snapshot, after a setup if none is recorded. If the setup is still missing afterwards,
// the command leaves the queue; a failed snapshot keeps the state, so a later run need not repeat
// the setup.
int qelSystemUseSnapshotCommand(CommandRequest *, const char *) {
  qel_int64 performed = 0;
  if (!readCache(__func__, AGENT_CACHE_useScanPerformed, &performed)) return CMD_RESULT_FAILED;
  if (performed == 0) {
    // The result is not needed: the state read back below is 1 after a successful setup and still
    // 0 after a failed one.
    useSetupExecute();
    if (!readCache(__func__, AGENT_CACHE_useScanPerformed, &performed)) return CMD_RESULT_EXECUTED_DEQUEUE;
    if (performed == 0) {
      CORE_MIN(TRACE_SYSTEM, "%s=%d Snapshot is not allowed", VLG_PARM_STRING, "useScanPerformed", VLG_PARM_INT,
               static_cast<int>(performed), VLG_PARM_END);
      return CMD_RESULT_EXECUTED_DEQUEUE;
    }
  }
  const int rc = runBEXtask(5, 0);
  CORE_MIN(TRACE_SYSTEM, "qelSystemUseSnapshotCommand rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
  if (rc != 0) {
    setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 2);
    writeAllToAgentCache();
    CORE_MIN(TRACE_SYSTEM, "The snapshot in usescanner was successful.", VLG_PARM_END);
    return CMD_RESULT_EXECUTED;
  }
  CORE_ERR(TRACE_SYSTEM, "The snapshot in usescanner has failed.", VLG_PARM_END);
  return CMD_RESULT_FAILED;
}

// Needs state 2 and makes up missing steps itself: from 0, the snapshot command does the setup (1)
// and the snapshot (2), then the report follows in the same call. The state stays 2, so later
// reports start directly.
int qelSystemUseReportCommand(CommandRequest *, const char *) {
  qel_int64 performed = 0;
  if (!readCache(__func__, AGENT_CACHE_useScanPerformed, &performed)) return CMD_RESULT_FAILED;
  if (performed != 2) {
    qelSystemUseSnapshotCommand(nullptr, nullptr);
    if (!readCache(__func__, AGENT_CACHE_useScanPerformed, &performed)) return CMD_RESULT_EXECUTED_DEQUEUE;
    if (performed != 2) {
      CORE_MIN(TRACE_SYSTEM, "%s=%d Report is not allowed", VLG_PARM_STRING, "useScanPerformed", VLG_PARM_INT,
               static_cast<int>(performed), VLG_PARM_END);
      return CMD_RESULT_EXECUTED_DEQUEUE;
    }
  }
  return scanResult(__func__, runBEXtask(6, 1), TRACE_SYSTEM, "The report in usescanner was successful.",
                    "The report in usescanner has failed.");
}

// The counter tells how far the scan has come: -1 before the setup, 0 after it, then the number of
// snapshots. The scan and report commands both steer by it.
int getDependencyCounter(qel_int64 *out) { return readCache(__func__, AGENT_CACHE_dependencyScanCounter, out); }

int incDependencyCounter(void) {
  qel_int64 counter = 0;
  if (!readCache(__func__, AGENT_CACHE_dependencyScanCounter, &counter)) return 0;
  if (!writeCache(__func__, AGENT_CACHE_dependencyScanCounter, counter + 1)) return 0;
  CORE_MIN(TRACE_SYSTEM, "dependency scan counter incremented to %lu", VLG_PARM_LONG, static_cast<long>(counter + 1),
           VLG_PARM_END);
  return 1;
}

// Starting at -1 leaves one step for the setup, so after that the counter equals the number of
// snapshots taken.
int resetDependencyCounter(void) {
  if (!writeCache(__func__, AGENT_CACHE_dependencyScanCounter, -1)) return 0;
  CORE_MIN(TRACE_SYSTEM, "dependency scan counter reset to -1", VLG_PARM_END);
  return 1;
}

// Resets the counter first, so a failure in a later step leaves it at -1 and the scan command does
// the setup on its next run. Version 0 also returns 0, which the caller handles like a failed
// setup.
int dependencySetupExecute(void) {
  if (!resetDependencyCounter()) {
    CORE_ERR(TRACE_SYSTEM, "Error resetting dependency scan counter.", VLG_PARM_END);
    return 0;
  }
  const int v = dependencyConfigVersion(__func__);
  if (v == 0) return 0;
  if (v == 2) {
    CORE_MIN(TRACE_SYSTEM, "Config version == 0.", VLG_PARM_END);
    return 0;
  }
  const int rc = invokeBEXscanner(7);
  if (rc != 0) {
    CORE_ERR(TRACE_SYSTEM, "Dependency scan setup error, rc:%d.", VLG_PARM_INT, rc, VLG_PARM_END);
    return 0;
  }
  if (!incDependencyCounter()) {
    CORE_ERR(TRACE_SYSTEM, "Error incrementing dependency scan counter.", VLG_PARM_END);
    return 0;
  }
  CORE_MIN(TRACE_SYSTEM, "Dependency scan setup ok.", VLG_PARM_END);
  return 1;
}

// Takes one snapshot, with a setup before it while the counter is negative. The report command
// also calls this directly; it checks for the prerequisite result and otherwise goes by the
// counter.
int qelSystemDependencyScanCommand(CommandRequest *, const char *) {
  qel_int64 counter = 0, count = 0;
  if (!getDependencyCounter(&counter)) {
    CORE_ERR(TRACE_SYSTEM, "Error getting dependency scan counter.", VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  if (!readCache(__func__, AGENT_CACHE_dependencyScanCount, &count)) return CMD_RESULT_FAILED;
  if (counter < 0) {
    const int v = dependencyConfigVersion(__func__);
    if (v == 0) return CMD_RESULT_FAILED;
    if (v == 2) {
      CORE_MIN(TRACE_SYSTEM, "Config version == 0; dequeuing.", VLG_PARM_END);
      return CMD_RESULT_EXECUTED_DEQUEUE;
    }
    const int rc = invokeBEXscanner(7);
    if (rc != 0) {
      CORE_ERR(TRACE_SYSTEM, "Dependency scan setup error, rc:%d.", VLG_PARM_INT, rc, VLG_PARM_END);
      return CMD_RESULT_FAILED;
    }
    // An unrecorded setup would be repeated on each run, so the command leaves the queue instead.
    if (!incDependencyCounter()) {
      CORE_ERR(TRACE_SYSTEM, "Error incrementing dependency scan counter. Dequeuing.", VLG_PARM_END);
      return CMD_RESULT_EXECUTED_DEQUEUE;
    }
    CORE_MIN(TRACE_SYSTEM, "Dependency scan setup ok.", VLG_PARM_END);
  }
  const int rc = invokeBEXscanner(8);
  // Code 2 is kept apart from other errors so that the report command can pass the delay on. The
  // counter does not move, so the attempt is not counted as a snapshot.
  if (rc == 2) {
    CORE_ERR(TRACE_SYSTEM, "Dependency snapshot prereq error, rc:%d.", VLG_PARM_INT, rc, VLG_PARM_END);
    return CMD_RESULT_PREREQUISITE_MISSING;
  }
  if (rc != 0) {
    CORE_ERR(TRACE_SYSTEM, "Dependency snapshot setup error, rc:%d.", VLG_PARM_INT, rc, VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  // The counter is what ends the series; if it cannot advance, the count would never be reached,
  // hence the dequeue.
  if (!incDependencyCounter()) {
    CORE_ERR(TRACE_SYSTEM, "Error incrementing dependency scan counter. Dequeuing.", VLG_PARM_END);
    return CMD_RESULT_EXECUTED_DEQUEUE;
  }
  // counter is the value read on entry. With 2 read and a count of 3, this was the third snapshot
  // and 3 >= 3 ends the series; with 1 read, the command stays queued.
  if (counter + 1 >= count) return CMD_RESULT_EXECUTED_DEQUEUE;
  CORE_MIN(TRACE_SYSTEM, "Dependency snapshot ok.", VLG_PARM_END);
  return CMD_RESULT_EXECUTED;
}

namespace {
// 0 failed, 13 delayed, 1 done.
int dependencyReport() {
  // Both 0 and 13 must be tested before success is assumed, since any other value counts as done.
  const int rc = runBEXtask(9, 1);
  if (rc == 0) {
    CORE_ERR(TRACE_SYSTEM, "Dependency scan report error, rc:%d.", VLG_PARM_INT, rc, VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  if (rc == 13) {
    CORE_MIN(TRACE_SYSTEM, "Dependency report delayed.", VLG_PARM_END);
    return CMD_RESULT_PREREQUISITE_MISSING;
  }
  CORE_MIN(TRACE_SYSTEM, "Dependency report ok.", VLG_PARM_END);
  return CMD_RESULT_EXECUTED;
}
}  // namespace

// Sends the report and leaves the queue once the counter has reached the count. Without a snapshot
// it first runs the scan command inline, so it does not depend on that command's own queue entry.
int qelSystemDependencyReportCommand(CommandRequest *, const char *) {
  qel_int64 counter = 0, count = 0;
  if (!getDependencyCounter(&counter)) {
    CORE_ERR(TRACE_SYSTEM, "Error getting dependency scan counter.", VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  if (!readCache(__func__, AGENT_CACHE_dependencyScanCount, &count)) return CMD_RESULT_FAILED;
  // A counter of 0 means the setup was done but there is no snapshot to report, so it takes the
  // same path as -1.
  if (counter > 0) {
    const int r = dependencyReport();
    // A failed or delayed report returns before the count is compared, so the command is not
    // dequeued with its report still outstanding.
    if (r != CMD_RESULT_EXECUTED) return r;
  } else {
    const int v = dependencyConfigVersion(__func__);
    if (v == 0) return CMD_RESULT_FAILED;
    if (v == 2) {
      CORE_MIN(TRACE_SYSTEM, "Config version == 0; dequeuing.", VLG_PARM_END);
      return CMD_RESULT_EXECUTED_DEQUEUE;
    }
    if (qelSystemDependencyScanCommand(nullptr, nullptr) == CMD_RESULT_PREREQUISITE_MISSING) {
      CORE_MIN(TRACE_SYSTEM, "Dependency report delayed because setup/snapshot returned delayed.", VLG_PARM_END);
      return CMD_RESULT_PREREQUISITE_MISSING;
    }
    // The scan command moved the counter in the cache, not this local copy, so it must be read
    // again.
    if (!getDependencyCounter(&counter)) return CMD_RESULT_FAILED;
    if (counter > 0) {
      if (dependencyReport() == CMD_RESULT_FAILED) return CMD_RESULT_FAILED;
    } else {
      // With a positive count, a counter of 0 or -1 fails the comparison below and the command
      // stays queued for a later attempt.
      CORE_ERR(TRACE_SYSTEM, "Dependency report not done - problem with setup and snapshot.", VLG_PARM_END);
    }
  }
  if (!readCache(__func__, AGENT_CACHE_dependencyScanCount, &count)) return CMD_RESULT_FAILED;
  return counter >= count ? CMD_RESULT_EXECUTED_DEQUEUE : CMD_RESULT_EXECUTED;
}

// *changed describes the latest call alone, because it is cleared each time the cache can be read.
// After a failed read it keeps its former content.
int checkIfChangedAndUpdate(qel_int64 value, int cacheId, int *changed) {
  qel_int64 cached = 0;
  if (getAgentCacheIntValue(cacheId, &cached) != 0) return 0;
  *changed = 0;
  if (value != cached) {
    setAgentCacheIntValue(cacheId, value);
    CORE_MIN(TRACE_SERVICES, "Changed param id: %d, new value: %lu", VLG_PARM_INT, cacheId, VLG_PARM_LONG,
             static_cast<long>(value), VLG_PARM_END);
    *changed = 1;
  }
  return 1;
}

// Works in stages: the switch, the snapshot period, the report period, then the signature version.
// Commands are queued before the version is handled, so version 0 or a failed setup has to remove
// them again. 0 and -1 both end the parameter pass.
int processUseScanProperties(PropList *parameters, const char *localDir) {
  const char *fn = "processParameters";
  qel_int64 enabled = 0;
  if (!getAndValidateIntProperty(parameters, "useScanEnabled", &enabled)) return 0;
  setAgentCacheIntValue(AGENT_CACHE_useScan, enabled);
  if (enabled == 0) {
    removeUseCommands();
    // With the state back at 0, the snapshot command starts with a new setup once the scan is
    // enabled again.
    setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
    return 1;
  }

  qel_int64 snapshot = 0, oldSnapshot = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "useSnapshotPeriod", &snapshot)) return 0;
  if (!readCache(fn, AGENT_CACHE_useSnapshotPeriod, &oldSnapshot, TRACE_SERVICES)) return 0;
  if (isCommandScheduled(qelSystemUseSnapshotCommand) != 1)
    queueCommand(qelSystemUseSnapshotCommand, qelNow(), snapshot);
  if (snapshot != oldSnapshot && setCommandPeriod(qelSystemUseSnapshotCommand, snapshot) == 0) {
    // The period is cached after the queue has accepted it. If setCommandPeriod fails, the old
    // value stays and the next pass tries again.
    if (setAgentCacheIntValue(AGENT_CACHE_useSnapshotPeriod, snapshot) != 0) {
      CORE_ERR(TRACE_SERVICES, "processParameters: Could not write USE_SNAPSHOT_PERIOD to cache.", VLG_PARM_END);
      return -1;
    }
    CORE_MIN(TRACE_SERVICES, "Use snapshot period: %d (old %d)", VLG_PARM_INT, static_cast<int>(snapshot),
             VLG_PARM_INT, static_cast<int>(oldSnapshot), VLG_PARM_END);
  }

  qel_int64 report = 0, oldReport = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "useReportPeriod", &report)) return 0;
  if (!readCache(fn, AGENT_CACHE_useReportPeriod, &oldReport, TRACE_SERVICES)) return 0;
  // A missing report command starts one full period from now, while a missing snapshot is due at
  // once, so the snapshot gets a head start.
  if (isCommandScheduled(qelSystemUseReportCommand) != 1)
    queueCommand(qelSystemUseReportCommand, qelNow() + report, report);
  if (report != oldReport) {
    const int fields[] = {CMDS_FIELD_LAST_EXEC, CMDS_FIELD_LAST_TRY};
    qel_int64 values[2] = {0, 0};
    // A command that never ran is replaced, so its first start follows the new period: a change
    // from 86400 to 3600 moves it to one hour from now. One that has run keeps its entry and just
    // gets the new period.
    bool neverRan = true;
    int cacheId = 0;
    // Unreadable: re-timed as a command that never ran, so that the new period takes effect.
    if (getCmdsCacheIdForCommand(CMD_USE_REPORT, &cacheId) != 1 ||
        getCmdsCacheCommandIntValues(cacheId, fields, 2, values) != 0)
      CORE_ERR(TRACE_SERVICES, "%s: Error while getting cmds cache values for UseReport", VLG_PARM_STRING, fn,
               VLG_PARM_END);
    else
      neverRan = values[0] == 0 && values[1] == 0;
    bool retimed = false;
    if (neverRan) {
      dequeueCommand(qelSystemUseReportCommand, nullptr);
      retimed = queueCommand(qelSystemUseReportCommand, qelNow() + report, report) == 0;
      if (retimed)
        CORE_MIN(TRACE_SERVICES, "OK - UseReport updated", VLG_PARM_END);
      else
        CORE_ERR(TRACE_SERVICES, "%s: UseReport not scheduled", VLG_PARM_STRING, fn, VLG_PARM_END);
    } else {
      retimed = setCommandPeriod(qelSystemUseReportCommand, report) == 0;
    }
    if (retimed) {
      if (setAgentCacheIntValue(AGENT_CACHE_useReportPeriod, report) != 0) {
        CORE_ERR(TRACE_SERVICES, "%s: Could not write USE_REPORT_PERIOD to cache.", VLG_PARM_STRING, fn, VLG_PARM_END);
        return -1;
      }
      CORE_MIN(TRACE_SERVICES, "Use report period: %d (old %d)", VLG_PARM_INT, static_cast<int>(report), VLG_PARM_INT,
               static_cast<int>(oldReport), VLG_PARM_END);
    }
  }

  qel_int64 version = 0, oldVersion = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "useSignaturesVersion", &version)) return 0;
  if (!readCache(fn, AGENT_CACHE_useSignaturesVersion, &oldVersion, TRACE_SERVICES)) return 0;
  // Switches the use scan off much as useScanEnabled 0 does, but the code above may just have
  // queued the commands, hence the removal.
  if (version == 0) {
    setAgentCacheIntValue(AGENT_CACHE_useSignaturesVersion, 0);
    removeUseCommands();
    setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
    return 1;
  }
  const QelVersion held = makeQelVersion(oldVersion, 0), requested = makeQelVersion(version, 0);
  const QelVersion now = updateScannerFile(4, localDir, "", 0, &held, &requested, nullptr);
  // The version that updateScannerFile returned is cached, not the requested one. This must happen
  // before the setup, because useSetupExecute reads the version from the cache and refuses 0.
  setAgentCacheIntValue(AGENT_CACHE_useSignaturesVersion, now.major);
  // The comparison uses the version cached on entry: 7 against 7 skips the setup, 7 against 6 runs
  // it. A failed setup stops the use commands, but the function returns 1 so the later groups are
  // still processed.
  if (version != oldVersion && useSetupExecute() != 0) {
    CORE_ERR(TRACE_SERVICES, "%s: useSetupExecute failed", VLG_PARM_STRING, fn, VLG_PARM_END);
    removeUseCommands();
    setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
  }
  return 1;
}

// Restarts the scan series when the configuration version changes. An unchanged version returns
// before the periods and the count are read, so new values for those take effect together with a
// new version.
int processDependencyScanParameters(PropList *parameters, const char *localDir) {
  const char *fn = "processDependencyScanParameters";
  int enabled = 0;
  if (!getAndValidateBooleanProperty(parameters, "dependencyScanEnabled", &enabled)) return 0;
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanEnabled, enabled);
  if (!enabled) {
    CORE_MIN(TRACE_SERVICES, "Command dependency scan is disabled, do nothing", VLG_PARM_END);
    return 1;
  }
  qel_int64 version = 0, cached = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "dependencyScanConfigVersion", &version)) return 0;
  if (!readCache(fn, AGENT_CACHE_dependencyScanConfigVersion, &cached, TRACE_SERVICES)) return 0;
  if (version == 0) return 1;
  // Held and requested in this order on purpose: a download announces the parameter's version,
  // a local copy takes the file of the cached one.
  const QelVersion held = makeQelVersion(version, 0), requested = makeQelVersion(cached, 0);
  const QelVersion now = updateScannerFile(7, localDir, "", 0, &held, &requested, nullptr);
  const std::string versionText = std::to_string(version);
  // Without a usable configuration file the scan is disabled, yet the result is 1 so the parameter
  // pass goes on.
  if (now.major == 0) {
    setAgentCacheIntValue(AGENT_CACHE_dependencyScanEnabled, 0);
    CORE_ERR(TRACE_SERVICES, "%s: Problem with config file version %s. Disabling dependency scan.", VLG_PARM_STRING, fn,
             VLG_PARM_STRING, versionText.c_str(), VLG_PARM_END);
    return 1;
  }
  if (version == cached) return 1;
  // Must come before dependencySetupExecute, which reads the version from the cache and gives up
  // on 0.
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanConfigVersion, now.major);

  qel_int64 snapshotPeriod = 0, reportPeriod = 0, count = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "dependencySnapshotPeriod", &snapshotPeriod) ||
      !getAndValidatePositiveIntProperty(parameters, "dependencyReportPeriod", &reportPeriod) ||
      !getAndValidatePositiveIntProperty(parameters, "dependencySnapshotCount", &count))
    return 0;
  int changed = 0;
  if (!checkIfChangedAndUpdate(snapshotPeriod, AGENT_CACHE_dependencyScanPeriod, &changed) ||
      !checkIfChangedAndUpdate(reportPeriod, AGENT_CACHE_dependencyReportPeriod, &changed) ||
      !checkIfChangedAndUpdate(count, AGENT_CACHE_dependencyScanCount, &changed))
    return 0;
  CORE_MIN(TRACE_SERVICES,
           "dependency scan setup:  snapshot period of %lu, count %lu and configuration version: %s; report period: %lu",
           VLG_PARM_LONG, static_cast<long>(snapshotPeriod), VLG_PARM_LONG, static_cast<long>(count), VLG_PARM_STRING,
           versionText.c_str(), VLG_PARM_LONG, static_cast<long>(reportPeriod), VLG_PARM_END);
  if (!dependencySetupExecute()) {
    CORE_ERR(TRACE_SERVICES, "%s: dependencySetupExecute failed", VLG_PARM_STRING, fn, VLG_PARM_END);
    dequeueCommand(qelSystemDependencyScanCommand, nullptr);
    dequeueCommand(qelSystemDependencyReportCommand, nullptr);
  }
  CORE_MIN(TRACE_SERVICES, "dependency scan setup executed", VLG_PARM_END);
  if (count == 0) {
    CORE_MIN(TRACE_SERVICES, " Requested count == 0 - ignoring.", VLG_PARM_END);
    return 1;
  }
  CORE_MIN(TRACE_SERVICES, "dependency scan commands descheduling and scheduling", VLG_PARM_END);
  // The old entries carry the former starts and periods, so both are removed before the new ones
  // are pushed.
  dequeueCommand(qelSystemDependencyScanCommand, nullptr);
  dequeueCommand(qelSystemDependencyReportCommand, nullptr);
  // Read once, so that both starts are measured from the same moment.
  const AgentTime now0 = qelNow();
  queueCommand(qelSystemDependencyScanCommand, now0, snapshotPeriod);
  // The report follows the first snapshot by at most a minute: a period of 3600 gives now + 60, a
  // period of 30 gives now + 30. If no snapshot exists by then, the report command runs the scan
  // itself.
  queueCommand(qelSystemDependencyReportCommand, now0 + std::min<qel_int64>(60, reportPeriod), reportPeriod);
  CORE_MIN(TRACE_SERVICES,
           "Command dependency scan enabled with snapshot period of %lu, count %lu and configuration version: %s; "
           "report period: %lu",
           VLG_PARM_LONG, static_cast<long>(snapshotPeriod), VLG_PARM_LONG, static_cast<long>(count), VLG_PARM_STRING,
           versionText.c_str(), VLG_PARM_LONG, static_cast<long>(reportPeriod), VLG_PARM_END);
  return 1;
}
