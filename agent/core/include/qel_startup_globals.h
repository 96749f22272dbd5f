// Process-wide state of the daemon's start-up that the scheduler and the task manager read:
// the stop flag raised at shutdown and the agent thread objects of the commands and inventory
// threads (null when absent).
#pragma once
#include <atomic>

#include "qel_thread.h"

// Set once at shutdown, before the task manager wakes its waiters; read by every thread.
extern std::atomic<int> stopping_agent;
// The commands thread (scheduler); null when it was not created.
extern QelThread *cmd_thread;
// The inventory thread, created on the first asynchronous software scan; null until then.
extern QelThread *inv_thread;
