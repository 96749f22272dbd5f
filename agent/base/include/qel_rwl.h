// Read-write lock that prefers a waiting writer on release. Unlike std::shared_mutex a reader
// waits only while a writer holds the lock, so a thread holding the read side may take it again.
#pragma once
#include <pthread.h>

// All counts change only under `mutex`.
struct RwlRec {
  pthread_mutex_t mutex;
  pthread_cond_t readers;
  pthread_cond_t writers;
  int valid;
  int activeReaders;
  int writerActive;
  int waitingReaders;
  int waitingWriters;
};
typedef RwlRec *Rwl;

// 0 with *lock set to a new lock; 1 when memory or a mutex or condition cannot be had
// (nothing left allocated, *lock unchanged).
int initRwl(Rwl *lock);
// Destroys and frees the lock; 0, or 1 for a null or invalid lock.
int freeRwl(Rwl lock);
// Each returns 0 once held, 1 for a null or invalid lock or when its mutex cannot be taken.
int readLock(Rwl lock);
int writeLock(Rwl lock);
// Releases the caller's hold, read or write: a writer hands over to one waiting writer first,
// else to all waiting readers; the last reader wakes one waiting writer. 0, or 1 as above.
int releaseLock(Rwl lock);
