// Inventory scan commands: the software inventory (local scan, then the remote one when it is
// switched on) on the inventory thread for command 4 or synchronously for the command line, and
// the synchronous hardware and full hardware scans with their plug-in and upload. Traces go to
// INVENTORY.
#pragma once
#include <atomic>

#include "qel_command_handlers.h"
#include "qel_thread.h"

// 1 while a software inventory runs: written by the inventory thread and the commands thread,
// read by the command-line and catalog work, with no lock in common.
extern std::atomic<int> scanning;
// The inventory thread, created by the first command 4; null until then and after the
// scheduler's clean-up.
extern QelThread *inv_thread;

// The scanning flag.
int isInventoryRunning(void);
// One software inventory: 1 success, 14 failed or skipped, 0 the remote-scan switch could not
// be read. The remote scan is skipped once the agent is stopping.
int scanInvFunction(void);
// Body of the inventory thread.
void *qelScanInvFunctionAsynchCommand(void *unused);
// Stop callback of the inventory thread (also called at shutdown); traces and gives 1. A scan in
// progress is not interrupted here: shutdown kills the scanner child first.
int qelScanInventoryCommandStop(void);
// "-sw": 1, 16 upload failed, 17 an inventory is running, 47 the scanner cache was not reset,
// else the scanInvFunction result.
int qelScanInvFunctionSynchCommand(CommandRequest *request, const char *argument);
// "-hw" and "-fullhw": 1, 18 scan failed, 19 plug-in failed (no upload), 20 upload failed.
int qelSyncHwScanCommand(CommandRequest *request, const char *argument);
int qelFullHwScanCommand(CommandRequest *request, const char *argument);
// The full hardware scan alone; 1 or 0.
int qelFullHwScanCoreFunction(void);
// One plug-in; 1 accepted, 0 otherwise.
int doPlugin(void);
