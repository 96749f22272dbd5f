// Process queries through kill and the process-information files of /proc.
#include "qel_procinfo.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "qel_scoped.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_SYSTEM]; }

// The longest argument text kept, as the system's own process record keeps it.
constexpr size_t kArgsTextSize = 80;

}  // namespace

// A result of 0 means that SIGTERM was sent, not that the process has ended. The pid should be
// positive, since kill treats 0 and negative numbers as groups of processes.
int qel_stop_process(int pid) {
  if (kill(pid, SIGTERM) != 0) {
    QEL_TRACE_ERROR(logger(), "qel_stop_process: failure while stopping the process - errno: %d", VLG_PARM_INT, errno,
                    VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. ESRCH alone
// counts as gone; EPERM, for instance, means that the process exists but belongs to someone else,
// so the answer is 0.
int qel_check_process(int pid) {
  if (kill(pid, 0) == 0) return 0;
  // Saved at once, because the trace call may change errno.
  const int error = errno;
  QEL_TRACE_ERROR(logger(), "qel_check_process: failure while executing kill() - errno: %d", VLG_PARM_INT, error,
                  VLG_PARM_END);
  return error == ESRCH ? -1 : 0;
}

int qel_get_process_cmdline(int pid, char *buffer, int size) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
  QelFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    QEL_TRACE_ERROR(logger(), "qel_get_process_cmdline: failure opening file %s - errno: %d", VLG_PARM_STRING, path,
                    VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  std::string args;
  char chunk[256];
  ssize_t n;
  // Reading stops once more than 80 bytes are held, as the rest would be cut anyway.
  while (args.size() <= kArgsTextSize && (n = read(fd.get(), chunk, sizeof chunk)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      fd.close();
      QEL_TRACE_ERROR(logger(), "qel_get_process_cmdline: failure reading data from psfile", VLG_PARM_END);
      return -1;
    }
    args.append(chunk, static_cast<size_t>(n));
  }
  fd.close();
  while (!args.empty() && args.back() == '\0') args.pop_back();
  // The arguments are separated by zero bytes. For ls and -l the file holds 6 bytes; the last zero
  // has been dropped above and the inner one becomes a space, giving "ls -l" and a result of 5.
  for (char &c : args)
    if (c == '\0') c = ' ';
  if (args.size() > kArgsTextSize) args.resize(kArgsTextSize);
  // The text must fit with its closing zero: 5 characters need a size of at least 6. A buffer that
  // is too small gets nothing, not a shortened text.
  if (buffer == nullptr || static_cast<long>(args.size()) >= size) return -1;
  std::memcpy(buffer, args.c_str(), args.size() + 1);
  return static_cast<int>(args.size());
}
