// PLACEHOLDER for the boot-service library (init script, run-level links, agent start and stop),
// which another change provides for both programs. Until it lands the tool links these small
// stand-ins with the same names and results; delete this header and its source then.
#pragma once

// Writes /etc/init.d/zel for installDir + program and creates the missing run-level links.
// 1 written; 0 refused (installPathFitsService) or the script cannot be created.
int setAsService(const char *program, const char *installDir);
// Runs installDir + "zelagent" with -g: 0 started or already running (exit 0 or 12), 1 no
// program, 2 failed, 3 the security toolkit's prerequisite is missing (exit 58).
int startService(const char *installDir);
// Runs installDir + "zelagent" with -e: 0 stopped or not running (exit 5 or 6), 1 no program,
// 2 failed.
int stopService(const char *installDir);
