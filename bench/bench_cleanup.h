// A benchmark program leaves nothing behind, also when SIGINT or SIGTERM stops it. Linked into
// every benchmark: before main it makes a scratch root below $TMPDIR (/tmp when unset) and points
// TMPDIR at it, so that every temporary directory the program and its peers make lies below it.
// At exit, and on either signal before the signal ends the program, its child processes (the
// peers it started) are killed and reaped and the roots are removed with everything in them.
#pragma once
#include <sys/types.h>

#include <string>

namespace benchclean {

// A directory on the memory file system, for files the disk must not slow down: the scratch root
// when it lies on one already, else a second root made in /dev/shm (removed as the first one);
// the scratch root when there is no /dev/shm.
const std::string &memoryRoot();

// The child (a peer the program started) is killed at exit and on SIGINT/SIGTERM if it is still
// the program's child then, also where /proc does not list children. Up to 16 children.
void endAtExit(pid_t child);

}  // namespace benchclean
