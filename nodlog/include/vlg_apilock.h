// The toolkit's single API lock, taken by every public toolkit call for its whole duration.
// It is an error-checking mutex: a public call nested inside another one on the same thread
// gets an error (reported as a platform error) and its empty result instead of a deadlock.
#pragma once
#include <cstdint>

#include "cx_mutex.h"

extern CxMutex VLG_TK_API_MUTEX;
extern uint8_t VLG_TK_API_MUTEX_EXISTS;  // 1 once the lock has been created

// 1 when the calling thread now holds the lock, 0 on failure (reported). The first call creates
// the lock without protection: it must not race with other toolkit calls.
int vlgAPIMutexLock(void);
// Releases the lock when it exists; a failure (not held by this thread) is reported.
void vlgAPIMutexUnlock(void);
// Destroys the lock when it exists (a failure is reported) and clears the flag, so that the
// next toolkit call creates a new one. Used by the toolkit close, with the lock released.
void vlgAPIMutexDestroy(void);
