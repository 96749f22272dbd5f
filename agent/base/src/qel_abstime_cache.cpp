// Cache access of the absolute time: the server time offset is agent cache parameter 146. Tests
// replace the access through setAbsTimeOffsetCache.
#include "qel_abstime_cache.h"

#include <atomic>

#include "qel_agentcache.h"

namespace {

int cacheAccess(bool store, qel_int64 *value) {
  if (value == nullptr) return 1;
  return store ? setAgentCacheIntValue(AGENT_CACHE_agentServerTimeOffset, *value)
               : getAgentCacheIntValue(AGENT_CACHE_agentServerTimeOffset, value);
}

std::atomic<AbsTimeOffsetCacheFn> cacheFn{cacheAccess};

}  // namespace

int absTimeOffsetCache(bool store, qel_int64 *value) { return cacheFn.load()(store, value); }

void setAbsTimeOffsetCache(AbsTimeOffsetCacheFn fn) { cacheFn = fn != nullptr ? fn : cacheAccess; }
