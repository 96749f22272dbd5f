// Stand-ins for the parts of the daemon that come later, in one place so that each can be
// replaced by its real module: they let start-up and shutdown run their full order. Each group
// is named by the module that replaces it.
#pragma once
#include <cstdint>

#include "agent_channel.h"
#include "qel_commands.h"
#include "qel_int64.h"
#include "qel_inventory.h"
#include "qel_scheduler.h"
#include "qel_taskmgr.h"
#include "qel_time.h"
#include "qel_plugin.h"
#include "qel_scan.h"
#include "qel_upload.h"

// --- Communication manager (agent_comm.h).
#include "agent_comm.h"

// --- Security toolkit loader and signature checks (getVLXLibDir, initQelRSAContext and
// disposeQelRSAContext), and the TLS environment.
#include "qel_rsa.h"
#include "vallox_loader.h"
// The new TLS status: 0 failure (no toolkit yet, so levels 1 and 2 cannot start).
int initValloxEnvironment(const char *valloxDir, const char *dataDir, int fips);
void closeValloxEnvironment(void);
// Rebuilds the SSL handles after a certificate import: 0 (there are none to rebuild yet).
int reloadSslEnvironment(void);

// --- The inventory commands, scans, plug-in and clean-up: qel_inventory.h, qel_scan.h,
// qel_plugin.h, qel_upload.h.

