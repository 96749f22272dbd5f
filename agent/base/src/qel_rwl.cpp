// Read-write lock with hand-over to waiting writers; readers that arrive while no writer is
// active enter at once even when writers wait.
#include "qel_rwl.h"

#include <new>

namespace {

bool usable(Rwl lock) { return lock != nullptr && lock->valid == 1; }

}  // namespace

// *lock is written on full success alone. Each failure branch undoes the steps before it in
// reverse order.
int initRwl(Rwl *lock) {
  if (lock == nullptr) return 1;
  Rwl l = new (std::nothrow) RwlRec{};
  if (l == nullptr) return 1;
  if (pthread_mutex_init(&l->mutex, nullptr) != 0) {
    delete l;
    return 1;
  }
  if (pthread_cond_init(&l->readers, nullptr) != 0) {
    pthread_mutex_destroy(&l->mutex);
    delete l;
    return 1;
  }
  if (pthread_cond_init(&l->writers, nullptr) != 0) {
    pthread_cond_destroy(&l->readers);
    pthread_mutex_destroy(&l->mutex);
    delete l;
    return 1;
  }
  l->valid = 1;
  *lock = l;
  return 0;
}

// No thread may hold the lock, wait on it or use the handle afterwards, since the record itself is
// deleted.
int freeRwl(Rwl lock) {
  if (!usable(lock)) return 1;
  lock->valid = 0;
  pthread_cond_destroy(&lock->readers);
  pthread_cond_destroy(&lock->writers);
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
  return 0;
}

int readLock(Rwl lock) {
  if (!usable(lock) || pthread_mutex_lock(&lock->mutex) != 0) return 1;
  if (lock->writerActive) {
    // The count tells releaseLock whether a broadcast is needed. The loop around the wait copes
    // with spurious wake-ups and with a writer that got in first.
    ++lock->waitingReaders;
    while (lock->writerActive) pthread_cond_wait(&lock->readers, &lock->mutex);
    --lock->waitingReaders;
  }
  ++lock->activeReaders;
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

int writeLock(Rwl lock) {
  if (!usable(lock) || pthread_mutex_lock(&lock->mutex) != 0) return 1;
  if (lock->writerActive || lock->activeReaders > 0) {
    ++lock->waitingWriters;
    while (lock->writerActive || lock->activeReaders > 0) pthread_cond_wait(&lock->writers, &lock->mutex);
    --lock->waitingWriters;
  }
  lock->writerActive = 1;
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

int releaseLock(Rwl lock) {
  if (!usable(lock) || pthread_mutex_lock(&lock->mutex) != 0) return 1;
  // Serves both kinds of holder: readers and a writer are never active together, so writerActive
  // tells which one is leaving.
  if (lock->writerActive) {
    lock->writerActive = 0;
    // Waiting writers go first, and one signal is enough as one can enter. Readers can share the
    // lock, so all of them are woken.
    if (lock->waitingWriters > 0)
      pthread_cond_signal(&lock->writers);
    else if (lock->waitingReaders > 0)
      pthread_cond_broadcast(&lock->readers);
  } else if (lock->activeReaders > 0) {
    // Only the last reader out can let a writer in.
    if (--lock->activeReaders == 0 && lock->waitingWriters > 0) pthread_cond_signal(&lock->writers);
  }
  return pthread_mutex_unlock(&lock->mutex) == 0 ? 0 : 1;
}
