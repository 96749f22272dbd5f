// One call run under the API lock, for the public (Vlg) forms that wrap their vlgIntl forms:
// the lock is held for the call only, and a lock that cannot be taken gives the empty result.
#pragma once
#include "vlg_apilock.h"

// The API lock for one scope, released at its end when it was taken.
class VlgIntlAPILockScope {
 public:
  VlgIntlAPILockScope() : held_(vlgAPIMutexLock() != 0) {}
  ~VlgIntlAPILockScope() {
    if (held_) vlgAPIMutexUnlock();
  }
  VlgIntlAPILockScope(const VlgIntlAPILockScope &) = delete;
  VlgIntlAPILockScope &operator=(const VlgIntlAPILockScope &) = delete;

  bool held() const { return held_; }

 private:
  bool held_;
};

// f() under the lock; empty when the lock cannot be taken.
template <class R, class F>
R vlgIntlLocked(R empty, F &&f) {
  VlgIntlAPILockScope scope;
  if (!scope.held()) return empty;
  return f();
}

// f() under the lock; nothing when the lock cannot be taken.
template <class F>
void vlgIntlLockedVoid(F &&f) {
  VlgIntlAPILockScope scope;
  if (scope.held()) f();
}
