// One operating-system thread that can sleep on its record and be woken, and be stopped from
// outside: joined when it has ended, cancelled when it ignores the request for about 3 seconds.
#pragma once
#include <pthread.h>

#include <atomic>

// The mutex is both the critical section of the agent thread that owns the record and the
// mutex of its sleeps. `recorded` is read by the thread itself while a stop from another
// thread may clear it.
struct OSThread {
  pthread_t id;  // valid only while `recorded` is set; set before the thread runs
  std::atomic<bool> recorded;
  pthread_cond_t cond;
  pthread_mutex_t mutex;
};

// 0; threads keep the default stack size.
int setOSThreadStackSize();
// New record with no thread, its condition and mutex initialised; null on failure.
OSThread *createOSThread();
// Starts `routine(arg)` on a new thread and records it; 0, or -1 (nothing recorded) for a null
// record or routine or when the thread cannot be created.
int startOSThread(OSThread *t, void *(*routine)(void *), void *arg);
// Ends the recorded thread: 0 it had ended, or ended within about 3 seconds (seen within about
// 10 ms of its end), and was joined; 1 it was cancelled (and detached); -1 when no thread is
// recorded or a query fails. Nothing is recorded afterwards unless the result is -1. Must not be
// called by the thread itself.
int stopOSThread(OSThread *t);
// Frees the record; -1 when null, when a thread is still recorded, or when its condition or
// mutex cannot be destroyed (the record is then kept).
int cleanOSThread(OSThread *t);
// Signals the record's condition once; the caller holds the record's mutex. 0, or -1 when no
// thread is recorded or the cancellation type cannot be set.
int wakeOSThread(OSThread *t);
// 1 when the caller is the recorded thread, 0 when another thread, -1 when none is recorded.
int isItMe(OSThread *t);
// Called with the record's mutex held: waits until woken or `seconds` have passed (negative:
// no limit) and returns with the mutex held again. 1 woken, 0 time-out, -1 error, also when a
// thread is recorded and the caller is not that thread.
int sleepOSThread(OSThread *t, int seconds);
// Lock / unlock the record's mutex; 0, or -1 when the POSIX call fails.
int enterCriticalQelThread(OSThread *t);
int exitCriticalQelThread(OSThread *t);
