// The daemon side of the command channel: one request received, run and answered per call, and
// the handlers of the daemon options built so far.
#pragma once
#include "agent_channel.h"

// 5 when the daemon must end its loop (the stop sequence has run), else the command result or
// a channel code.
int handleCLIRequest(void);
// Runs the block's option: 1 for an id outside 0-27, a parm_num outside 0-10, or a slot below
// parm_num with no NUL within its 512 bytes (nothing runs then); else the handler's result.
int executeDaemonCommand(CliServiceRequest *block);
// Reloads zelagent.ini and applies the trace level, trace size and message-log size: 0; 26 some
// values were replaced by defaults; 22 the reload failed. Also the hang-up signal's work.
int reload_configuration_file(char args[][kCliParmSize], int count);
