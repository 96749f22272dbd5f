// The API lock: created on first use as an error-checking pthread mutex in a block that the
// portability layer's mutex calls lock, unlock and destroy. A contended lock is waited for a
// short while before the mutex puts the thread to sleep.
#include "vlg_apilock.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "bry_memory.h"
#include "vlg_selflog.h"

CxMutex VLG_TK_API_MUTEX = nullptr;
uint8_t VLG_TK_API_MUTEX_EXISTS = 0;

namespace {

// CxMutexCreate with the error-checking type, so that relocking on the owning thread fails
// with EDEADLK and unlocking by another thread with EPERM.
CxStatus createErrorCheckingMutex(CxMutex *mutex) {
  auto *block = static_cast<pthread_mutex_t *>(BryMemoryMalloc(sizeof(pthread_mutex_t)));
  if (block == nullptr) return cxStatusErr(ENOMEM);
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    if (rc == 0) rc = pthread_mutex_init(block, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  if (rc != 0) {
    BryMemoryFree(block);
    return cxStatusErr(rc);
  }
  *mutex = block;
  return cxStatusOk();
}

// The thread holding the lock, 0 when none: a hint for waiters, which read it instead of the
// mutex word so that waiting does not pull the mutex's cache line away from its holder.
std::atomic<pthread_t> gOwner{0};

// How long a contended call waits actively. A record is written under the lock in a few
// microseconds; a waiter that sleeps instead costs the holder a wake-up call on every release
// and itself a scheduling delay.
constexpr int64_t kSpinNanos = 20'000;

int64_t monotonicNanos() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// One processor: the holder cannot run while a waiter spins.
bool spinningHelps() {
  static const bool helps = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return helps;
}

// Takes the mutex without sleeping, waiting up to kSpinNanos while another thread holds it.
// False leaves the caller to the blocking lock, which also reports a relock by the holder.
bool spinAcquire(pthread_mutex_t *mutex) {
  if (pthread_mutex_trylock(mutex) == 0) return true;
  const pthread_t self = pthread_self();
  if (!spinningHelps() || pthread_equal(gOwner.load(std::memory_order_relaxed), self)) return false;
  const int64_t start = monotonicNanos();
  for (unsigned i = 1;; ++i) {
    cpuRelax();
    if (gOwner.load(std::memory_order_relaxed) == 0 && pthread_mutex_trylock(mutex) == 0) return true;
    if ((i & 63) == 0 && monotonicNanos() - start > kSpinNanos) return false;
  }
}

}  // namespace

int vlgAPIMutexLock(void) {
  if (VLG_TK_API_MUTEX_EXISTS == 0) {
    CxStatus st = createErrorCheckingMutex(&VLG_TK_API_MUTEX);
    if (!cxStatusIsOk(st)) {
      VlgReportPlatformErr(st);
      return 0;
    }
    VLG_TK_API_MUTEX_EXISTS = 1;
  }
  if (!spinAcquire(static_cast<pthread_mutex_t *>(VLG_TK_API_MUTEX))) {
    CxStatus st = CxMutexLock(&VLG_TK_API_MUTEX);
    if (!cxStatusIsOk(st)) {
      VlgReportPlatformErr(st);
      return 0;
    }
  }
  gOwner.store(pthread_self(), std::memory_order_relaxed);
  return 1;
}

void vlgAPIMutexUnlock(void) {
  if (VLG_TK_API_MUTEX_EXISTS == 0) return;
  if (pthread_equal(gOwner.load(std::memory_order_relaxed), pthread_self()))
    gOwner.store(0, std::memory_order_relaxed);
  CxStatus st = CxMutexUnlock(&VLG_TK_API_MUTEX);
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}

void vlgAPIMutexDestroy(void) {
  if (VLG_TK_API_MUTEX_EXISTS == 0) return;
  CxStatus st = CxMutexDestroy(&VLG_TK_API_MUTEX);
  VLG_TK_API_MUTEX_EXISTS = 0;
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}
