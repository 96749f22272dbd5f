// Semaphores made of pipes, and a condition variable built from three of them: only read and
// write are used, so posting and waiting are allowed inside a signal handler (the child-exit
// work of the process runner runs there).
#pragma once
#include <cstdint>

// The count is the number of bytes in the pipe.
struct Sem {
  int readFd;
  int writeFd;
};

struct Cond {
  int32_t waiters;  // threads registered to wait
  int32_t pending;  // woken threads that have not yet left waitCond
  Sem lock;         // guards pending; count 1
  Sem gate;         // waiters register through it; count 1
  Sem wake;         // one token per thread to wake; count 0
};

// Creates the pipe (close-on-exec) and posts the initial count; 0, or 1 after the error trace
// "ERROR - creating pipe %d" or "ERROR - incrementing semaphore" (nothing is left open).
int createSem(Sem *sem, int count);
// Writes one byte, retried after a signal; 0, or 1 on any other error.
int postSem(Sem *sem);
// Reads one byte, blocking, retried after a signal; 0, or 1 on any other error or a closed pipe.
int waitSem(Sem *sem);
// Closes both descriptors (for owners that are done with it); -1 in both fields afterwards.
void destroySem(Sem *sem);

// Zero counts and the three semaphores with counts 1, 1 and 0; 0, or 1 after "ERROR - creating
// first semaphore", "... second ..." or "... third ..." (nothing is left open).
int createCond(Cond *cond);
// Releases mutex (a Sem used as a mutex, held by the caller), sleeps until a broadcast, takes
// mutex again; 0.
int waitCond(Cond *cond, Sem *mutex);
// Wakes every registered waiter; 0.
int broadcastCond(Cond *cond);
