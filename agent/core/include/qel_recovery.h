// Recovery and maintenance helpers of the daemon: the queueing of an inventory scan and the
// daemon's process id as text, beside the handler of command 8 (declared with the other handlers
// in qel_command_handlers.h): qelAgentResetCacheCommand starts {baseDir + "/zelagent",
// "-resetcache"} detached, from an argument vector, so that the new process does the reset on
// its own; the daemon neither waits for it nor learns how it ended, and the handler returns 2
// (executed, dequeued) whether or not it started. Traces go to the SERVICES logger.
#pragma once

// Queues command 4 (the inventory scan) with Start now + delaySeconds, no end, Period
// delaySeconds: pushCommand's result (0 queued, -1 not). Nothing in the agent calls it.
int scheduleInventoryScan(int delaySeconds);

// buffer (room for the digits and the terminating zero) filled with this process's id in decimal, worked out at the first
// call and kept; returns buffer. Nothing in the agent calls it.
char *getAgentPid(char *buffer);

// Queues command 8 (Reset Cache) at now + delaySeconds, Period 600, unless it is queued already
// (that entry and its start stay).
void scheduleResetCache(int delaySeconds);
