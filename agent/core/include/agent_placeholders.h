// Stand-ins for the parts of the daemon that come later, in one place so that each can be
// replaced by its real module: they let start-up and shutdown run their full order. Each group
// is named by the module that replaces it.
#pragma once
#include <cstdint>

#include "agent_channel.h"
#include "qel_commands.h"
#include "qel_int64.h"
#include "qel_scheduler.h"
#include "qel_taskmgr.h"
#include "qel_plugin.h"
#include "qel_scan.h"
#include "qel_upload.h"

// --- Communication manager (agent_comm.h).
#include "agent_comm.h"

// --- Security toolkit loader (getVLXLibDir), TLS environment and signature checks.
#include "vallox_loader.h"
// The new TLS status: 0 failure (no toolkit yet, so levels 1 and 2 cannot start).
int initValloxEnvironment(const char *valloxDir, const char *dataDir, int fips);
void closeValloxEnvironment(void);
int initQelRSAContext(const char *valloxDir, int fips);
void disposeQelRSAContext(void);

// --- Inventory scan commands (the scans, plug-in and clean-up: qel_scan.h, qel_plugin.h,
// qel_upload.h).
int qelScanInventoryCommandStop(void);

// --- Option handlers of the front end and the daemon not built yet: each answers 1.
#define AGENT_PENDING_HANDLERS(X)                                                                          \
  X(captureCoreData) X(execPlugin) X(scheduleInventory) X(printVersion) X(importCertificate) X(SSLReload)  \
  X(execResetCache) X(prepareAgentClone) X(execSyncSwScan) X(execSyncHwScan) X(getNewParameters)           \
  X(readParametersFile) X(prepareUpload) X(execCmds) X(dumpCmds) X(setConfigValue) X(execBexSwScan)        \
  X(execBexFsScan) X(innerImportCertificate) X(execFullHwScan) X(execSelfUpdate)
#define AGENT_DECLARE_HANDLER(name) int name(char args[][kCliParmSize], int count);
AGENT_PENDING_HANDLERS(AGENT_DECLARE_HANDLER)
#undef AGENT_DECLARE_HANDLER
