// Running a command as a child process, through "/bin/sh -c", split into its own argument
// vector or given as one, optionally in a directory and a new session, waited for or left
// running (qel_child.h for the flags and the table).
#pragma once
#include "qel_child.h"

// For a newly forked child: closes every descriptor from 1 up (descriptor 0 stays open); 0.
int close_open_descriptors(void);
// Forks and starts the command (first argument unused, pass 0). The child closes its inherited
// descriptors from 1 up, enters dir when given (a failure is ignored), gets LD_LIBRARY_PATH set
// to BEXcfgDir alone when the command text contains that (non-empty) directory, has standard
// output and error on /dev/null, starts a new session with QEL_DETACH_PROCESS and executes the
// command (with QEL_SPLIT_COMMAND_ARGS directly, by path, else through "/bin/sh" "-c"); a child
// that cannot execute kills itself with SIGKILL. The child's pid, or -1 when it cannot fork.
int qel_spawn_process(int unused, const char *command, const char *dir, int flags);
// Runs the command and, as the flags say, waits for it. 1 when started detached or when it
// ended by exiting (its status in *exitCode when given); 0 when it did not start, was not or
// could not be waited for, or ended otherwise (the signal number, or -1, in *exitCode). 0 and
// nothing started before qel_system_init and after qel_system_shutdown.
int qel_system(int unused, const char *command, const char *dir, int flags, int *exitCode);
// qel_system for a program given as its argument vector (ending in a null entry): argv[0] is
// executed by path, without a shell and without splitting; LD_LIBRARY_PATH is set to BEXcfgDir
// when one of the arguments contains it. Directory, standard streams, flags (but
// QEL_SPLIT_COMMAND_ARGS, which has nothing to split) and results as qel_system.
int qel_systemv(int unused, const char *const argv[], const char *dir, int flags, int *exitCode);
