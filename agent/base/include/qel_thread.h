// The agent thread object: one OS thread with init, run, stop and clean callbacks and a status
// word through which other threads ask it to stop or to reload. A body loops: work,
// sleepQelThread, getQelThreadStatus; leave on 1, reload on 2 and store 0 again.
#pragma once
#include "qel_osthread.h"

enum {
  QEL_THREAD_RUNNING = 0,
  QEL_THREAD_STOP = 1,  // stop requested, or not running
  QEL_THREAD_UPDATE = 2,
};

struct QelThread {
  OSThread *os;
  int (*init)();            // non-zero is failure; may be null
  void *(*run)(void *);     // the body, called with a null argument; required
  void (*stop)();           // may be null
  int (*clean)();           // non-zero refuses the clean-up; may be null
  int status;               // read and written only inside the critical section
};

// 0; threads keep the default stack size.
int setQelThreadStackSize();
// New object in status 1 whose init callback has run inside its critical section; null when
// run is null, memory runs out, or init fails (then nothing is left allocated).
QelThread *createQelThread(int (*init)(), void *(*run)(void *), void (*stop)(), int (*clean)());
// Every call below returns -1 for a null thread.
// From status 1: status 0 and the run callback started; 0, or -1 (status back to 1).
int startQelThread(QelThread *t);
// Forces status 1 and wakes the thread, calls the stop callback, then ends the OS thread:
// 0 it ended, 1 it had to be cancelled (after about 3 s), -1 error. The caller must not hold
// the critical section and must not be the thread itself.
int stopQelThread(QelThread *t);
// In status 1 only, and when the clean callback agrees: frees the object; 0, else -1.
int cleanQelThread(QelThread *t);
// Called inside the critical section: stores the status and wakes the thread unless the
// caller is the thread itself or none is recorded; 0, or -1 when the wake fails.
int forceSetQelThreadStatus(QelThread *t, int status);
// While running (0) any status is stored; while a stop or update is pending only the thread
// itself (or anyone, when no thread is recorded) may store 0; anything else gives -1.
int setQelThreadStatus(QelThread *t, int status);
// 0 with the status in *status; -1 for a null out pointer.
int getQelThreadStatus(QelThread *t, int *status);
// Called by the thread on itself: 1 at once when a stop or update is pending; otherwise
// sleeps up to `seconds` (negative: until woken) and gives 1 woken, 0 time-out, -1 error.
int sleepQelThread(QelThread *t, int seconds);
