// The agent's plain mutex and its mutex with a time-out, over POSIX threads. The configuration
// table and the caches keep one plain mutex per entry; the time-out mutex guards trace files.
#pragma once
#include <pthread.h>

// A plain mutex with default attributes, behind a handle.
typedef pthread_mutex_t *Mutex;

// New mutex, or null when memory runs out or initialisation fails (nothing left allocated).
Mutex createMutex();
// 0 done, 1 when the POSIX call fails (or the handle is null).
int lockMutex(Mutex m);
int unlockMutex(Mutex m);
// Destroys and frees it; null is accepted.
void deleteMutex(Mutex m);

// A mutex whose acquisition can time out: holding it means having set `locked`; the inner
// mutex is held only while that flag changes.
struct TOMutexRec {
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  int locked;
};
typedef TOMutexRec *TOMutex;

// New time-out mutex with the flag clear, or null.
TOMutex createTOMutex();
// Waits until the current wall-clock second plus `seconds`: 0 acquired, 1 error, 2 time-out.
// With 0 seconds a held mutex times out at once (the deadline has already passed).
int lockMutexTimeout(TOMutex m, int seconds);
// Clears the flag and wakes one waiter; 0, or 1 when the signal or the unlock fails.
int unlockTOMutex(TOMutex m);
// Destroys its mutex and condition and frees it; null is accepted.
void deleteTOMutex(TOMutex m);
