// The converters: the input after its first byte is text (bytes, or UCS-2 units) run through
// one generated table (or the built-in UTF-8 handle) chosen by the first byte, one-shot and
// restartable, in both directions.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conv_exercise.h"
#include "ruv_cs.h"
#include "ruv_init.h"

namespace {

// One handle per distinct table file of the data directory (aliases resolved by the loader),
// in name order so that a corpus entry picks the same table on every run.
std::vector<ruv_cs_t *> load_all() {
  namespace fs = std::filesystem;
  ruv_set_dir(ZEL_DATA_DIR);
  ruv_init();
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(std::string(ZEL_DATA_DIR) + "/codeset", ec))
    if (e.is_regular_file() && !e.is_symlink() && e.file_size() >= 1760) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<ruv_cs_t *> handles{utf8_cs};
  for (const std::string &n : names) {
    std::string path = std::string(ZEL_DATA_DIR) + "/codeset/" + n;
    if (ruv_cs_t *cs = ruv_cs_new(path.c_str())) handles.push_back(cs);
  }
  if (handles.size() < 2) zel_fuzz::fail("no code-set tables under " ZEL_DATA_DIR "/codeset");
  return handles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Kept for the whole run (never destroyed, so the handles stay reachable).
  static const std::vector<ruv_cs_t *> &handles = *new std::vector<ruv_cs_t *>(load_all());
  if (size < 2) return 0;
  ruv_cs_t *cs = handles[data[0] % handles.size()];
  // The second byte steers the pieces; the text follows.
  zel_fuzz::exercise(cs, data + 2, size - 2, data + 1, 1);
  return 0;
}
