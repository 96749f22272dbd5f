// Cache access of the absolute time. Until the agent cache module is part of this library, the
// parameter lives here in memory with the cache's default, -1; once it is, the two branches
// below become getAgentCacheIntValue(146, value) and setAgentCacheIntValue(146, *value).
#include "qel_abstime_cache.h"

#include <atomic>

namespace {

std::atomic<qel_int64> standInValue{-1};

int cacheAccess(bool store, qel_int64 *value) {
  if (value == nullptr) return 1;
  if (store)
    standInValue = *value;
  else
    *value = standInValue;
  return 0;
}

std::atomic<AbsTimeOffsetCacheFn> cacheFn{cacheAccess};

}  // namespace

int absTimeOffsetCache(bool store, qel_int64 *value) { return cacheFn.load()(store, value); }

void setAbsTimeOffsetCache(AbsTimeOffsetCacheFn fn) { cacheFn = fn != nullptr ? fn : cacheAccess; }
