// The thread mutex of the portability layer (the toolkit's API lock is one).
#pragma once
#include <pthread.h>

#include "cx_status.h"

// A heap block holding one mutex with default attributes (not recursive); NULL when not created.
typedef pthread_mutex_t *CxMutex;

// Failures report the number the thread library returns; NULL arguments give EINVAL.
CxStatus CxMutexCreate(CxMutex *mutex);
CxStatus CxMutexLock(CxMutex *mutex);
CxStatus CxMutexUnlock(CxMutex *mutex);
// Destroys the mutex, frees the block in every case and stores NULL.
CxStatus CxMutexDestroy(CxMutex *mutex);
