// The client layer's stop pipe. The ends are atomics because stopSocketIF may run on any
// thread while others poll the read end.
#include "qel_stoppipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "qel_stoppipe_internal.h"
#include "qel_trace.h"

namespace {

std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

auto logger() { return traceLoggers[TRACE_NETWORK]; }

}  // namespace

int socketStopPipeReadEnd(void) { return readEnd.load(); }

// Must run before the waits that are meant to be stoppable, since each wait fetches the read end
// as it begins.
int initSocketIF(void) {
  QEL_TRACE_MAX(logger(), "initSocketIF: entry", VLG_PARM_END);
  int fds[2];
  // Close-on-exec matters for the signal itself: a started program holding a copy of the write end
  // would hold back the hang-up.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    QEL_TRACE_ERROR(logger(), "error creating pipe (%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return 1;
  }
  readEnd = fds[0];
  writeEnd = fds[1];
  QEL_TRACE_MAX(logger(), "initSocketIF: exit", VLG_PARM_END);
  return 0;
}

int stopSocketIF(void) {
  QEL_TRACE_MAX(logger(), "stopSocketIF: entry", VLG_PARM_END);
  // The exchange hands the descriptor to a single caller, so concurrent or repeated stops cannot
  // close it twice.
  int fd = writeEnd.exchange(-1);
  if (fd >= 0 && close(fd) != 0) {
    QEL_TRACE_ERROR(logger(), "error closing write end (%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return 1;
  }
  QEL_TRACE_MAX(logger(), "stopSocketIF: exit", VLG_PARM_END);
  return 0;
}

// Closes the write end first, then the read end. Waits still polling the read end should have
// finished by then, as its number can be reused.
int closeSocketIF(void) {
  QEL_TRACE_MAX(logger(), "closeSocketIF: entry", VLG_PARM_END);
  int fd = writeEnd.exchange(-1);
  if (fd >= 0) close(fd);
  fd = readEnd.exchange(-1);
  if (fd >= 0) close(fd);
  QEL_TRACE_MAX(logger(), "closeSocketIF: exit", VLG_PARM_END);
  return 0;
}
