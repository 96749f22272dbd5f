// Pipe semaphores and the condition built from them. Everything here is async-signal-safe.
#include "qel_process_sem.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_SYSTEM]; }

}  // namespace

// The semaphore's value is the number of unread bytes in the pipe. The starting count must fit
// into the pipe's buffer, because nobody reads yet and a full pipe would block the write.
int createSem(Sem *sem, int count) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - creating pipe %d", VLG_PARM_INT, errno, VLG_PARM_END);
    return 1;
  }
  sem->readFd = fds[0];
  sem->writeFd = fds[1];
  for (int i = 0; i < count; ++i) {
    if (postSem(sem) != 0) {
      QEL_TRACE_ERROR(logger(), "ERROR - incrementing semaphore", VLG_PARM_END);
      destroySem(sem);
      return 1;
    }
  }
  return 0;
}

int postSem(Sem *sem) {
  const char token = 0;
  for (;;) {
    ssize_t n = write(sem->writeFd, &token, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return 1;
  }
}

// Blocks while the pipe is empty. Each byte goes to exactly one reader, so one post releases one
// waiter. A signal that interrupts the read only starts it again; end of file or another error
// gives 1.
int waitSem(Sem *sem) {
  char token;
  for (;;) {
    ssize_t n = read(sem->readFd, &token, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return 1;
  }
}

void destroySem(Sem *sem) {
  if (sem->readFd >= 0) close(sem->readFd);
  if (sem->writeFd >= 0) close(sem->writeFd);
  // The -1 marks make a second call harmless.
  sem->readFd = sem->writeFd = -1;
}

// lock and gate start with one token each and work as free mutexes; wake starts empty, so waiters
// block on it until a broadcast. A failure releases the semaphores already made.
int createCond(Cond *cond) {
  cond->waiters = 0;
  cond->pending = 0;
  if (createSem(&cond->lock, 1) != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - creating first semaphore", VLG_PARM_END);
    return 1;
  }
  if (createSem(&cond->gate, 1) != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - creating second semaphore", VLG_PARM_END);
    destroySem(&cond->lock);
    return 1;
  }
  if (createSem(&cond->wake, 0) != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - creating third semaphore", VLG_PARM_END);
    destroySem(&cond->lock);
    destroySem(&cond->gate);
    return 1;
  }
  return 0;
}

// The caller holds mutex and has it again on return. The waiter counts itself before giving mutex
// up, so a broadcaster that takes mutex afterwards sees it. A wake token posted before the read on
// wake stays in the pipe and is not lost.
int waitCond(Cond *cond, Sem *mutex) {
  waitSem(&cond->gate);
  ++cond->waiters;
  postSem(&cond->gate);
  postSem(mutex);
  waitSem(&cond->wake);
  waitSem(&cond->lock);
  bool last = --cond->pending == 0;
  postSem(&cond->lock);
  if (last) postSem(&cond->gate);
  waitSem(mutex);
  return 0;
}

int broadcastCond(Cond *cond) {
  waitSem(&cond->lock);
  if (cond->waiters == 0) {
    postSem(&cond->lock);
    return 0;
  }
  // The gate stays taken until the last woken waiter has left, so no new waiter joins this round.
  if (cond->pending == 0) waitSem(&cond->gate);
  // With three waiters, pending becomes 3 and three tokens go to wake. Each woken waiter takes 1
  // off pending, and the one that reaches 0 gives the gate back.
  int woken = cond->waiters;
  cond->pending += woken;
  cond->waiters = 0;
  postSem(&cond->lock);
  for (int i = 0; i < woken; ++i) postSem(&cond->wake);
  return 0;
}
