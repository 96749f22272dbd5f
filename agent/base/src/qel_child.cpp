// The runner's table, its lock and condition, start-up and shutdown, and the child-exit work.
#include "qel_child.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

#include "qel_child_internal.h"
#include "qel_trace.h"

// Records child processes in a table and lets callers wait for their end. One semaphore guards the
// table: qel_system_pre takes it, qel_system_wait expects it to be held, and qel_system_post
// releases it. qel_child_exited collects ended children, stores their results and wakes the
// waiters; a direct waiter calls waitpid for its own child instead. qel_system_init must come
// first, and shutdown makes the waiters give up.
List *child_processes;
std::atomic<int> qel_system_initialized{0};
std::atomic<int> qel_system_enabled{0};

namespace {

Sem tableLock{-1, -1};
Cond tableCond{0, 0, {-1, -1}, {-1, -1}, {-1, -1}};
bool semaphoresMade = false;

auto startStop() { return traceLoggers[TRACE_START_STOP]; }

// The record found may be removed by another thread as soon as the lock is released, so the
// pointer must not be kept beyond that.
qel_child_process *findChild(int pid) {
  for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e)) {
    auto *child = static_cast<qel_child_process *>(e);
    if (child->pid == pid) return child;
  }
  return nullptr;
}

// The enabled flag is tested first because shutdown leaves no table to search.
bool givesUp(int pid) { return !qel_system_enabled || findChild(pid) == nullptr; }

int waitThroughCondition(int pid) {
  if (givesUp(pid)) return 0;
  while (!findChild(pid)->done) {
    waitCond(&tableCond, &tableLock);
    // The record is looked up anew after each wake-up, since it or the whole table may be gone by
    // then.
    if (givesUp(pid)) return 0;
  }
  return 1;
}

int waitDirectly(int pid) {
  for (;;) {
    qel_child_process *child = findChild(pid);
    if (child != nullptr && child->done) return 1;
    // The lock is released while waitpid blocks, so that other threads can use the table, and is
    // taken again before the record is touched.
    qel_system_post();
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid, &status, WUNTRACED);
    } while (got < 0 && errno == EINTR);
    // ECHILD may mean that qel_child_exited collected the child first; then done is set and the
    // next round returns 1.
    int waitError = got < 0 ? errno : 0;
    waitSem(&tableLock);
    if (givesUp(pid)) return 0;
    child = findChild(pid);
    if (got == pid) qel_handle_child_status(child, status);
    // Collected by someone without a record of it: its end cannot be known any more.
    if (!child->done && waitError == ECHILD) return 0;
  }
}

}  // namespace

// On 1 the caller holds the lock and must call qel_system_post; on 0 it does not hold it.
int qel_system_pre(void) {
  if (!qel_system_initialized || !qel_system_enabled) return 0;
  waitSem(&tableLock);
  if (!qel_system_enabled) {  // shut down while we waited for the lock
    postSem(&tableLock);
    return 0;
  }
  return 1;
}

void qel_system_post(void) { postSem(&tableLock); }

// The lock is still held on every return. A result of 0 covers a failed registration, a wait given
// up and a call that was not to wait.
int qel_system_wait(int pid, int flags, qel_child_process *result) {
  if (!(flags & QEL_UNREGISTERED_PROCESS)) {
    qel_child_process record{pid, 0, flags, 0, 0};
    if (append(child_processes, &record) != 0) return 0;
  }
  // The record stays in the table, where qel_child_exited can fill it in.
  if (flags & QEL_NO_WAIT_PROCESS) return 0;
  int found = (flags & QEL_WAIT_PROCESS_DIRECTLY) ? waitDirectly(pid) : waitThroughCondition(pid);
  if (!found) return 0;
  qel_child_process *child = findChild(pid);
  // Copied first, because removing the record frees its node.
  qel_child_process copy = *child;
  listRemove(child_processes, child);
  if (result != nullptr) *result = copy;
  return 1;
}

