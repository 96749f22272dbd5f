// The options that run in the front end whether or not a daemon runs: the version, the hand-made
// first-failure data capture, the schedule listing, the cache reset and the preparation of a
// clonable image.
#pragma once
#include "agent_channel.h"

// Prints the version and the product notice: 0.
int printVersion(char args[][kCliParmSize], int count);
// Copies the listed diagnostic files that exist into a dated capture directory: 0, 1 failed.
int captureCoreData(char args[][kCliParmSize], int count);
// The capture step: 3 done, 4 failed (the files copied so far stay).
int captureFfdcFiles(void);
// Asks a daemon to write its queue, then lists the schedule from the caches without ever writing
// them: 0, 1 failed.
int execCmds(char args[][kCliParmSize], int count);
// Stops the agent, removes the cache, scanner and upload directories and starts it again: 0
// (also when the restart failed), 1 the agent could not be stopped or prepared.
int execResetCache(char args[][kCliParmSize], int count);
// Stops the agent and marks it for the clean-up at the end of this run: 0, 1 not stopped.
int prepareAgentClone(char args[][kCliParmSize], int count);
// The catalog message of a command's display name: 120 + id for 0-13, else -1.
int command_id_to_ruv_key(int commandId);
