// The child-process runner's table: one record per started child, updated by the child-exit
// work (qel_child_exited, called from the SIGCHLD handler) under a pipe-semaphore lock, plus the
// start flags shared by qel_system (qel_system.h) and qel_popen (qel_popen.h).
#pragma once
#include <cstdint>

// Start flags; any combination.
enum {
  QEL_DETACH_PROCESS = 1,          // new session; neither registered nor waited for
  QEL_KEEP_STOPPED_PROCESS = 2,    // a stopped child is left stopped instead of killed
  QEL_WAIT_PROCESS_DIRECTLY = 8,   // the caller waits with its own waitpid; shutdown spares it
  QEL_SPLIT_COMMAND_ARGS = 16,     // qel_system only: split the text, execute without a shell
  QEL_NO_WAIT_PROCESS = 32,        // registered but not waited for
  QEL_UNREGISTERED_PROCESS = 64,   // not registered in the table
  QEL_C_LOCALE_PROCESS = 128,      // qel_popen only: the child gets LC_ALL=C
};

struct qel_child_process {
  int32_t pid;
  int32_t done;       // 1 once the child has ended
  int32_t flags;      // the start flags
  int32_t abnormal;   // 1 when the child did not end by exiting
  int32_t exit_code;  // exit status, or the signal number that ended it, or -1
};

// Creates the table, its lock and its condition and enables the runner; 0, or -1 after
// "qel_system_init: failure creating process info list", "... mutex" or "... cond var".
int qel_system_init(void);
// Disables the runner, kills every registered child not waited for directly, deletes the table
// and wakes every waiter (which then gives up). Nothing when never initialised. Children killed
// here are no longer reaped by the runner.
void qel_system_shutdown(void);
// The SIGCHLD work: reaps every ended or stopped child without blocking and records its status.
// 0; -1 when the runner is not initialised or enabled, or when waiting failed other than with
// ECHILD. Async-signal-safe; keeps errno.
int qel_child_exited(void);
// Records one wait status in the record: a stopped child is killed unless its flags keep it
// (the record stays not done); an exit, a signal, or anything else ends it.
void qel_handle_child_status(qel_child_process *child, int status);
