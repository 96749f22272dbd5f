// Child processes, the environment and the working directory through the portability layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cx_status.h"

// Process id of a child; -1 when none.
typedef int32_t CxProcess;

// Filled by CxProcessWaitFor; all zero before the wait.
struct CxProcessResult {
  uint8_t ended;         // 1 when the child has ended
  int32_t exitCode;      // its exit status, when it exited
  uint8_t signalled;     // 1 when a signal ended it
  int32_t signalNumber;  // that signal
};

// The variable's value, owned by the system; NULL when unset.
const char *CxProcessGetEnv(const char *name);
int64_t CxProcessGetCurrentID();
// The working directory; every failure (ERANGE for a small buffer) leaves the buffer empty.
CxStatus CxProcessGetCwd(char *buffer, size_t size);
// Starts the program at path (no search, the parent's environment) with argv (NULL-terminated;
// NULL gives just the path). A program that cannot be started ends the child with status 127,
// which the wait reports. The child's id, or -1, goes to *process.
CxStatus CxProcessCreate(CxProcess *process, const char *path, char *const argv[]);
// Collects the child's end; with wait 0 a running child gives success with ended 0.
CxStatus CxProcessWaitFor(CxProcess *process, CxProcessResult *result, int wait);
// Nothing to release here: the wait reaped the child.
CxStatus CxProcessRelease(CxProcess *process);
