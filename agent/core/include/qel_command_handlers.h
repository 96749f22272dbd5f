// The handlers of the fourteen scheduled commands, each defined by the module of its command,
// and the type every one of them has.
#pragma once
#include <cstdint>

#include "qel_time.h"

struct CommandRequest;

// A handler gets the request built from the queued record (none from the command line) and an
// argument text (the record's argument area, or the command line's own), and returns a
// CommandResult.
typedef int (*CommandHandler)(CommandRequest *request, const char *argument);

// What the queue hands a handler and what callers hand the queue. Times in seconds since the
// epoch, end 0 = none, period 0 = one shot.
struct CommandRequest {
  CommandHandler handler;
  AgentTime Start;
  AgentTime End;
  int64_t Period;
};

// CommandResult values.
enum {
  CMD_RESULT_FAILED = 0,
  CMD_RESULT_EXECUTED = 1,
  CMD_RESULT_EXECUTED_DEQUEUE = 2,
  CMD_RESULT_NO_CONNECTION = 3,
  CMD_RESULT_NOT_OBTAINED = 10,
  CMD_RESULT_STOP_THREAD = 11,
  CMD_RESULT_PREREQUISITE_MISSING = 13,
};

int qelAgentCheckConnCommand(CommandRequest *request, const char *argument);
int qelAgentGetNodeCommand(CommandRequest *request, const char *argument);
int qelCertificatePollingCommand(CommandRequest *request, const char *argument);
int qelAgentDownloadParametersCommand(CommandRequest *request, const char *argument);
int qelScanInventoryCommand(CommandRequest *request, const char *argument);
int qelSystemConfigurationUpdateCommand(CommandRequest *request, const char *argument);
int qelSystemFullHWScanCommand(CommandRequest *request, const char *argument);
int qelAgentUploadDataCommand(CommandRequest *request, const char *argument);
int qelAgentResetCacheCommand(CommandRequest *request, const char *argument);
int qelSystemUseSnapshotCommand(CommandRequest *request, const char *argument);
int qelSystemUseReportCommand(CommandRequest *request, const char *argument);
int qelAgentCheckForNewAgentCommand(CommandRequest *request, const char *argument);
int qelSystemDependencyScanCommand(CommandRequest *request, const char *argument);
int qelSystemDependencyReportCommand(CommandRequest *request, const char *argument);
