// The task-conflict manager: one running flag per kind of activity (TaskId) and a fixed table
// of the TaskIds that must not be running when a TaskId starts. Scheduled commands and
// command-line actions take a permission before they run and release it afterwards.
//
// Results of the acquire calls: 0 granted, 1 mutex or clock error, 2 busy (try only), 4 time-out,
// 5 the agent is stopping (nothing granted, nothing to release), 6 the calling thread itself
// holds a TaskId that the request must wait for (it could only wait for itself).
// Waits run on CLOCK_MONOTONIC, so a change of the wall clock neither stretches nor cuts them.
#pragma once

enum {
  kTaskCount = 13,  // TaskIds 0 to 12
  TASK_NONE = -123,
};

enum TaskId {
  TASK_PLUGIN = 0,
  TASK_HW_SCAN = 1,
  TASK_SW_SCAN = 2,
  TASK_UPLOAD = 3,
  TASK_RESET_CACHE = 4,
  TASK_DOWNLOAD_PARAMETERS = 5,
  TASK_FULL_HW_SCAN = 6,
  TASK_PREPARE_UPLOAD = 7,
  TASK_USE_SNAPSHOT = 8,
  TASK_USE_REPORT = 9,
  TASK_SELF_UPDATE = 10,
  TASK_DEPENDENCY_SCAN = 11,
  TASK_DEPENDENCY_REPORT = 12,
};

enum {
  TASKMGR_OK = 0,
  TASKMGR_ERROR = 1,
  TASKMGR_BUSY = 2,
  TASKMGR_TIMEOUT = 4,
  TASKMGR_STOPPING = 5,
  TASKMGR_SELF_CONFLICT = 6,
};

// One row of dep_matrix: the running flags (in master_tasks) that must all be clear.
struct TaskDependencies {
  int count;
  unsigned char **tasks;
};

// Running flag of each TaskId (1 running); guarded by c_mutex.
extern unsigned char master_tasks[kTaskCount];
// kTaskCount rows in TaskId order; null until init_dependencies.
extern TaskDependencies *dep_matrix;

// 0 ready; 1 when the mutex or the condition cannot be created (the table is freed again).
int init_taskmgr(void);
// Wakes every waiter, so that it sees stopping_agent; 0.
int stop_taskmgr(void);
// Frees the table, wakes waiters and destroys mutex and condition: 0, or 1 when destroying
// failed. No thread may be waiting or about to call in any more.
int close_taskmgr(void);

// Waits up to `seconds` for the TaskId's row to be clear and marks the TaskId running for the
// calling thread. A TaskId outside 0-12 is an error (1).
int acquire_task_permissions(int task, int seconds);
// One try: 0 granted, 2 busy, 1 error, 5 stopping, 6 self-conflict.
int try_acquire_task_permissions(int task);
// Clears the TaskId's running flag and wakes every waiter; 0, or 1 on a mutex error.
int release_task_permissions(int task);

// Called with c_mutex held. 1 when no TaskId of the row is running (an empty row: always).
int has_task_permissions(int task);
void set_task_permissions(int task);
void reset_task_permissions(int task);
int is_running(int task);
// Build (clearing every flag) or free dep_matrix; init gives 0, or 1 when memory runs out.
int init_dependencies(void);
void destroy_dependencies(void);

// Platform layer.
int init_mutex_impl(void);
int destroy_mutex_impl(void);
int notify_waiting_threads(void);
int acquire_task_permission_impl(int task, int seconds);
int try_acquire_task_permissions_impl(int task);
int release_task_permissions_impl(int task);
