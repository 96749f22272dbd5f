// OS thread record over POSIX threads. Threads are joinable: a stop joins a thread that has
// ended, so that its id is never probed after it could have been reused, and detaches it only
// after a cancel, where a join could hang on a thread that never reaches a cancellation point.
#include "qel_osthread.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A stop looks at once, then every kProbeStep until the probes' latest times: the last probe
// before the cancel comes kProbeUntil after the first, so a thread that ends on its own within
// that time is joined as soon as it has ended.
constexpr int kProbeStepMs = 10;
constexpr std::chrono::seconds kProbeUntil{3};

// Result of one look at whether the thread has ended: reaped, still running, or an error.
enum class Probe { ended, running, failed };

Probe probe(OSThread *t) {
  const int rc = pthread_tryjoin_np(t->id, nullptr);
  if (rc == 0) return Probe::ended;
  return rc == EBUSY ? Probe::running : Probe::failed;
}

// The id stays as it was: the thread may still be reading it, and nobody uses it unrecorded.
void forget(OSThread *t) { t->recorded = false; }

void releaseOnCancel(void *mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex)); }

// Holds a new thread back until its creator has completed the record, so that the routine
// finds its own id there (isItMe, sleepOSThread). Not the record's mutex: the creator may
// hold that one already. The thread frees the gate once it has passed it.
struct StartGate {
  std::mutex open;
  void *(*routine)(void *);
  void *arg;
};

void *runBehindGate(void *p) {
  auto *gate = static_cast<StartGate *>(p);
  gate->open.lock();
  gate->open.unlock();
  void *(*routine)(void *) = gate->routine;
  void *arg = gate->arg;
  delete gate;
  return routine(arg);
}

}  // namespace

int setOSThreadStackSize() { return 0; }

OSThread *createOSThread() {
  OSThread *t = new (std::nothrow) OSThread{};
  if (t == nullptr) return nullptr;
  if (pthread_cond_init(&t->cond, nullptr) != 0) {
    delete t;
    return nullptr;
  }
  if (pthread_mutex_init(&t->mutex, nullptr) != 0) {
    pthread_cond_destroy(&t->cond);
    delete t;
    return nullptr;
  }
  return t;
}

int startOSThread(OSThread *t, void *(*routine)(void *), void *arg) {
  if (t == nullptr || routine == nullptr) return -1;
  // A thread that left on its own (status set to stop without a stop call) is still recorded:
  // reap it, or let it go as it would have gone detached, before its id is overwritten.
  if (t->recorded && pthread_tryjoin_np(t->id, nullptr) != 0) pthread_detach(t->id);
  forget(t);
  auto *gate = new (std::nothrow) StartGate{{}, routine, arg};
  if (gate == nullptr) return -1;
  std::unique_lock<std::mutex> held(gate->open);
  pthread_t id;
  if (pthread_create(&id, nullptr, runBehindGate, gate) != 0) {
    held.unlock();
    delete gate;
    return -1;
  }
  t->id = id;
  t->recorded = true;
  return 0;  // the gate opens as `held` goes
}

int stopOSThread(OSThread *t) {
  if (t == nullptr || !t->recorded) return -1;
  const auto last = std::chrono::steady_clock::now() + kProbeUntil;
  for (;;) {
    switch (probe(t)) {
      case Probe::ended: forget(t); return 0;
      case Probe::failed: return -1;
      case Probe::running: break;
    }
    if (std::chrono::steady_clock::now() >= last) break;
    poll(nullptr, 0, kProbeStepMs);
  }
  if (pthread_cancel(t->id) != 0) return -1;
  pthread_detach(t->id);
  forget(t);
  return 1;
}

int cleanOSThread(OSThread *t) {
  if (t == nullptr || t->recorded) return -1;
  if (pthread_cond_destroy(&t->cond) != 0) return -1;
  if (pthread_mutex_destroy(&t->mutex) != 0) return -1;
  delete t;
  return 0;
}

int wakeOSThread(OSThread *t) {
  if (t == nullptr || !t->recorded) return -1;
  int previous;
  if (pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous) != 0) return -1;
  pthread_cond_signal(&t->cond);
  pthread_setcanceltype(previous, nullptr);
  return 0;
}

int isItMe(OSThread *t) {
  if (t == nullptr || !t->recorded) return -1;
  return pthread_equal(t->id, pthread_self()) ? 1 : 0;
}

int sleepOSThread(OSThread *t, int seconds) {
  if (t == nullptr) return -1;
  // A record without a thread may be slept on by anyone.
  if (t->recorded && !pthread_equal(t->id, pthread_self())) return -1;
  pthread_testcancel();
  int result = -1;
  int previous;
  bool typeOk = pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous) == 0;
  // A cancel during the wait leaves the mutex locked; the handler gives it back.
  pthread_cleanup_push(releaseOnCancel, &t->mutex);
  if (typeOk) typeOk = pthread_setcanceltype(previous, nullptr) == 0;
  if (typeOk) {
    int rc;
    if (seconds >= 0) {
      timeval now;
      gettimeofday(&now, nullptr);
      const timespec deadline{now.tv_sec + seconds, static_cast<long>(now.tv_usec) * 1000};
      rc = pthread_cond_timedwait(&t->cond, &t->mutex, &deadline);
    } else {
      rc = pthread_cond_wait(&t->cond, &t->mutex);
    }
    result = rc == 0 ? 1 : (rc == ETIMEDOUT ? 0 : -1);
  }
  if (pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous) != 0) result = -1;
  pthread_cleanup_pop(0);
  if (pthread_setcanceltype(previous, nullptr) != 0) result = -1;
  pthread_testcancel();
  return result;
}

int enterCriticalQelThread(OSThread *t) {
  return (t != nullptr && pthread_mutex_lock(&t->mutex) == 0) ? 0 : -1;
}

int exitCriticalQelThread(OSThread *t) {
  return (t != nullptr && pthread_mutex_unlock(&t->mutex) == 0) ? 0 : -1;
}
