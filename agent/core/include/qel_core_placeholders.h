// Calls of the scheduler into modules of the daemon that are not in this tree yet: the plug-in
// module's start of polling and the communication manager's service entry. Each declaration
// moves to its module's header when that module is built.
#pragma once

// 1 when the plug-in module is ready for the command table.
int qelAgentInitPolling(void);
// Runs one server service (null server: the default address); a ServiceResult.
int ctrlCommService(const char *server, int serviceId, void *input, void *output, int timeout);
