// Scope guards of the agent code: a stdio file that closes itself, a descriptor owner and a held
// mutex, so that every early return gives back what the function took. The public interfaces
// keep their own create/delete pairs; these are for use inside.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "qel_mutex.h"

// A FILE * closed when it goes out of scope (fclose's result is not wanted there: a caller that
// must know whether buffered writes reached the file calls fclose on release() itself).
struct QelFileCloser {
  void operator()(FILE *f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using QelFile = std::unique_ptr<FILE, QelFileCloser>;

// Owns a descriptor (-1: none); release() hands it back without closing.
class QelFd {
 public:
  explicit QelFd(int fd = -1) : fd_(fd) {}
  QelFd(const QelFd &) = delete;
  QelFd &operator=(const QelFd &) = delete;
  QelFd(QelFd &&other) noexcept : fd_(other.release()) {}
  QelFd &operator=(QelFd &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~QelFd() { reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now; the close's result (0 when nothing was open).
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }
  // Closes the one held (if any) and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Takes a mutex (lockMutex) for the scope and gives it back at its end unless unlock() did so
// before. held() is false when the lock failed (or the mutex is null): the caller then must not
// touch what the mutex guards.
class QelMutexHold {
 public:
  explicit QelMutexHold(Mutex m) : m_(m), held_(lockMutex(m) == 0) {}
  QelMutexHold(const QelMutexHold &) = delete;
  QelMutexHold &operator=(const QelMutexHold &) = delete;
  ~QelMutexHold() { unlock(); }

  bool held() const { return held_; }
  // Gives the mutex back now: unlockMutex's result (0 done, 1 failed); 0 when not held.
  int unlock() {
    if (!held_) return 0;
    held_ = false;
    return unlockMutex(m_);
  }

 private:
  Mutex m_;
  bool held_;
};
