// The API lock: created on first use as an error-checking pthread mutex in a block that the
// portability layer's mutex calls lock, unlock and destroy.
#include "vlg_apilock.h"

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
  CxStatus st = CxMutexLock(&VLG_TK_API_MUTEX);
  if (!cxStatusIsOk(st)) {
    VlgReportPlatformErr(st);
    return 0;
  }
  return 1;
}

void vlgAPIMutexUnlock(void) {
  if (VLG_TK_API_MUTEX_EXISTS == 0) return;
  CxStatus st = CxMutexUnlock(&VLG_TK_API_MUTEX);
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}

void vlgAPIMutexDestroy(void) {
  if (VLG_TK_API_MUTEX_EXISTS == 0) return;
  CxStatus st = CxMutexDestroy(&VLG_TK_API_MUTEX);
  VLG_TK_API_MUTEX_EXISTS = 0;
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}
