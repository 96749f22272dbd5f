// agent.properties through the agent state cache: the input is the file in the cache
// directory, read by initAgentCache (which rewrites a corrupt file with the defaults) and read
// again; every parameter is then fetched and the cache closed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_util.h"
#include "qel_agentcache.h"
#include "qel_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    std::snprintf(cacheDir, sizeof cacheDir, "%s", zel_fuzz::scratch_dir().c_str());
    return zel_fuzz::scratch_dir() + "/agent.properties";
  }();
  zel_fuzz::write_file(path, data, size);
  if (initAgentCache() != 0) zel_fuzz::fail("initAgentCache");
  (void)readAllFromAgentCache();
  for (int id = kAgentCacheFirstId; id < kAgentCacheFirstCharId; ++id) {
    qel_int64 v;
    if (getAgentCacheIntValue(id, &v) != 0) zel_fuzz::fail("integer parameter");
  }
  for (int id = kAgentCacheFirstCharId; id <= kAgentCacheLastId; ++id) {
    char buf[kAgentCacheValueSize];
    if (getAgentCacheCharValue(id, buf, sizeof buf) != 0) zel_fuzz::fail("string parameter");
  }
  closeAgentCache();
  return 0;
}