int qel_system_init(void) {
  List *table = createList(sizeof(qel_child_process));
  if (table == nullptr) {
    QEL_TRACE_ERROR(startStop(), "qel_system_init: failure creating process info list", VLG_PARM_END);
    return -1;
  }
  // The semaphores outlive a shutdown: threads woken by it still use them on their way out.
  if (!semaphoresMade) {
    if (createSem(&tableLock, 1) != 0) {
      QEL_TRACE_ERROR(startStop(), "qel_system_init: failure creating mutex", VLG_PARM_END);
      deleteList(table);
      return -1;
    }
    if (createCond(&tableCond) != 0) {
      QEL_TRACE_ERROR(startStop(), "qel_system_init: failure creating cond var", VLG_PARM_END);
      destroySem(&tableLock);
      deleteList(table);
      return -1;
    }
    semaphoresMade = true;
  }
  waitSem(&tableLock);
  if (qel_system_enabled) {  // already running: keep the table in use
    postSem(&tableLock);
    deleteList(table);
    return 0;
  }
  // The table is in place before the flags announce it.
  child_processes = table;
  qel_system_initialized = 1;
  qel_system_enabled = 1;
  postSem(&tableLock);
  return 0;
}

void qel_system_shutdown(void) {
  if (!qel_system_initialized) return;
  waitSem(&tableLock);
  if (!qel_system_enabled) {
    postSem(&tableLock);
    return;
  }
  qel_system_enabled = 0;
  for (void *e = getNext(child_processes, nullptr); e != nullptr;) {
    auto *child = static_cast<qel_child_process *>(e);
    e = getNext(child_processes, e);  // before the record's node is freed
    // Such a child is not killed; its waiter still collects it and then gives up on seeing the
    // flag cleared.
    if (child->flags & QEL_WAIT_PROCESS_DIRECTLY) continue;
    // A done child has been collected and its pid may belong to another process by now.
    if (!child->done && kill(child->pid, SIGKILL) != 0)
      QEL_TRACE_ERROR(startStop(), "qel_system_shutdown: failure killing process (pid = %d) - errno: %d", VLG_PARM_INT,
                      child->pid, VLG_PARM_INT, errno, VLG_PARM_END);
    listRemove(child_processes, child);
  }
  deleteList(child_processes);
  child_processes = nullptr;
  // Sleeping waiters must wake to see that the table is gone and return 0.
  broadcastCond(&tableCond);
  postSem(&tableLock);
}

void qel_handle_child_status(qel_child_process *child, int status) {
  // A stopped child has not ended, so done stays 0; after the kill, a later waitpid reports its
  // end.
  if (WIFSTOPPED(status)) {
    if (!(child->flags & QEL_KEEP_STOPPED_PROCESS)) kill(child->pid, SIGKILL);
    return;
  }
  child->done = 1;
  if (WIFEXITED(status)) {
    // An exit with 3 gives abnormal 0 and code 3; a death by signal gives abnormal 1 and the
    // signal number.
    child->abnormal = 0;
    child->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    child->abnormal = 1;
    child->exit_code = WTERMSIG(status);
  } else {
    child->abnormal = 1;
    child->exit_code = -1;
  }
}

int qel_child_exited(void) {
  const int savedErrno = errno;
  if (!qel_system_initialized) return -1;
  waitSem(&tableLock);
  if (!qel_system_enabled) {
    postSem(&tableLock);
    errno = savedErrno;
    return -1;
  }
  int status = 0;
  pid_t pid;
  // Loops because several children may have ended by the time of one call. Children without a
  // record are collected too, and their status is dropped.
  while ((pid = waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0) {
    qel_child_process *child = findChild(pid);
    if (child != nullptr) qel_handle_child_status(child, status);
  }
  const int waitError = pid < 0 ? errno : 0;
  // Waiters may wait for different children, so all are woken and each checks its own record.
  broadcastCond(&tableCond);
  postSem(&tableLock);
  errno = savedErrno;
  // Having no children left is a normal outcome, not a failure.
  return pid < 0 && waitError != ECHILD ? -1 : 0;
}
