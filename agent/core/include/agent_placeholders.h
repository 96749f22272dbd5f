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

// --- Security toolkit loader (getVLXLibDir), signature checks (initQelRSAContext,
// disposeQelRSAContext) and the TLS environment.
#include "qel_rsa.h"
#include "vallox_environment.h"
#include "vallox_loader.h"

// --- The inventory commands, scans, plug-in and clean-up: qel_inventory.h, qel_scan.h,
// qel_plugin.h, qel_upload.h.

