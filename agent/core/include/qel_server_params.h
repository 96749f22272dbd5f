// Server parameters: the download (command 3) and the local read of the parameter list, and the
// one fixed pass that validates each group, stores it in the agent cache and re-times the
// command queue. A group that meets a missing or bad value ends the pass; the groups before it
// stay applied, the later ones keep their previous values.
#pragma once
#include <cstdint>

#include "qel_command_handlers.h"
#include "qel_props.h"

// 1 once the full hardware scan after the first parameter pass of this run has been queued.
extern int full_hw_scan_scheduled;

// The command form of executeSerializedCommand: the argument is a pointer to two texts, a
// properties file and a directory of scanner files ("" for none); the request is ignored.
// 1 applied, 0 the file is missing or unreadable, else the pass's result.
int qelAgentReadParametersCommand(CommandRequest *request, const char *argument);
// 1 every group applied (or a cache reset scheduled instead), else the first group result that
// was not 1 (0 a value missing or bad, -1 a use-scan period that could not be stored). localDir
// null: scanner files are downloaded; else copied from there.
int processParameters(PropList *parameters, const char *localDir);

// The groups of the pass; each 1 applied, 0 a value missing or bad (or a cache store failed).
int processSwScanParameters(PropList *parameters);
int processFullHWScanParameters(PropList *parameters);
int processServiceTimeoutParameters(PropList *parameters);
int processHWScanPeriodParameters(PropList *parameters);
int processUploadDataPeriodParameters(PropList *parameters);
int processPingPeriodParameters(PropList *parameters);
int processDownloadParametersPeriod(PropList *parameters);
int processGUIDUpdate(PropList *parameters);

// The period the server's last applied parameters gave the command (the agent cache keeps it),
// 0 when they gave none or the command takes no period from them. A queue rebuilt without a
// parameter pass takes it instead of the table's default: a later pass with the same values
// changes nothing.
int64_t serverCommandPeriod(int commandId);

// The stored service timeout as the server calls take it: its low 16 bits (0 when unreadable).
int16_t cachedServiceTimeout(void);
