// Properties files: the input is read with createPropList, every key looked up (also through
// the response-value check), the list written back and read again; each line of the input is
// also split by parseln and parselnStrict, trimmed, and rewritten by updateln.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "qel_props.h"
#include "qel_proptext.h"

namespace {

void use_list(PropList *list) {
  std::vector<std::string> keys;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    auto *p = static_cast<PropEntry *>(e);
    if (p->key == nullptr) zel_fuzz::fail("entry without key");
    keys.emplace_back(p->key);
  }
  for (const std::string &k : keys) {
    if (getPropValueNoTrace(list, k.c_str()) == nullptr) zel_fuzz::fail("a listed key is not found");
    int valid = 0;
    (void)getAndValidatePropValue(list, k.c_str(), &valid);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/fuzz.properties";
  static const std::string back = zel_fuzz::scratch_dir() + "/back.properties";
  static FILE *devnull = std::fopen("/dev/null", "w");
  zel_fuzz::write_file(path, data, size);
  PropList *list = nullptr;
  if (createPropList(path.c_str(), &list) == 0) {
    use_list(list);
    if (writeProps(back.c_str(), list, 1) != 0) zel_fuzz::fail("writeProps");
    PropList *again = nullptr;
    if (createPropList(back.c_str(), &again) == 0) {
      use_list(again);
      deletePropList(again);
    }
  }

  // Line by line through the parsers, each on its own copy (they split in place).
  std::string text = zel_fuzz::as_text(data, size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    char *key = nullptr, *value = nullptr;
    std::vector<char> buf(line.c_str(), line.c_str() + line.size() + 1);
    (void)parseln(buf.data(), &key, &value);
    buf.assign(line.c_str(), line.c_str() + line.size() + 1);
    (void)parselnStrict(buf.data(), &key, &value);
    buf.assign(line.c_str(), line.c_str() + line.size() + 1);
    trimString(buf.data());
    if (list != nullptr && devnull != nullptr) {
      buf.assign(line.c_str(), line.c_str() + line.size() + 1);
      (void)updateln(buf.data(), list, devnull);
    }
    start = end + 1;
  }
  deletePropList(list);
  return 0;
}
