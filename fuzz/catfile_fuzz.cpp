// Message catalog files: the input is opened as a catalog by the file layer, then every set is
// loaded (once copying the texts, once converting them into a double-byte code set) and every
// message id from 0 to one past the last is looked up; the found texts are read to their end.
// Then the same through the public calls: ruv_catopen by path, ruv_catgets of every message in
// the default code set, as stored and in Shift_JIS, and ruv_catclose_fully.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "ruv_cat.h"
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
    // A negative id is accepted in the file but never looked up.
    if (set == nullptr && id >= 0) zel_fuzz::fail("a set of the chain is not found");
    if (set == nullptr || set->state != 0) continue;
    int64_t last = 0;  // wide: one past an id of INT_MAX must not overflow
    for (int m = 0; m < set->msgCount; ++m) last = std::max(last, int64_t(set->msgs[m].id));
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

// Every message of every set through ruv_catgets; the ids come from the file layer's walk.
void walk_public(MCCatT *cat, ruv_cs_t *sjis) {
  static const char kDef[] = "default";
  volatile size_t sink = 0;
  for (int s = 0; s < cat->setCount; ++s) {
    int id = cat->sets[s].id;
    for (int m = 0; m < 64; ++m)
      for (ruv_cs_t *cs : {static_cast<ruv_cs_t *>(nullptr), utf8_cs, sjis}) {
        const char *t = ruv_catgets(cat, id, m, kDef, cs);
        if (t == nullptr) zel_fuzz::fail("ruv_catgets gave NULL");
        sink = sink + std::strlen(t);
      }
  }
  if (ruv_catgets(cat, -1, 1, kDef, nullptr) != kDef) zel_fuzz::fail("set -1 found");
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
  if (MCCatT *cat = ruv_catopen(path.c_str(), 0, nullptr)) {
    walk_public(cat, sjis);
    ruv_catclose_fully(cat);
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
