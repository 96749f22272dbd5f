// The System V semaphore that serialises processes writing one shared log file. The set
// outlives the processes that use it; a process that dies holding it gives it back through
// the undo flag.
#pragma once
#include <cstdint>

#include "cx_status.h"

// Identifier of a one-semaphore set; -1 when closed.
typedef int32_t CxSem;

// Creates the set for key (mode 0600, value 1) or attaches to an existing one. An opener that
// finds a set no process has operated on yet waits up to 9 seconds for it, then reports ETIME;
// a set owned by neither root nor this user is refused with EACCES. NULL handle: EINVAL.
CxStatus CxSemOpen(CxSem *handle, int key);
// Decrements by 1, waiting while 0, with undo. Persistent ENOSPC or EINTR (10 retries, 1 s
// apart) becomes ETIME.
CxStatus CxSemLock(CxSem *handle);
// Increments by 1 with undo.
CxStatus CxSemUnlock(CxSem *handle);
// Sets the handle to -1; the set stays in the system for the other processes.
CxStatus CxSemClose(CxSem *handle);
