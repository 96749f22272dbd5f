// Threads through the portability layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "cx_status.h"

// The handle of a created thread, joinable.
typedef pthread_t CxThread;

// Always 1.
int CxHasThreadSupport();
// The calling thread's kernel id.
uint64_t CxThreadGetCurrentID();
// Starts start(arg) in a joinable thread; stackSize 0 keeps the default. Failures report the
// thread library's number and store nothing; a NULL thread or start gives EINVAL.
CxStatus CxThreadCreate(CxThread *thread, size_t stackSize, void *(*start)(void *), void *arg);
// Waits for the thread and discards its result.
CxStatus CxThreadJoin(CxThread *thread);
// Does nothing.
void CxThreadYield();
// Sleeps (milliseconds + 500) / 1000 whole seconds: 499 sleeps 0 s, 500 sleeps 1 s.
void CxThreadSleep(uint32_t milliseconds);
