// Code-set table and alias files: the input is placed as the table file "FUZZ" in a code-set
// directory that also holds every generated table (so that an alias can name one), loaded
// through ruv_cs_new and then used to convert a fixed text both ways.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "conv_exercise.h"
#include "fuzz_util.h"
#include "ruv_cs.h"
#include "ruv_init.h"

namespace {

// Bytes of every value 0-255 and UTF-8 text from ASCII, Latin, CJK and a supplementary character.
const std::string &sample() {
  static const std::string s = [] {
    std::string t;
    for (int i = 1; i < 256; ++i) t += char(i);
    t += "A\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xEA\xB0\x80\xF0\x9F\x98\x80\xE2\x82\xAC\xEF\xBD\xB1z";
    return t;
  }();
  return s;
}

std::string setup() {
  namespace fs = std::filesystem;
  std::string dir = zel_fuzz::scratch_dir();
  fs::create_directories(dir + "/codeset");
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(std::string(ZEL_DATA_DIR) + "/codeset", ec))
    fs::create_symlink(e.path(), dir + "/codeset/" + e.path().filename().string(), ec);
  ruv_set_dir(dir.c_str());
  ruv_init();
  return dir + "/codeset/FUZZ";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = setup();
  zel_fuzz::write_file(path, data, size);
  ruv_cs_t *cs = ruv_cs_new("FUZZ");
  if (cs == nullptr) return 0;
  unsigned tsize = 0;
  (void)ruv_cs_table(cs, &tsize);
  (void)ruv_get_cs_name(cs);
  const std::string &s = sample();
  zel_fuzz::exercise(cs, reinterpret_cast<const uint8_t *>(s.data()), s.size(), data, size < 64 ? size : 64);
  ruv_cs_free(cs);
  return 0;
}
