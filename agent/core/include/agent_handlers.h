// The daemon side of the command channel: one request received, run and answered per call, and
// the handlers of the daemon options built so far.
#pragma once
#include <atomic>

#include "agent_channel.h"
#include "qel_upload.h"

// 5 when the daemon must end its loop (the stop sequence has run), else the command result or
// a channel code.
int handleCLIRequest(void);
// Runs the block's option: 1 for an id outside 0-27 or of an option the table runs in the front
// end, a parm_num outside 0-10, or a slot below parm_num with no NUL within its 512 bytes
// (nothing runs then); else the handler's result.
int executeDaemonCommand(CliServiceRequest *block);
// Reloads zelagent.ini and applies the trace level, trace size and message-log size: 0; 26 some
// values were replaced by defaults; 22 the reload failed. Also the hang-up signal's work.
int reload_configuration_file(char args[][kCliParmSize], int count);

// --- The daemon options' handlers. Each returns the CliResult the front end prints.

// 1 while a synchronous hardware scan runs on any thread; a second one is refused (63).
extern std::atomic<int> sync_hw_scan_pending;

// The scheduled commands and the upload copy that the options run at once. Not const: tests put
// fakes in, to see each option's result mapping.
struct CliCommandTargets {
  CommandHandler plugin;              // -p, and the plug-in queued by -set userdataN
  CommandHandler inventoryScan;       // queued by -s
  CommandHandler downloadParameters;  // -param
  CommandHandler readParameters;      // -read_parameters: the argument is a const char *[2]
  CommandHandler syncSwScan;          // -sw
  CommandHandler syncHwScan;          // -hw
  CommandHandler fullHwScan;          // -fullhw
  CommandHandler checkForNewAgent;    // -selfupdate
  int (*prepareUpload)(void);         // -prepare_upload: 1 copied
};
extern CliCommandTargets cliTargets;

// Queues the handler once in 10 seconds for the scheduler: 19 queued, 18 not.
int scheduleCLICommands(CommandHandler handler);
// 0 the scanner cache was reset, else 7.
int execResetBEXcache(void);

int execPlugin(char args[][kCliParmSize], int count);
int scheduleInventory(char args[][kCliParmSize], int count);
int getNewParameters(char args[][kCliParmSize], int count);
int readParametersFile(char args[][kCliParmSize], int count);
int setConfigValue(char args[][kCliParmSize], int count);
int execSyncSwScan(char args[][kCliParmSize], int count);
int execSyncHwScan(char args[][kCliParmSize], int count);
int execFullHwScan(char args[][kCliParmSize], int count);
int execSelfUpdate(char args[][kCliParmSize], int count);
// local 1: the front end's own copy when no daemon runs; otherwise under the task permission.
int prepareUpload(char args[][kCliParmSize], int local);
int dumpCmds(char args[][kCliParmSize], int count);
// Run BEXcfgDir/bxscansw (bxscanfs) with the arguments exactly as received: 0, or 47.
int execBexSwScan(char args[][kCliParmSize], int count);
int execBexFsScan(char args[][kCliParmSize], int count);
