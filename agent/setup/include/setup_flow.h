// The configuration tool's main flow and its helpers: start-up and shutdown, catalog messages on
// the console, the command line, the clean-up of an earlier release, the child programs it
// runs (the component installer, the older software-distribution command line) and the check
// of the install path against what the boot service accepts.
#pragma once
#include "qel_child.h"
#include "qel_list.h"

enum { kSetupBufSize = 512 };

// The files of earlier releases removed on an upgrade.
extern const char *const obsoleteSys2Files[3];
extern const char *const obsoleteScannerFiles[8];

// The tool's main: zelsetup <install_path> [<data_path> [<response_file>]]. The result codes
// (0, -1, -2, -3, -4, -6, -7, -8, -10, -14, -20, -21, -29, -41, -43, -505) become the exit
// status by their low eight bits.
int zelsetupMain(int argc, char *argv[]);

// Child-process runner, parameters hook, logging, code-set and catalog directories under
// baseDir, i18n: the result of the last (qelLocalizationInit).
int qelInit(void);
// Ends the child-process runner, the i18n state and the logging toolkit (once); returns code.
int QelShutDown(int code);
// Message number of catalog "zelagt", set 2, in the default code set (the built-in text when
// the catalog lacks it), cut to size - 1 bytes into the cleared buffer. 0, or -1 for a number
// out of range or no buffer.
int getNlsMsg(int number, char *buffer, int size);
// getNlsMsg into a 512-byte buffer, printed with a line end; for message 111 the program name
// fills its parameter.
void printNlsMsg(int number);
// The command line into the three 512-byte buffers (install path with "/" and ".." resolved,
// data path with "/", response file). 1 accepted; 0 refused (wrong count, "--help", a missing
// response file, an argument too long for its buffer).
int readNewAgentBaseDir(int argc, char *argv[], char *install, char *data, char *response);
// The key group named for a response error code ("ALL KEYS" for -1, "UNKNOW" for the unknown);
// buffer holds at least 32 bytes. Returns buffer.
char *rcToString(int code, char *buffer);
// Removes dir [+ "/"] + sub with everything below it; a missing one counts as removed. 0; with
// fatal, a failure prints message 79 and gives QelShutDown(-7), else it is only traced.
int remove_directory(const char *dir, const char *sub, int fatal);
// Removes each existing dir [+ "/"] [+ sub + "/"] + name; 0, or with fatal QelShutDown(-43)
// after message 79 at the first failure.
int remove_file_list(const char *dir, const char *sub, const char *const names[], int count, int fatal);
// Asks the older software-distribution command line in dir for its product directory: 1 with
// the directory in out (size bytes), 0 otherwise.
int get_directory_kpdis(const char *dir, char *out, int size);
// Runs the program of argv (searched along PATH) with qel_popen and the flags; with a list of
// kSetupLineMax + 1 byte elements, its output lines are appended. *rc receives the exit code.
// 1 when it was started and collected, 0 when it did not start.
int execkpd(char *const argv[], List *lines, int *rc, int flags);
// Traces the component installer's output line by line, then collects its exit code into *rc.
void check_BEX_install(int pipe, qel_child_process *child, int *rc);
// Installs the security toolkit's operating-system package dir + package (not called by the
// flow): 1 done, 2 package missing, 0 error (always here: this platform has no pkgadd).
int installVALLOX(const char *dir, const char *package);
// Runs the component installer of the install path (ending in "/") with the parameters of
// inst_params: 0 installed; -505 it did not start or failed (message 104 is the caller's).
int invokeInstallBEX(const char *installPath);
// 1 when the boot script may embed the install path (ending in "/"): with "zelagent" it fits
// 127 bytes and holds only letters, digits, "/._-+,@%" and bytes from 0x80; else 0.
int installPathFitsService(const char *installPath);
