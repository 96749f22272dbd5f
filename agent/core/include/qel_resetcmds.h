// Reset of the commands file: the scheduler's recovery when mandatory commands have fallen out
// of the queue.
#pragma once

// Removes <cacheDir>/cmds.properties, recreates the commands cache and rebuilds the queue as for
// a new agent: 1 done (also when there was no file), 0 failure.
int executeResetCmdsCommand(void);
