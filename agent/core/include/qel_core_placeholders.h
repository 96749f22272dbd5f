// Calls of the scheduler into modules of the daemon that are not in this tree yet: the plug-in
// module's start of polling and the inventory thread of the inventory scan commands. Each
// declaration moves to its module's header when that module is built. The communication
// manager's service entry is in agent_comm.h.
#pragma once
#include "agent_comm.h"
#include "qel_thread.h"

// The inventory thread, created on the first asynchronous software scan; null until then.
extern QelThread *inv_thread;

// 1 when the plug-in module is ready for the command table.
int qelAgentInitPolling(void);
