// Plain and time-out mutexes. The time-out mutex measures its deadline on the wall clock in whole
// seconds, as the agent's callers expect, not on a monotonic clock.
#include "qel_mutex.h"

#include <cerrno>
#include <ctime>
#include <new>

Mutex createMutex() {
  Mutex m = new (std::nothrow) pthread_mutex_t;
  if (m == nullptr) return nullptr;
  if (pthread_mutex_init(m, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

int lockMutex(Mutex m) { return (m != nullptr && pthread_mutex_lock(m) == 0) ? 0 : 1; }

int unlockMutex(Mutex m) { return (m != nullptr && pthread_mutex_unlock(m) == 0) ? 0 : 1; }

void deleteMutex(Mutex m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(m);
  delete m;
}

TOMutex createTOMutex() {
  TOMutex m = new (std::nothrow) TOMutexRec;
  if (m == nullptr) return nullptr;
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  if (pthread_cond_init(&m->cond, nullptr) != 0) {
    pthread_mutex_destroy(&m->mutex);
    delete m;
    return nullptr;
  }
  m->locked = 0;
  return m;
}

int lockMutexTimeout(TOMutex m, int seconds) {
  if (m == nullptr) return 1;
  const timespec deadline{std::time(nullptr) + seconds, 0};
  if (pthread_mutex_lock(&m->mutex) != 0) return 1;
  int result = 0;
  if (m->locked == 0) {
    m->locked = 1;
  } else {
    for (;;) {
      const int rc = pthread_cond_timedwait(&m->cond, &m->mutex, &deadline);
      if (rc != 0) {
        // A release that coincides with the deadline still counts as a time-out.
        result = rc == ETIMEDOUT ? 2 : 1;
        break;
      }
      if (m->locked == 0) {
        m->locked = 1;
        break;
      }
    }
  }
  pthread_mutex_unlock(&m->mutex);
  return result;
}

int unlockTOMutex(TOMutex m) {
  if (m == nullptr || pthread_mutex_lock(&m->mutex) != 0) return 1;
  m->locked = 0;
  const int signalled = pthread_cond_signal(&m->cond);
  const int unlocked = pthread_mutex_unlock(&m->mutex);
  return (signalled == 0 && unlocked == 0) ? 0 : 1;
}

void deleteTOMutex(TOMutex m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->mutex);
  pthread_cond_destroy(&m->cond);
  delete m;
}
