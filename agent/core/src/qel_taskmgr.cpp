// Task-conflict manager over one POSIX mutex and one condition on the monotonic clock. Besides
// the running flags it records which thread holds each TaskId: a thread asking for a TaskId
// whose row names a TaskId it holds itself is refused at once instead of waiting for itself.
#include "qel_taskmgr.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "agent_startup.h"
#include "agent_trace.h"

// The acquire calls grant a TaskId only while no TaskId in its conflict row is running.
// init_taskmgr builds dep_matrix, whose rows point into master_tasks, and then readies the mutex
// and condition; until then acquire and release calls return TASKMGR_ERROR. An acquire locks,
// checks the refusals, reads the row through the matrix, and either records flag and holder or
// waits, while a release clears the flag and wakes the waiters to look again. stop_taskmgr has to
// come before close_taskmgr, so that waiters can leave before the matrix and lock go away.
unsigned char master_tasks[kTaskCount];
TaskDependencies *dep_matrix = nullptr;

namespace {

// The rows in their stored order; the table is deliberately not symmetric.
struct ConflictRow {
  int count;
  // Unused places are zero, and 0 is itself a valid TaskId, so loops must stop at count. The
  // longest row already fills all six places.
  int ids[6];
};
// Row 1 lists 3 but row 3 does not list 1: with 3 running a request for 1 waits, while with 1
// running a request for 3 is granted. A second run of the same task is held back only where the
// row lists its own id.
const ConflictRow kConflicts[kTaskCount] = {
    {2, {1, 0}},              // plug-in
    {4, {0, 3, 1, 4}},        // hardware scan
    {3, {3, 4, 2}},           // software scan
    {5, {2, 3, 4, 6, 9}},     // data upload
    {5, {2, 3, 1, 4, 9}},     // reset cache
    {5, {0, 2, 5, 8, 9}},     // download parameters
    {3, {3, 1, 6}},           // full hardware scan
    {4, {1, 2, 6, 9}},        // prepare upload
    {3, {8, 9, 5}},           // use snapshot
    {6, {9, 8, 5, 4, 7, 3}},  // use report
    {1, {10}},                // self-update
    {0, {}},                  // dependency scan
    {0, {}},                  // dependency report
};

struct CMutex {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool ready;
};
CMutex c_mutex = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};

// The thread that took each TaskId; meaningful only while its flag is set.
pthread_t holders[kTaskCount];

bool validTask(int task) { return task >= 0 && task < kTaskCount; }

// With c_mutex held: 1 when the calling thread holds a TaskId of the row.
bool holdsConflicting(int task) {
  pthread_t self = pthread_self();
  const ConflictRow &row = kConflicts[task];
  for (int i = 0; i < row.count; i++) {
    int other = row.ids[i];
    // The flag is tested first because a release clears only the flag and leaves the old thread in
    // holders.
    if (master_tasks[other] != 0 && pthread_equal(holders[other], self)) return true;
  }
  return false;
}

void grant(int task) {
  set_task_permissions(task);
  holders[task] = pthread_self();
}

// The refusals every request meets before it may wait; -1 when none applies.
int refusal(int task) {
  if (stopping_agent) return TASKMGR_STOPPING;
  if (holdsConflicting(task)) {
    CORE_ERR(TRACE_CORE, "Task %d refused: the calling thread holds a task it conflicts with", VLG_PARM_INT, task,
             VLG_PARM_END);
    return TASKMGR_SELF_CONFLICT;
  }
  // Callers tell a refusal from -1 by its sign, so the refusal codes have to stay non-negative.
  return -1;
}

int unlockResult(int result) {
  if (pthread_mutex_unlock(&c_mutex.mutex) != 0) return TASKMGR_ERROR;
  return result;
}

}  // namespace

int init_dependencies(void) {
  for (unsigned char &flag : master_tasks) flag = 0;
  destroy_dependencies();
  // The empty parentheses null the tasks pointers, so if a later row fails to allocate,
  // destroy_dependencies can still delete the rows not yet reached.
  auto *rows = new (std::nothrow) TaskDependencies[kTaskCount]();
  if (rows == nullptr) return 1;
  for (int t = 0; t < kTaskCount; t++) {
    rows[t].count = kConflicts[t].count;
    if (rows[t].count == 0) continue;
    rows[t].tasks = new (std::nothrow) unsigned char *[rows[t].count];
    if (rows[t].tasks == nullptr) {
      dep_matrix = rows;
      destroy_dependencies();
      return 1;
    }
    // The row stores addresses of the live flags, so setting or clearing a flag needs no update
    // here. Row 0 becomes {&master_tasks[1], &master_tasks[0]}.
    for (int i = 0; i < rows[t].count; i++) rows[t].tasks[i] = &master_tasks[kConflicts[t].ids[i]];
  }
  dep_matrix = rows;
  return 0;
}

void destroy_dependencies(void) {
  if (dep_matrix == nullptr) return;
  for (int t = 0; t < kTaskCount; t++) delete[] dep_matrix[t].tasks;
  delete[] dep_matrix;
  dep_matrix = nullptr;
}

