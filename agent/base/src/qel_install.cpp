// Copying over a busy target: the installer replaces files that a running program may hold
// open, so the removal is retried once a second before the copy is given up. Traces go to the
// INSTALL logger, errors through Error.
#include "qel_install.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "qel_fileutil_trace.h"
#include "qel_install_wait.h"
#include "qel_trace.h"

using qel_fileutil::readSome;
using qel_fileutil::writeAll;

void (*qelInstallWait)(void) = oneSecondWait;

namespace {

constexpr size_t kBlockSize = 2048;
constexpr int kRemoveAttempts = 40;

// Clears O_NONBLOCK again after an open that must not wait.
bool blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// True when both paths name the same existing file.
bool sameFile(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void oneSecondWait(void) { std::this_thread::sleep_for(std::chrono::seconds(1)); }

int copy(const char *source, const char *target) {
  if (source == nullptr || target == nullptr) return 0;
  // Opened without waiting, so that a FIFO without a writer reads as empty instead of hanging.
  QelFd in(open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat sourceStat;
  if (!in.ok() || fstat(in.get(), &sourceStat) != 0 || !blocking(in.get())) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "open failed on input file: %s (errno = %d)", VLG_PARM_STRING, source,
                    VLG_PARM_INT, errno, VLG_PARM_END);
    return 0;
  }
  QelFd out(open(target, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!out.ok() || !blocking(out.get())) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "open failed on output file: %s", VLG_PARM_STRING, target,
                    VLG_PARM_END);
    return 0;
  }
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = readSome(in.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Problem reading file", VLG_PARM_END);
      return 0;
    }
    if (!writeAll(out.get(), block, static_cast<size_t>(n))) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Write failed", VLG_PARM_END);
      return 0;
    }
  }
  in.close();
  // A copy without the source's bits (an executable that no longer runs) is no copy.
  if (fchmod(out.get(), sourceStat.st_mode & 07777) != 0) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "chmod failed on output file: %s (errno = %d)", VLG_PARM_STRING,
                    target, VLG_PARM_INT, errno, VLG_PARM_END);
    return 0;
  }
  if (out.close() != 0) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Write failed", VLG_PARM_END);
    return 0;
  }
  return 1;
}

int copyFile(const char *source, const char *target) {
  if (source == nullptr || target == nullptr) return -1;
  // Removing the target would remove the source with it.
  if (sameFile(source, target)) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Copy %s in %s: the same file, nothing to do\n", VLG_PARM_STRING, source,
                  VLG_PARM_STRING, target, VLG_PARM_END);
    return 0;
  }
  for (int attempt = 1; attempt <= kRemoveAttempts; attempt++) {
    if (unlink(target) == 0 || errno == ENOENT) {
      if (copy(source, target) == 1) {
        QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Copy %s in %s\n", VLG_PARM_STRING, source, VLG_PARM_STRING, target,
                      VLG_PARM_END);
        return 0;
      }
      break;
    }
    if (attempt < kRemoveAttempts) qelInstallWait();
  }
  QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Error copying files: %s --> %s.", VLG_PARM_STRING, source,
                  VLG_PARM_STRING, target, VLG_PARM_END);
  return -1;
}

const char *getFileName(const char *path) {
  if (path == nullptr) return nullptr;
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : nullptr;
}
