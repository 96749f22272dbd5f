// Message catalog files: the input is opened as a catalog, then every set is loaded (once
// copying the texts, once converting them into a double-byte code set) and every message
// id from 0 to one past the last is looked up; the found texts are read to their end.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "ruv_catfile.h"
#include "ruv_conv.h"
#include "ruv_cs.h"
#include "ruv_init.h"

namespace {

int to_table(void *ctx, const char *in, int inLen, char *out, unsigned outSize) {
  return ruv_from_utf8(static_cast<ruv_cs_t *>(ctx), in, inLen, out, outSize);
}

void walk(MCCatT *cat, const ruv_catfile_conv *conv) {
  volatile size_t sink = 0;
  for (int s = 0; s < cat->setCount; ++s) {
    int id = cat->sets[s].id;
    MCSetT *set = MCGetSet(cat, id, conv);
    if (set == nullptr) zel_fuzz::fail("a set of the chain is not found");
    if (set->state != 0) continue;
    int last = 0;
    for (int m = 0; m < set->msgCount; ++m) last = std::max(last, int(set->msgs[m].id));
    for (int m = 0; m <= last + 1 && m < 100000; ++m) {
      if (MCMsgT *msg = MCGetMsg(set, m)) {
        sink = sink + std::strlen(msg->utf8) + std::strlen(msg->defText);
        if (msg->id != m) zel_fuzz::fail("message found under another id");
      }
    }
  }
  MCGetSet(cat, -1, conv);
  MCGetSet(cat, 0x7FFFFFFF, conv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/fuzz.cat";
  static ruv_cs_t *sjis = [] {
    ruv_set_dir(ZEL_DATA_DIR);
    ruv_init();
    return ruv_cs_new("SHIFT_JIS");
  }();
  zel_fuzz::write_file(path, data, size);
  if (MCCatT *cat = ruv_catfile_open(path.c_str())) {
    walk(cat, nullptr);
    ruv_catfile_release(cat);
  }
  if (sjis != nullptr) {
    if (MCCatT *cat = ruv_catfile_open(path.c_str())) {
      ruv_catfile_conv conv{to_table, sjis};
      walk(cat, &conv);
      ruv_catfile_release(cat);
    }
  }
  return 0;
}
