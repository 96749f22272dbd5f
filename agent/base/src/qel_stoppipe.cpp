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

int initSocketIF(void) {
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "initSocketIF: entry", VLG_PARM_END);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Error(logger(), __FILE__, __func__, __LINE__, "error creating pipe (%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return 1;
  }
  readEnd = fds[0];
  writeEnd = fds[1];
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "initSocketIF: exit", VLG_PARM_END);
  return 0;
}

int stopSocketIF(void) {
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "stopSocketIF: entry", VLG_PARM_END);
  int fd = writeEnd.exchange(-1);
  if (fd >= 0 && close(fd) != 0) {
    Error(logger(), __FILE__, __func__, __LINE__, "error closing write end (%d)", VLG_PARM_INT, errno,
          VLG_PARM_END);
    return 1;
  }
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "stopSocketIF: exit", VLG_PARM_END);
  return 0;
}

int closeSocketIF(void) {
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "closeSocketIF: entry", VLG_PARM_END);
  int fd = writeEnd.exchange(-1);
  if (fd >= 0) close(fd);
  fd = readEnd.exchange(-1);
  if (fd >= 0) close(fd);
  VlgLogDebugMax(logger(), __FILE__, __func__, __LINE__, "closeSocketIF: exit", VLG_PARM_END);
  return 0;
}
