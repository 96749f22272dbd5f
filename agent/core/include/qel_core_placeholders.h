// Calls of the scheduler into modules of the daemon that are not in this tree yet: the plug-in
// module's start of polling, the communication manager's service entry, and the inventory
// thread of the inventory scan commands. Each declaration moves to its module's header when
// that module is built.
#pragma once
#include "qel_thread.h"

// The inventory thread, created on the first asynchronous software scan; null until then.
extern QelThread *inv_thread;

// 1 when the plug-in module is ready for the command table.
int qelAgentInitPolling(void);
// Runs one server service (null server: the default address); a ServiceResult.
int ctrlCommService(const char *server, int serviceId, void *input, void *output, int timeout);
