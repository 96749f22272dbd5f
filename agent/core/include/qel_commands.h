// The command table and the live command queue: the fixed definition of the fourteen scheduled
// commands (`defCommands`), one runtime record per command (`commandQueue`), the operations
// through which the daemon queues, removes and re-times commands, their persistence in the
// commands cache (cmds.properties), the backup that lets a command-line request run a command
// once without losing its schedule, and the scheduling summary of the "-cmds" listing.
//
// Commands are named by their handler. Unless said otherwise an operation takes the queue lock
// and returns -1 when it cannot; every change of the live queue is written to the commands
// cache before the lock is released and wakes the commands thread (status 2).
#pragma once
#include <atomic>
#include <cstdint>

#include "qel_command_handlers.h"
#include "qel_mutex.h"
#include "qel_time.h"
#include "qel_time_prob.h"

enum {
  defCommandsNum = 14,
  kCommandArgSize = 64,
};

// CommandId of each row.
enum CommandId {
  CMD_CHECK_CONNECTION = 0,
  CMD_PLUGIN = 1,
  CMD_CERTIFICATE_POLLING = 2,
  CMD_DOWNLOAD_PARAMETERS = 3,
  CMD_INVENTORY_SCAN = 4,
  CMD_SYSTEM_CONFIGURATION_UPDATE = 5,
  CMD_FULL_HW_SCAN = 6,
  CMD_UPLOAD_DATA = 7,
  CMD_RESET_CACHE = 8,
  CMD_USE_SNAPSHOT = 9,
  CMD_USE_REPORT = 10,
  CMD_SELF_UPDATE = 11,
  CMD_DEPENDENCY_SCAN = 12,
  CMD_DEPENDENCY_REPORT = 13,
};

// CommandsStatus, and the status masks (bit 1 PlugIn, bit 2 Normal).
enum {
  CMDS_STATUS_NEW = 0,
  CMDS_STATUS_PLUGIN = 1,
  CMDS_STATUS_NORMAL = 2,
};

// The runtime record of one command. Times in seconds since the epoch, 0 = none.
struct QueuedCommand {
  int ID;
  int Active;
  AgentTime Start;
  AgentTime End;
  int64_t Period;
  AgentTime LastTry;
  AgentTime LastExec;
  int64_t CurrentPeriod;
  AgentTime HistLastTry;
  AgentTime HistLastExec;
  char arg[kCommandArgSize];
};

// Seconds from t to the command's next run (0 = due), -1 when its schedule has ended.
typedef int64_t (*SchedulePolicy)(QueuedCommand *record, AgentTime t);

// One row of defCommands.
struct CommandDefinition {
  int id;
  const char *name;
  CommandHandler handler;
  SchedulePolicy policy;
  int network;      // 1: needs the server; not run while the connection is down
  int allowedMask;  // run only while the status is in this mask
  int initialMask;  // queued by initCmdCache when the status it enters is in this mask
  int startOffset;  // Start = lastUpdate + offset when queued by initCmdCache
  int64_t period;   // default period, 0 = one shot
  int task;         // TaskId, TASK_NONE for none
  int nonBlocking;  // 1: a single try for the task permission
};

extern CommandDefinition defCommands[defCommandsNum];

// The live queue. conn and the startup flag are changed by handlers without the queue lock.
struct CommandQueue {
  Mutex lock;
  int status;
  int on;
  std::atomic<int> conn;
  QelProbability connP;
  AgentTime update;
  AgentTime lastUpdate;
  QueuedCommand commands[defCommandsNum];
};

extern CommandQueue commandQueue;
// 1 from a restart in Normal status until the first ping.
extern std::atomic<int> startup;

// One line of the scheduling summary. Unit 4 = seconds; for the calendar scans the EventRate
// type with the rate value.
struct CmdSchedulingInfo {
  int id;
  const char *name;
  int periodUnit;
  int64_t periodValue;
  AgentTime nextRun;
  AgentTime histLastExec;
  AgentTime histLastTry;
};

// The row of the handler, -1 when none (no lock).
int getCommandID(CommandHandler handler);
// 0 queued (or, during a command-line run of the command, its saved schedule replaced), -1.
int pushCommand(const CommandRequest *request, AgentTime lastExec);
// Saves the live schedule (once) and queues the request for a command-line run; 0, -1.
int pushCLICommand(const CommandRequest *request, AgentTime lastExec);
// 0 descheduled (out, when given, receives the schedule), -1 not queued, unknown or error.
int dequeueCommand(CommandHandler handler, CommandRequest *out);
// 0 changed (or the saved schedule changed), -1 not queued, unknown or error.
int setCommandPeriod(CommandHandler handler, int64_t period);
// 0 queued and stored, -1 otherwise.
int getCommandPeriod(CommandHandler handler, int64_t *period);
// 1 queued, 0 not, -1 unknown or lock error.
int isCommandScheduled(CommandHandler handler);
// 0 queued and stored, 1 not queued, -1 unknown or lock error.
int getCommandEnd(CommandHandler handler, AgentTime *end);
// Runs function(none, argument) under the TaskId's permission (waiting up to 300 s), without
// the queue lock: its result, or -1 when the permission was not obtained or not released.
int executeSerializedCommand(int task, CommandHandler function, const char *argument);

// Init callback of the commands thread: builds or restores the queue; 0 ready, else failure.
// The queue lock is created only when none exists.
int qelAgentInitCommands(void);
// Rebuilds the records for the current status (status 0: a new queue in PlugIn status). A
// command the status queues and that is still queued keeps its record; one queued afresh takes
// the period the server's parameters set (serverCommandPeriod), else the table's, and
// Certificate Polling is left out while setCertificatePollingNeeded(0) holds.
void initCmdCache(CommandQueue *queue);
// Whether a rebuilt queue holds Certificate Polling: the start sets it from the client
// certificate (no usable one at security level 2), an import that gives one clears it. 1 until
// set (the table's default).
void setCertificatePollingNeeded(int needed);
// Writes the queue to the commands cache and its file; 0 (a failed file write is traced).
int updateToCmdsCache(CommandQueue *queue);
// 0 loaded; 6 the cache holds no queue (status 0). Values out of range are traced and taken
// as 0; a status other than 1 or 2 counts as no queue. No queue lock.
int updateFromCmdsCache(CommandQueue *queue);
// Writes the live queue under the lock; 0.
int dumpToCmdsCache(void);
// Loads the live queue from the cache without the lock (the front end's own copy).
int restoreFromCmdsCache(void);
// 1 with the cache id, 4 for CommandId 8 (never persisted), 0 for any other number.
int getCmdsCacheIdForCommand(int id, int *cacheId);
// Allocates (new[]) the summary of the queued commands; null and 0 when none. No queue lock.
void getActiveCmdsSchedulingInfo(CmdSchedulingInfo **info, int *count);
// Puts the calendar rate of the two calendar-scheduled scans into their lines.
void refineInventorySchedulingInfo(CmdSchedulingInfo *info, int count);
// Puts back the schedule saved by pushCLICommand: 0 no backup, 2 backup present, 3 unknown
// handler or release failure, -1 lock failure.
int restoreCMDstatus(CommandHandler handler);
// Replaces the allowed status mask of the handler's row (no lock).
void setCmdStatusMask(CommandHandler handler, int mask);

// Sets the commands thread's status to 2 (update) so that it recomputes its wait.
void wakeCommandsThread(void);
