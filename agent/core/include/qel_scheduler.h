// The scheduling pass of the commands thread: runs every due command of the queue under its
// task permission with the queue lock free, records the outcome, corrects the queue when the
// wall clock went back, keeps the estimate of how reliably the server is reached, switches
// between the plug-in and the normal commands, rebuilds a queue whose mandatory commands fell
// out, and computes the wait to the next due command. Also the ping handler (command 0).
//
// The clock is qelNow (tests replace it through qelSetTimeSources); the functions the pass
// calls for each command and the ping service can be replaced through the seams below.
#pragma once
#include <cstdint>

#include "qel_commands.h"

// Body of the commands thread: passes and sleeps until a stop request or until a handler asks
// the thread to stop; -1 when it ends.
int qelAgentCommandsFunction(void);
// The same as a QelThread run callback.
void *qelAgentCommandsThreadRun(void *);
// Clean callback of the commands thread: stops the inventory thread, saves the queue and
// deletes the queue lock; 0. No queue operation may be called afterwards.
int qelAgentCleanCommands(void);

// One pass: 0 normal, 4 a handler asked to stop the commands thread, -1 error. *wait receives
// the seconds to sleep: at least 2, 10 when nothing is queued.
int scheduleCommands(int *wait);
// Runs the record when due; the queue lock is held on entry and on return (released while the
// handler runs). 0, 11 stop the commands thread, -1 lock or task-release error.
int schedExecCommand(QueuedCommand *record, int64_t *wait);

int64_t defSchedule(QueuedCommand *record, AgentTime t);
int64_t contSchedule(QueuedCommand *record, AgentTime t);
int64_t invScanSchedule(QueuedCommand *record, AgentTime t);

// 0 permission held (or none needed), 1 not obtained.
int acquire_lock(int task, int nonBlocking);
// 0, or 1 when releasing failed.
int release_lock(int task);
// 1 when a mandatory command (the ping; in Normal status also 3, 5 and 7) is not queued.
int isThereCriticalSchedulerProblem(void);
// Marks the server connection up; waits at most 2 s for the queue lock (else nothing happens).
void setConnectionUp(void);

// Seams for tests: the function run for a CommandId instead of its table handler (null: the
// handler), and the ping service (null: the communication manager's ping).
void schedulerSetCommandRunner(int commandId, CommandHandler runner);
typedef int (*PingServiceFn)(int needed, int timeout);
void schedulerSetPingService(PingServiceFn service);
