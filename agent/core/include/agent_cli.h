// The command-line front end: the option table agentCommands, parsing an argument vector into a
// request, running it here or in the daemon over the local channel, and the one catalog message
// that each result selects. The result is the program's exit status.
#pragma once
#include "agent_channel.h"

// Handler of an option: argument slots and their count.
typedef int (*AgentCommandHandler)(char args[][kCliParmSize], int count);

struct AgentCommand {
  char name[32];
  int id;           // row index, sent to the daemon as serviceId
  int enabled;      // 1 usable on this platform
  int runInDaemon;  // 1 through the channel, 0 in this process
  AgentCommandHandler handler;
};

enum { kAgentCommandCount = 28 };

// The 28 rows, in id order. Not const: tests and fuzzing put recording handlers in it.
extern AgentCommand agentCommands[kAgentCommandCount];

struct AgentCommandRequest {
  AgentCommand command;
  char parms[kCliParmSlots][kCliParmSize];
  int parm_num;
};

// 0 known option with a valid argument count (req filled), 1 otherwise. An argument longer
// than 511 characters is refused.
int parse(int argc, char **argv, AgentCommandRequest *req);
// 0 and the row copied into req, or 1 when no row has that name / id.
int getCommand(const char *option, AgentCommandRequest *req);
int getCommand_from_id(int id, AgentCommandRequest *req);
// The handler's result, run in this process.
int executeCommand(AgentCommandRequest *req);
// The daemon's answer or a channel code.
int runDaemonCommand(AgentCommandRequest *req);
// The whole front end for argv[1] and its arguments; prints the result's message and returns
// the exit status (result 19 exits with 0).
int processCommand(int argc, char **argv);
// The catalog message a result selects for an option (0: none), as processCommand prints it.
int cliResultMessage(int rc, const char *option);
void printHelp(void);