// An empty row, as for 11 and 12, always gives 1; a missing matrix or an invalid id gives 0. It
// takes no lock itself, so the acquire functions call it with c_mutex held.
int has_task_permissions(int task) {
  if (dep_matrix == nullptr || !validTask(task)) return 0;
  const TaskDependencies &row = dep_matrix[task];
  for (int i = 0; i < row.count; i++)
    if (*row.tasks[i] != 0) return 0;
  return 1;
}

void set_task_permissions(int task) {
  if (validTask(task)) master_tasks[task] = 1;
}

void reset_task_permissions(int task) {
  if (validTask(task)) master_tasks[task] = 0;
}

int is_running(int task) { return validTask(task) ? master_tasks[task] : 0; }

int init_mutex_impl(void) {
  if (c_mutex.ready) return 0;
  if (pthread_mutex_init(&c_mutex.mutex, nullptr) != 0) return 1;
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) {
    pthread_mutex_destroy(&c_mutex.mutex);
    return 1;
  }
  // The deadline in acquire_task_permission_impl is read from the same clock, so both must change
  // together. A step of the wall clock then neither shortens nor lengthens a wait.
  int rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(&c_mutex.cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    pthread_mutex_destroy(&c_mutex.mutex);
    return 1;
  }
  c_mutex.ready = true;
  return 0;
}

int notify_waiting_threads(void) {
  if (!c_mutex.ready) return 0;
  // Taking the mutex means a waiter that has just made its checks is already inside the wait, so
  // it cannot miss the broadcast.
  if (pthread_mutex_lock(&c_mutex.mutex) != 0) return 1;
  pthread_cond_broadcast(&c_mutex.cond);
  return pthread_mutex_unlock(&c_mutex.mutex) == 0 ? 0 : 1;
}

int destroy_mutex_impl(void) {
  if (!c_mutex.ready) return 0;
  pthread_cond_broadcast(&c_mutex.cond);
  c_mutex.ready = false;
  int result = 0;
  if (pthread_mutex_destroy(&c_mutex.mutex) != 0) result = 1;
  if (pthread_cond_destroy(&c_mutex.cond) != 0) result = 1;
  return result;
}

int init_taskmgr(void) {
  if (init_dependencies() != 0) return 1;
  if (init_mutex_impl() != 0) {
    destroy_dependencies();
    return 1;
  }
  return 0;
}

// Woken waiters leave with TASKMGR_STOPPING only if stopping_agent is already set; otherwise they
// check again and go back to waiting.
int stop_taskmgr(void) {
  notify_waiting_threads();
  return 0;
}

int close_taskmgr(void) {
  if (c_mutex.ready && pthread_mutex_lock(&c_mutex.mutex) == 0) {
    destroy_dependencies();
    pthread_mutex_unlock(&c_mutex.mutex);
  }
  return destroy_mutex_impl();
}

int acquire_task_permission_impl(int task, int seconds) {
  if (!validTask(task) || !c_mutex.ready) return TASKMGR_ERROR;
  if (pthread_mutex_lock(&c_mutex.mutex) != 0) return TASKMGR_ERROR;
  timespec deadline;
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return unlockResult(TASKMGR_ERROR);
  // The deadline is fixed once, before the loop, so wake-ups that bring no grant do not extend the
  // wait. A negative value counts as 0, which still allows one attempt before the timeout.
  deadline.tv_sec += seconds < 0 ? 0 : seconds;
  for (;;) {
    if (int r = refusal(task); r >= 0) return unlockResult(r);
    if (has_task_permissions(task)) {
      grant(task);
      return unlockResult(TASKMGR_OK);
    }
    int rc = pthread_cond_timedwait(&c_mutex.cond, &c_mutex.mutex, &deadline);
    if (rc == ETIMEDOUT) return unlockResult(TASKMGR_TIMEOUT);
    if (rc != 0) return unlockResult(TASKMGR_ERROR);
  }
}

int try_acquire_task_permissions_impl(int task) {
  if (!validTask(task) || !c_mutex.ready) return TASKMGR_ERROR;
  if (pthread_mutex_lock(&c_mutex.mutex) != 0) return TASKMGR_ERROR;
  int result = refusal(task);
  if (result < 0) {
    result = has_task_permissions(task) ? TASKMGR_OK : TASKMGR_BUSY;
    if (result == TASKMGR_OK) grant(task);
  }
  return unlockResult(result);
}

int release_task_permissions_impl(int task) {
  if (!validTask(task) || !c_mutex.ready) return TASKMGR_ERROR;
  if (pthread_mutex_lock(&c_mutex.mutex) != 0) return TASKMGR_ERROR;
  reset_task_permissions(task);
  // Waiters may want different TaskIds, so all of them are woken; a single signal could reach one
  // that is still blocked. The holder is not compared, so callers must release only what they were
  // granted.
  pthread_cond_broadcast(&c_mutex.cond);
  return unlockResult(TASKMGR_OK);
}

int acquire_task_permissions(int task, int seconds) { return acquire_task_permission_impl(task, seconds); }
int try_acquire_task_permissions(int task) { return try_acquire_task_permissions_impl(task); }
int release_task_permissions(int task) { return release_task_permissions_impl(task); }
