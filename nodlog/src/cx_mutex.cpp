// Thread mutexes over pthreads.
#include "cx_mutex.h"

#include <cerrno>

#include "bry_memory.h"

// Keeps a pthread mutex in its own heap block, with the handle pointing to it from create until
// destroy frees it and nulls the handle. Lock, unlock and destroy reject a null handle with
// EINVAL. The pthread calls return their error code directly, so the statuses are built from rc
// and not from errno.
CxStatus CxMutexCreate(CxMutex *mutex) {
  if (mutex == nullptr) return cxStatusErr(EINVAL);
  auto *block = static_cast<pthread_mutex_t *>(BryMemoryMalloc(sizeof(pthread_mutex_t)));
  if (block == nullptr) return cxStatusErr(ENOMEM);
  // Null attributes give the default mutex type, so a thread must not lock it again while holding
  // it.
  int rc = pthread_mutex_init(block, nullptr);
  if (rc != 0) {
    BryMemoryFree(block);
    *mutex = nullptr;
    return cxStatusErr(rc);
  }
  *mutex = block;
  return cxStatusOk();
}

CxStatus CxMutexLock(CxMutex *mutex) {
  if (mutex == nullptr || *mutex == nullptr) return cxStatusErr(EINVAL);
  int rc = pthread_mutex_lock(*mutex);
  return rc != 0 ? cxStatusErr(rc) : cxStatusOk();
}

CxStatus CxMutexUnlock(CxMutex *mutex) {
  if (mutex == nullptr || *mutex == nullptr) return cxStatusErr(EINVAL);
  int rc = pthread_mutex_unlock(*mutex);
  return rc != 0 ? cxStatusErr(rc) : cxStatusOk();
}

CxStatus CxMutexDestroy(CxMutex *mutex) {
  if (mutex == nullptr || *mutex == nullptr) return cxStatusErr(EINVAL);
  int rc = pthread_mutex_destroy(*mutex);
  BryMemoryFree(*mutex);
  *mutex = nullptr;
  return rc != 0 ? cxStatusErr(rc) : cxStatusOk();
}
