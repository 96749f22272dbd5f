// System V semaphores. The creator makes the set usable with one real operation (+1 on the fresh
// value 0, without undo so the count stays when the creator exits); that stamps the set's
// operation time, which is how later openers tell an initialised set from one still being made.
#include "cx_sem.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

namespace {

inline constexpr int kOpenQueries = 10;
inline constexpr int kLockRetries = 10;

// Waits (1 s apart, at most kOpenQueries queries) until some process has operated on the set.
CxStatus awaitInitialised(int id) {
  for (int left = kOpenQueries;; --left) {
    struct semid_ds ds = {};
    if (::semctl(id, 0, IPC_STAT, &ds) != 0) return cxStatusErr(errno);
    if (ds.sem_perm.uid != 0 && ds.sem_perm.uid != ::geteuid()) return cxStatusErr(EACCES);
    if (ds.sem_otime != 0) return cxStatusOk();
    if (left <= 1) return cxStatusErr(ETIME);
    ::sleep(1);
  }
}

}  // namespace

CxStatus CxSemOpen(CxSem *handle, int key) {
  if (handle == nullptr) return cxStatusErr(EINVAL);
  int id = ::semget(static_cast<key_t>(key), 1, IPC_CREAT | IPC_EXCL | 0600);
  *handle = id;
  if (id >= 0) {
    struct sembuf up = {0, 1, 0};
    if (::semop(id, &up, 1) != 0) {
      int err = errno;
      // A set nobody can tell from one being made would hold every later opener for 9 s.
      ::semctl(id, 0, IPC_RMID);
      *handle = -1;
      return cxStatusErr(err);
    }
    return cxStatusOk();
  }
  if (errno != EEXIST) return cxStatusErr(errno);

  id = ::semget(static_cast<key_t>(key), 1, 0);
  *handle = id;
  if (id < 0) return cxStatusErr(errno);
  CxStatus st = awaitInitialised(id);
  if (!cxStatusIsOk(st)) *handle = -1;
  return st;
}

CxStatus CxSemLock(CxSem *handle) {
  if (handle == nullptr) return cxStatusErr(EINVAL);
  for (int retries = kLockRetries;; --retries) {
    struct sembuf down = {0, -1, SEM_UNDO};
    if (::semop(*handle, &down, 1) == 0) return cxStatusOk();
    int err = errno;
    if (err != ENOSPC && err != EINTR) return cxStatusErr(err);
    if (retries == 0) return cxStatusErr(ETIME);
    ::sleep(1);
  }
}

CxStatus CxSemUnlock(CxSem *handle) {
  if (handle == nullptr) return cxStatusErr(EINVAL);
  struct sembuf up = {0, 1, SEM_UNDO};
  return ::semop(*handle, &up, 1) != 0 ? cxStatusErr(errno) : cxStatusOk();
}

CxStatus CxSemClose(CxSem *handle) {
  if (handle == nullptr) return cxStatusErr(EINVAL);
  *handle = -1;
  return cxStatusOk();
}
