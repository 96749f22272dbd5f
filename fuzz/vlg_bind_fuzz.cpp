// Message binding of typed parameters: the input is up to eight kind letters ("i" int, "l"
// long, "s" string, "n" NULL string, "d" double, "f" float, "c" char, "b" bool), a '|', then
// the format. Formats without positions take a single pass, which gives up on whatever it
// cannot decide alone; the text must be the two phases' own, byte for byte, either way.
// Widths and precisions above 2^16 are skipped (their output is merely long).
#include <cstdint>
#include <cstring>
#include <string>

#include "bry_memory.h"
#include "fuzz_util.h"
#include "ruv_init.h"
#include "vlg_bind_intl.h"
#include "vlg_i18msg.h"
#include "vlg_print.h"

namespace {

bool tooLong(const std::string &format) {
  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  bool longOut = false;
  if (CxPrintfProcessFmts(format.c_str(), &fl, &al) == 0) {
    for (int i = 0; i < fl.count; ++i) {
      if (fl.items[i].kind != CX_PRINTF_ITEM_CONV) continue;
      const CxPrintfConvItem &c = fl.items[i].conv;
      if (c.width > (1 << 16) || c.precision > (1 << 16) || c.widthArgIndex >= 0 || c.precArgIndex >= 0)
        longOut = true;  // a '*' takes a parameter's value: any size
    }
  }
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
  return longOut;
}

void addParm(VlgI18Msg m, char kind, int n) {
  switch (kind) {
    case 'i': vlgIntlAddI18MsgParmInt(m, n % 2 ? -123456 : 2147483647); break;
    case 'l': vlgIntlAddI18MsgParmLong(m, n % 2 ? INT64_MIN : 5000000000LL); break;
    case 's': vlgIntlAddI18MsgParmString(m, n % 2 ? "" : "text \xE6\x97\xA5"); break;
    case 'n': vlgIntlAddI18MsgParmString(m, nullptr); break;
    case 'd': vlgIntlAddI18MsgParmDouble(m, n % 2 ? -0.0 : 1e300); break;
    case 'f': vlgIntlAddI18MsgParmFloat(m, 0.25f); break;
    case 'c': vlgIntlAddI18MsgParmChar(m, 'x'); break;
    default: vlgIntlAddI18MsgParmBool(m, 1); break;
  }
}

std::string taken(char *text) {
  std::string out = text != nullptr ? std::string("=") + text : std::string("<null>");
  BryMemoryFree(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    ruv_set_dir(ZEL_DATA_DIR);
    ruv_init();
    return true;
  }();
  (void)ready;
  std::string input = zel_fuzz::as_text(data, size);
  size_t bar = input.find('|');
  if (bar == std::string::npos || bar > 8) return 0;
  std::string format = input.substr(bar + 1);
  if (format.find('\0') != std::string::npos || tooLong(format)) return 0;
  VlgI18Msg m = vlgIntlAllocI18Msg(nullptr, 0, 0, format.c_str());
  for (size_t i = 0; i < bar; ++i) addParm(m, input[i], static_cast<int>(i));
  std::string once = taken(vlgIntlFormatParms(format.c_str(), m->parms));
  std::string twice = taken(vlgIntlFormatParmsInTwoPhases(format.c_str(), m->parms));
  vlgIntlFreeI18Msg(m);
  if (once != twice) zel_fuzz::fail("one pass and two phases differ");
  return 0;
}
