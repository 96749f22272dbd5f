// Shared by the file utilities: the source position and logger arguments of a trace call, and a
// descriptor that closes itself.
#pragma once
#include <unistd.h>

#include "qel_trace.h"

#define QEL_FU_AT(component) traceLoggers[component], __FILE__, __func__, __LINE__

namespace qel_fileutil {

// Owns a descriptor; release() hands it back without closing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now; the close's result (0 when nothing was open).
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes all bytes, resuming after interruptions and short writes; false on error.
bool writeAll(int fd, const void *data, size_t length);
// One read, resumed after interruptions; the read's result.
ssize_t readSome(int fd, void *data, size_t length);

}  // namespace qel_fileutil
