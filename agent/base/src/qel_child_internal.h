// The runner's shared state and the steps qel_system and qel_popen are built from.
#pragma once
#include <atomic>

#include "qel_child.h"
#include "qel_list.h"
#include "qel_process_sem.h"

extern List *child_processes;  // of qel_child_process; null before init and after shutdown
// Read by the child-exit work, which may run in a signal handler or on another thread than the
// one that sets them: lock-free atomics, so the read is defined and async-signal-safe there.
extern std::atomic<int> qel_system_initialized;
extern std::atomic<int> qel_system_enabled;
static_assert(std::atomic<int>::is_always_lock_free);

// 0 when the runner is not initialised or not enabled; otherwise takes the table lock and gives 1.
int qel_system_pre(void);
// Releases the table lock.
void qel_system_post(void);
// With the table lock held: registers the child unless QEL_UNREGISTERED_PROCESS, then, unless
// QEL_NO_WAIT_PROCESS, waits for its end through the table condition or (with
// QEL_WAIT_PROCESS_DIRECTLY) its own waitpid, releasing the lock meanwhile. 1 with the final
// record copied into *result (which may be null) and removed from the table; 0 when it was not
// waited for or the wait gave up (runner disabled, record gone).
int qel_system_wait(int pid, int flags, qel_child_process *result);
