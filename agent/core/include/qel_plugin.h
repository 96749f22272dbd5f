// Plug-in: registering the agent with the server (handler qelAgentGetNodeCommand of command 1,
// qel_command_handlers.h), queueing it, the one re-plug after an "unknown agent" answer and the
// end of that episode.
#pragma once
#include "qel_command_handlers.h"

// Queues command 1 at now + delay (End = Start, Period 180); 0 queued, -1 not.
int schedulePlugin(int delaySeconds);
// After the communication manager met "unknown agent": queues one plug-in in 3 seconds, and
// nothing more until a plug-in has succeeded.
void pluginUnknownAgent(void);
// After an accepted plug-in: agent state 1, the episode closed, a pending cache reset removed
// when dequeueResetCache is non-zero.
void unknownAgentPlugged(int dequeueResetCache);
// Opens the unknown-agent episode state at command-table start; 1.
int qelAgentInitPolling(void);

// The service call of the plug-in and upload handlers (default server, no output record); a
// ServiceResult. Tests replace it.
typedef int (*HandlerServiceFn)(int serviceId, void *input, int timeout);
extern HandlerServiceFn handlerService;
