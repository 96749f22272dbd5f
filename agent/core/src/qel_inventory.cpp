// Inventory scan commands.
#include "qel_inventory.h"

#include "agent_handlers.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_dirs.h"
#include "qel_params.h"
#include "qel_scan.h"
#include "qel_upload.h"

// Runs software and hardware inventory scans through runBEXtask and turns their outcome into
// command results. The software scan has two entries: one hands scanInvFunction to a thread, the
// other runs it in the caller and uploads afterwards. Both refuse to start while scanning is set.
// The hardware commands do not look at that flag; they scan, plug in and upload in that order and
// stop at the first step that fails.
std::atomic<int> scanning{0};
// Created by the first asynchronous scan command and kept, so later commands start the same thread
// object again.
QelThread *inv_thread = nullptr;

namespace {
void stopCallback() { qelScanInventoryCommandStop(); }

void swScanDone() {
  setAgentCacheIntValue(AGENT_CACHE_swScanPerformed, 1);
  writeAllToAgentCache();
}
}  // namespace

int isInventoryRunning(void) { return scanning.load(); }

// The result follows the local scan unless the remote part lowers it: local 1 with remote 1 gives
// 1, local 1 with remote 4 gives 14, and local 4 with remote 1 stays 14. If the remote setting
// cannot be read, the result is 0 even after a good local scan.
int scanInvFunction(void) {
  scanning = 1;
  int result = 14;
  int r = runBEXtask(2, 1);
  if (r == 1) {
    CORE_MIN(TRACE_INVENTORY, "The software inventory scan was successful.", VLG_PARM_END);
    swScanDone();
    result = 1;
  } else if (r == 4) {
    CORE_MIN(TRACE_INVENTORY, "The software inventory scan has been skipped.", VLG_PARM_END);
  } else {
    CORE_ERR(TRACE_INVENTORY, "Error: inventory scan has failed with rc = %d ", VLG_PARM_INT, r, VLG_PARM_END);
  }

  qel_int64 remote = 0;
  if (!readCacheTraced(__func__, AGENT_CACHE_remoteSwScaneEnabled, &remote, TRACE_INVENTORY)) {
    result = 0;
    remote = 0;
  }
  // Stopping is checked once, between the two tasks, so a task that is already running is not cut
  // short from here.
  if (remote != 0 && !stopping_agent) {
    r = runBEXtask(3, 1);
    if (r == 1) {
      CORE_MIN(TRACE_INVENTORY, "The remote software inventory scan was successful.", VLG_PARM_END);
      swScanDone();
    } else if (r == 4) {
      CORE_MIN(TRACE_INVENTORY, "The remote software inventory scan has been skipped.", VLG_PARM_END);
      result = 14;
    } else {
      CORE_ERR(TRACE_INVENTORY, "Error: remote inventory scan has failed with rc = %d ", VLG_PARM_INT, r,
               VLG_PARM_END);
      result = 14;
    }
  }
  scanning = 0;
  return result;
}

int qelScanInventoryCommand(CommandRequest *, const char *) {
  if (inv_thread == nullptr) {
    inv_thread = createQelThread(nullptr, qelScanInvFunctionAsynchCommand, stopCallback, nullptr);
    if (inv_thread == nullptr) {
      CORE_ERR(TRACE_INVENTORY, "Inventory Scan Command - Error creating scan thread", VLG_PARM_END);
      return CMD_RESULT_FAILED;
    }
  }
  if (scanning) {
    CORE_MIN(TRACE_INVENTORY, "Inventory Scan Command - Already scanning", VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  // Set before the thread starts, so that a command arriving before scanInvFunction runs is
  // already refused. It has to be cleared again if the start fails, or later scans would be turned
  // away as already running.
  scanning = 1;
  if (startQelThread(inv_thread) != 0) {
    CORE_ERR(TRACE_INVENTORY, "Inventory Scan Command - Cannot start new scan thread", VLG_PARM_END);
    scanning = 0;
    return CMD_RESULT_FAILED;
  }
  return CMD_RESULT_EXECUTED;
}

void *qelScanInvFunctionAsynchCommand(void *) {
  scanInvFunction();
  setQelThreadStatus(inv_thread, QEL_THREAD_STOP);
  CORE_MIN(TRACE_INVENTORY, "The inventory thread status has been set to stopped", VLG_PARM_END);
  return nullptr;
}

int qelScanInventoryCommandStop(void) {
  CORE_MIN(TRACE_START_STOP, "Inventory thread is being stopped", VLG_PARM_END);
  return 1;
}

int qelScanInvFunctionSynchCommand(CommandRequest *, const char *) {
  if (scanning) {
    CORE_ERR(TRACE_INVENTORY, "The software inventory is already being scanned.", VLG_PARM_END);
    return 17;
  }
  const int reset = execResetBEXcache();
  if (reset != 0) {
    CORE_ERR(TRACE_INVENTORY, "Error: reset BEX cache has failed with rc = %d ", VLG_PARM_INT, reset, VLG_PARM_END);
    return 47;
  }
  CORE_MIN(TRACE_INVENTORY, "Reset BEX cache was successful.", VLG_PARM_END);
  const int r = scanInvFunction();
  // The upload is tried even when the scan was skipped or failed, and an upload failure replaces
  // the scan's own result with 16.
  if (qelAgentUploadDataCommand(nullptr, nullptr) != 1) return 16;
  return r;
}

// Calls the plug-in handler directly instead of queueing it, and folds its results 1 and 2 into a
// plain 1.
int doPlugin(void) {
  const int rc = qelAgentGetNodeCommand(nullptr, nullptr);
  if (rc == 1 || rc == 2) return 1;
  CORE_ERR(TRACE_INVENTORY, "Error %d occured while attempting to perform agent plugin.", VLG_PARM_INT, rc,
           VLG_PARM_END);
  return 0;
}

// The result names the step that failed: 18 the scan, 19 the plug-in, 20 the upload.
int qelSyncHwScanCommand(CommandRequest *, const char *) {
  if (runBEXtask(0, 1) == 0) {
    CORE_ERR(TRACE_INVENTORY, "The hardware scan has failed.", VLG_PARM_END);
    return 18;
  }
  CORE_MIN(TRACE_INVENTORY, "The hardware scan was successful.", VLG_PARM_END);
  if (!doPlugin()) return 19;
  if (qelAgentUploadDataCommand(nullptr, nullptr) != 1) return 20;
  return 1;
}

int qelFullHwScanCoreFunction(void) {
  if (runBEXtask(1, 1) != 0) {
    CORE_MIN(TRACE_INVENTORY, "The full hardware scan was successful.", VLG_PARM_END);
    return 1;
  }
  CORE_ERR(TRACE_INVENTORY, "The full hardware scan has failed.", VLG_PARM_END);
  return 0;
}

int qelFullHwScanCommand(CommandRequest *, const char *) {
  if (!qelFullHwScanCoreFunction()) {
    CORE_ERR(TRACE_INVENTORY, "The hardware scan has failed.", VLG_PARM_END);
    return 18;
  }
  CORE_MIN(TRACE_INVENTORY, "The full hardware scan was successful.", VLG_PARM_END);
  if (!doPlugin()) return 19;
  // uploadData signals success with 0, unlike qelAgentUploadDataCommand, which the other scans
  // compare with 1.
  if (uploadData(1, uploadDir, 1) != 0) {
    CORE_ERR(TRACE_SERVICES, "qelFullHwScanCommand - Uploading Full HW scan data failed!", VLG_PARM_END);
    return 20;
  }
  return 1;
}
