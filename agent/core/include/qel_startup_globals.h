// Process-wide state of the daemon's start-up that the scheduler and the task manager read:
// the stop flag raised at shutdown and the commands thread object. The start-up module owns
// both; these declarations are the same as its own.
#pragma once
#include "qel_thread.h"

// Set once at shutdown, before the task manager wakes its waiters; the task manager reads it
// under its mutex, which the wake-up takes after the flag was set.
extern volatile int stopping_agent;
// The commands thread (scheduler); null when it was not created.
extern QelThread *cmd_thread;
