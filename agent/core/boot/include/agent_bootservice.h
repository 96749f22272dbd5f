// The boot service: the init script /etc/init.d/zel, its three run-level links, and starting or
// stopping the agent from another program through the agent's own -g and -e options. Both
// programs link it: the agent for -i and -r, the configuration tool to register and start the
// agent. No locks; every child is waited for before the next step. The link commands and the
// script's own commands run through the shell (qel_system with its runner initialised); the
// agent program itself is started from an argument vector.
#pragma once
#include "qel_trace.h"

// Where the script and the links live.
#define QEL_BOOT_SCRIPT "/etc/init.d/zel"

// The longest agent path (install directory and program) the script may embed.
enum { kBootPathMax = 127 };

// Everywhere below, installDir and program are joined with exactly one "/" (qelJoinPath): the
// directory may be given with or without its final "/".
// 1 when installDir + program may be embedded in the script, which runs it as root at boot
// without quotes: at most kBootPathMax bytes, and only letters, digits, "/._-+,@%" and bytes from
// 0x80. Otherwise 0, with the reason in why (when given).
int bootPathAccepted(const char *program, const char *installDir, const char **why);

// Writes the script for installDir + program through a temporary file in /etc/init.d, mode
// 0700, renamed into place; sets the program's mode to 0700 and creates the missing links
// (their result is only traced). 1 when the script was written; 0 after "Cannot
// create auto startup file." (INSTALL logger) when the path is refused or the script cannot be
// written, and then nothing is written and no link attempted.
int setAsService(const char *program, const char *installDir);

// The agent's -i and -r: enableService and disableService.
int installService(void);
int removeService(void);
// This platform's steps: makeLinks and removeLinks.
int enableService(void);
int disableService(void);

// Creates each missing link (one that exists, even dangling, is left as it is) in the order
// rc0.d, rc1.d, rc2.d: 1 all three present; 0 at the first one that could not be made (links
// made before stay).
int makeLinks(void);
// Removes the three links in that order ("rm -f": an absent link counts as removed): 1, or 0 at
// the first command that failed.
int removeLinks(void);
// Traces that it was called; nothing else.
void writeScriptInitInfo(void);

// Runs the command line through the shell, waiting, with its output and errors discarded: 1 when
// it exited 0; else 0 after "Error while executing command %s" through Error on logger under
// function's name. A command of 512 bytes or more is refused rather than cut.
int qel_execute(const char *command, VlgObject logger, const char *function);

// Runs installDir + "zelagent" -g and waits: 0 started or already running (exit 0 or 12), 1 no
// agent program (nothing run), 2 the start failed, 3 the security toolkit's prerequisite is
// missing (exit 58).
int startService(const char *installDir);
// Runs installDir + "zelagent" -e and waits: 0 stopped or was not running (exit 5 or 6), 1 no
// agent program (nothing to stop), 2 the stop failed (any other end, also exit 0).
int stopService(const char *installDir);
