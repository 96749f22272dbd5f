// cmds.properties through the scheduler cache: the input is the file in the cache directory,
// read by initCmdsCache (which rewrites a corrupt file with the defaults) and read again; every
// counter and command field is then fetched and the cache closed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_util.h"
#include "qel_cmdscache.h"
#include "qel_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    std::snprintf(cacheDir, sizeof cacheDir, "%s", zel_fuzz::scratch_dir().c_str());
    return zel_fuzz::scratch_dir() + "/cmds.properties";
  }();
  zel_fuzz::write_file(path, data, size);
  if (initCmdsCache() != 0) zel_fuzz::fail("initCmdsCache");
  (void)readAllFromCmdsCache();
  qel_int64 v;
  for (int id = kCmdsGeneralFirst; id <= kCmdsGeneralLast; ++id)
    if (getCmdsCacheGeneralIntValue(id, &v) != 0) zel_fuzz::fail("counter");
  for (int c = kCmdsCommandFirst; c <= kCmdsCommandLast; ++c)
    for (int f = 1; f <= kCmdsFields; ++f)
      if (getCmdsCacheCommandIntValue(c, f, &v) != 0) zel_fuzz::fail("command field");
  closeCmdsCache();
  return 0;
}
