// System, use and dependency scan commands: the hardware and full hardware scans of commands 5
// and 6, the use scan (setup, snapshots of command 9, reports of command 10), the dependency
// scan (setup, snapshots of command 12, reports of command 13) with its snapshot counter, and the
// two parameter groups that switch use and dependency scans on and off. Handlers trace to SYSTEM
// (the hardware results to INVENTORY), the parameter groups to SERVICES.
#pragma once
#include "qel_command_handlers.h"
#include "qel_int64.h"
#include "qel_props.h"

// 0 success, -1 the cache cannot be read or written or no configuration version is known, else
// the scanner's failure code.
int useSetupExecute(void);
// 1 success, 0 failure.
int dependencySetupExecute(void);
// The dependencyScanCounter (-1: a setup is needed); each 1, or 0 on a cache failure.
int getDependencyCounter(qel_int64 *out);
int incDependencyCounter(void);
int resetDependencyCounter(void);
// 0 the cache entry cannot be read; else 1, storing value and setting *changed when it differs.
int checkIfChangedAndUpdate(qel_int64 value, int cacheId, int *changed);
// Parameter groups: 1, 0 a missing or bad value, -1 (use scan) a period cannot be stored.
int processUseScanProperties(PropList *parameters, const char *localDir);
int processDependencyScanParameters(PropList *parameters, const char *localDir);
