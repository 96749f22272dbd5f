// Agent thread object. Status, wake-up and sleep share the OS record's mutex, so a stop or an
// update asked for before the thread reaches its sleep is never lost.
#include "qel_thread.h"

#include <new>

namespace {

// Holds the thread's critical section for a scope.
class Critical {
 public:
  explicit Critical(QelThread *t) : os_(t->os), held_(enterCriticalQelThread(os_) == 0) {}
  ~Critical() {
    if (held_) exitCriticalQelThread(os_);
  }
  Critical(const Critical &) = delete;
  Critical &operator=(const Critical &) = delete;
  bool held() const { return held_; }
  void release() {
    if (held_) exitCriticalQelThread(os_);
    held_ = false;
  }

 private:
  OSThread *os_;
  bool held_;
};

}  // namespace

int setQelThreadStackSize() { return 0; }

QelThread *createQelThread(int (*init)(), void *(*run)(void *), void (*stop)(), int (*clean)()) {
  if (run == nullptr) return nullptr;
  QelThread *t = new (std::nothrow) QelThread{nullptr, init, run, stop, clean, QEL_THREAD_STOP};
  if (t == nullptr) return nullptr;
  t->os = createOSThread();
  if (t->os == nullptr) {
    delete t;
    return nullptr;
  }
  int failed = 0;
  {
    Critical section(t);
    if (!section.held())
      failed = 1;
    else if (init != nullptr)
      failed = init();
  }
  if (failed != 0) {
    cleanOSThread(t->os);
    delete t;
    return nullptr;
  }
  return t;
}

int startQelThread(QelThread *t) {
  if (t == nullptr) return -1;
  Critical section(t);
  if (!section.held() || t->status != QEL_THREAD_STOP) return -1;
  t->status = QEL_THREAD_RUNNING;
  if (startOSThread(t->os, t->run, nullptr) != 0) {
    t->status = QEL_THREAD_STOP;
    return -1;
  }
  return 0;
}

int stopQelThread(QelThread *t) {
  if (t == nullptr) return -1;
  {
    Critical section(t);
    if (!section.held()) return -1;
    forceSetQelThreadStatus(t, QEL_THREAD_STOP);
  }
  if (t->stop != nullptr) t->stop();
  return stopOSThread(t->os);
}

int cleanQelThread(QelThread *t) {
  if (t == nullptr) return -1;
  Critical section(t);
  if (!section.held() || t->status != QEL_THREAD_STOP) return -1;
  if (t->clean != nullptr && t->clean() != 0) return -1;
  // The record's mutex cannot be destroyed while it is held.
  section.release();
  if (cleanOSThread(t->os) != 0) return -1;
  delete t;
  return 0;
}

int forceSetQelThreadStatus(QelThread *t, int status) {
  if (t == nullptr) return -1;
  t->status = status;
  if (isItMe(t->os) == 0) return wakeOSThread(t->os) == 0 ? 0 : -1;
  return 0;
}

int setQelThreadStatus(QelThread *t, int status) {
  if (t == nullptr) return -1;
  Critical section(t);
  if (!section.held()) return -1;
  if (t->status == QEL_THREAD_RUNNING) return forceSetQelThreadStatus(t, status);
  if ((t->status == QEL_THREAD_STOP || t->status == QEL_THREAD_UPDATE) && status == QEL_THREAD_RUNNING &&
      isItMe(t->os) != 0)
    return forceSetQelThreadStatus(t, status);
  return -1;
}

int getQelThreadStatus(QelThread *t, int *status) {
  if (t == nullptr || status == nullptr) return -1;
  Critical section(t);
  if (!section.held()) return -1;
  *status = t->status;
  return 0;
}

int sleepQelThread(QelThread *t, int seconds) {
  if (t == nullptr) return -1;
  // No scope guard here: a cancel during the sleep releases the mutex through the sleep's own
  // clean-up handler, and a guard would release it a second time while unwinding.
  if (enterCriticalQelThread(t->os) != 0) return -1;
  int result;
  switch (t->status) {
    case QEL_THREAD_STOP:
    case QEL_THREAD_UPDATE: result = 1; break;
    case QEL_THREAD_RUNNING: result = sleepOSThread(t->os, seconds); break;
    default: result = -1; break;
  }
  exitCriticalQelThread(t->os);
  return result;
}
