// The component registry bex.ini and version texts: the input is loaded as a registry file, and
// each of its lines (and each value) is parsed as a version and a build date; a version that
// parses is printed and parsed again to the same parts.
#include <cstdint>
#include <cstring>
#include <string>

#include "bex_ini.h"
#include "fuzz_util.h"

namespace {

void checkText(const std::string &text) {
  BexVersion v;
  if (parseVersionString(text.c_str(), &v) == 0) {
    BexVersion back;
    if (parseVersionString(getVersionString(&v).c_str(), &back) != 0) zel_fuzz::fail("printed version unreadable");
    if (back.compare(v) != 0 && !(v.parts[4] <= 0 && back.parts[4] == 0)) zel_fuzz::fail("version round trip");
  }
  if (convertBuildDate(text) < 0) zel_fuzz::fail("negative build date");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/bex.ini";
  zel_fuzz::write_file(path, data, size);
  BexIni ini;
  const int rc = loadBexIniFromFile(path, &ini);
  if (rc < 0 || rc > 3 || loadBexIniFromFile(path, nullptr) != rc) zel_fuzz::fail("load result");
  const std::string text = zel_fuzz::as_text(data, size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(start, nl - start);
    if (std::strlen(line.c_str()) == line.size()) {
      checkText(line);
      const size_t eq = line.find('=');
      if (eq != std::string::npos) checkText(line.substr(eq + 1));
    }
    start = nl + 1;
  }
  for (const std::string id : {"9031-K77", "X1", ""}) {
    BexIni copy = ini;
    const bool was = isExploiterInBexIni(copy, id);
    if (addExploiterToBexIni(copy, id) != was) zel_fuzz::fail("add disagrees with is-in");
    if (!id.empty() && removeExploiterFromBexIni(copy, id) == -1) zel_fuzz::fail("added id not removable");
  }
  return 0;
}
