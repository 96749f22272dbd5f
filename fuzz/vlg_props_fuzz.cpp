// The logging properties-file reader: the input is read as a properties file into a property
// list (the reader's state machine with comments, escapes, continuation lines and \u
// escapes), and every entry is looked up again by its key. The log manager's own form of the
// read shares the state machine; it is left out because its configurations outlive an input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cx_proplist.h"
#include "fuzz_util.h"
#include "vlg_propreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/zellog.properties";
  zel_fuzz::write_file(path, data, size);
  CxPropList list{};
  (void)CxPropListRead(path.c_str(), &list);
  std::vector<std::string> keys;
  for (CxPropListIter it = CxPropListIterator(&list); CxPropListIterHasNext(&it); CxPropListIterNext(&it)) {
    const char *k = CxPropListIterPeekKey(&it);
    const char *v = CxPropListIterPeekVal(&it);
    if (k == nullptr || v == nullptr) zel_fuzz::fail("entry without key or value");
    keys.emplace_back(k);
  }
  for (const std::string &k : keys) {
    char found = 0;
    (void)CxPropListPeekStr(&list, k.c_str(), &found);
    if (!found) zel_fuzz::fail("a listed key is not found");
  }
  CxPropListDiscard(&list);
  return 0;
}
