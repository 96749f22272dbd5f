// Threads over pthreads; the id handed out is the kernel's thread id.
#include "cx_thread.h"

#include <cerrno>
#include <memory>
#include <time.h>
#include <unistd.h>

// Starts, joins and pauses threads, turning pthread return codes into statuses. Threads are
// created joinable, so each handle needs one CxThreadJoin to release the thread's resources; the
// thread's return value is dropped there.
int CxHasThreadSupport() { return 1; }

uint64_t CxThreadGetCurrentID() { return static_cast<uint64_t>(::gettid()); }

CxStatus CxThreadCreate(CxThread *thread, size_t stackSize, void *(*start)(void *), void *arg) {
  if (thread == nullptr || start == nullptr) return cxStatusErr(EINVAL);
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return cxStatusErr(rc);
  auto destroy = [](pthread_attr_t *a) { pthread_attr_destroy(a); };
  // Armed only after a successful init, so the attributes are destroyed on each later return.
  std::unique_ptr<pthread_attr_t, decltype(destroy)> guard(&attr, destroy);
  rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  // A size of 0 keeps the default stack.
  if (rc == 0 && stackSize != 0) rc = pthread_attr_setstacksize(&attr, stackSize);
  if (rc != 0) return cxStatusErr(rc);
  pthread_t made;
  rc = pthread_create(&made, &attr, start, arg);
  if (rc != 0) return cxStatusErr(rc);
  *thread = made;
  return cxStatusOk();
}

CxStatus CxThreadJoin(CxThread *thread) {
  if (thread == nullptr) return cxStatusErr(EINVAL);
  int rc = pthread_join(*thread, nullptr);
  return rc != 0 ? cxStatusErr(rc) : cxStatusOk();
}

void CxThreadYield() {}

void CxThreadSleep(uint32_t milliseconds) {
  // Rounds to whole seconds: 1499 gives 1, 1500 gives 2 and 499 gives no sleep.
  struct timespec left = {static_cast<time_t>((uint64_t{milliseconds} + 500u) / 1000u), 0};
  while (left.tv_sec > 0 || left.tv_nsec > 0) {
    // An interrupted nanosleep stores the remaining time in left, so the loop continues with just
    // that.
    if (::nanosleep(&left, &left) == 0 || errno != EINTR) break;
  }
}
