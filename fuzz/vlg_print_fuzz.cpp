// The logging toolkit's printing engine: the input after its first byte is a format text. It
// is printed from argument cells built for the kinds the parser gives each position, and,
// when those kinds fit a fixed list of 16 typed arguments, from that list as a variable
// argument list (the one-pass path for formats without positions, the two phases otherwise).
// Widths and digit precisions above 2^20 are skipped (their output is merely long). The first
// byte chooses the code set %S and %C encode into.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cx_strbuff.h"
#include "fuzz_util.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "vlg_print.h"

namespace {

enum Slot { kSlotInt, kSlotLong, kSlotDouble, kSlotLongDouble, kSlotStr, kSlotWStr, kSlotPtr };
constexpr Slot kSlots[16] = {kSlotInt, kSlotStr, kSlotDouble, kSlotLong, kSlotWStr, kSlotInt, kSlotLongDouble, kSlotPtr,
                             kSlotPtr, kSlotPtr, kSlotPtr, kSlotPtr, kSlotLong, kSlotDouble, kSlotStr, kSlotInt};

Slot class_of(int kind) {
  switch (kind) {
    case CX_PRINTF_ARG_INT: case CX_PRINTF_ARG_SHORT: case CX_PRINTF_ARG_UINT: case CX_PRINTF_ARG_USHORT:
    case CX_PRINTF_ARG_SCHAR: case CX_PRINTF_ARG_UCHAR: case CX_PRINTF_ARG_WCHAR: return kSlotInt;
    case CX_PRINTF_ARG_DOUBLE: return kSlotDouble;
    case CX_PRINTF_ARG_LONGDOUBLE: return kSlotLongDouble;
    case CX_PRINTF_ARG_STRING: return kSlotStr;
    case CX_PRINTF_ARG_WSTRING: return kSlotWStr;
    case CX_PRINTF_ARG_POINTER: case CX_PRINTF_ARG_PINT: case CX_PRINTF_ARG_PSHORT: case CX_PRINTF_ARG_PLONG:
    case CX_PRINTF_ARG_PLONGLONG: return kSlotPtr;
    default: return kSlotLong;  // the 64-bit integers
  }
}

bool fits(Slot s, int kind) {
  Slot k = class_of(kind);
  if (k == s) return true;
  // %p and the never-written %n take any pointer.
  return k == kSlotPtr && (s == kSlotStr || s == kSlotWStr);
}

const wide kWide[] = {'w', 'i', 0x65E5, 0x672C, 0x00E9, 'e', 0};
int nInt;

// A value of the kind's own type, varied by position.
CxPrintfArgValue cell(int kind, int pos) {
  static const int64_t kInts[] = {42, -1, 0, 1234567, INT64_MIN, 255, 0x3042, INT32_MAX};
  static const long double kFloats[] = {3.25L, -0.0L, 1e300L, NAN, INFINITY, 1e-4000L, 0.5L};
  CxPrintfArgValue v{};
  switch (class_of(kind)) {
    case kSlotInt: case kSlotLong: v.i = kInts[pos % 8]; break;
    case kSlotDouble: case kSlotLongDouble: v.f = kFloats[pos % 7]; break;
    case kSlotStr: v.p = pos % 2 ? "" : "text \xE6\x97\xA5"; break;
    case kSlotWStr: v.p = kWide; break;
    case kSlotPtr: v.p = &nInt; break;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ruv_cs_t *sets[4] = {};
  static bool ready = [] {
    ruv_set_dir(ZEL_DATA_DIR);
    ruv_init();
    sets[1] = utf8_cs;
    sets[2] = ruv_cs_new("SHIFT_JIS");
    sets[3] = ruv_cs_new("IBM939");
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  ruv_cs_t *cs = sets[data[0] % 4];
  std::string fmt = zel_fuzz::as_text(data + 1, size - 1);

  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  const int bad = CxPrintfProcessFmts(fmt.c_str(), &fl, &al);
  bool listFits = bad == 0 && al.count <= 16;
  bool tooLong = false;
  for (int i = 0; bad == 0 && i < fl.count; ++i) {
    if (fl.items[i].kind != CX_PRINTF_ITEM_CONV) continue;
    const CxPrintfConvItem &c = fl.items[i].conv;
    // %g keeps its trailing zeros under '#', so only without it is its length bounded.
    bool bounded = ((c.conversion == 'g' || c.conversion == 'G') && (c.flags & CX_PRINTF_FLAG_ALT) == 0) ||
                   c.conversion == 's' || c.conversion == 'S';
    if (c.width > (1 << 20) || (c.precision > (1 << 20) && !bounded)) tooLong = true;
    // A width or precision taken from a position that holds no integer is whatever its bits
    // make (the kinds of a position are the later use's).
    for (int32_t idx : {c.widthArgIndex, c.precArgIndex})
      if (idx >= 0 && class_of(al.items[idx].kind) != kSlotInt && class_of(al.items[idx].kind) != kSlotLong) tooLong = true;
  }
  std::vector<CxPrintfArgValue> cells(size_t(al.count > 0 ? al.count : 1));
  for (int i = 0; i < al.count; ++i) {
    cells[size_t(i)] = cell(al.items[i].kind, i);
    if (i >= 16 || !fits(kSlots[i], al.items[i].kind)) listFits = false;
  }
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
  if (tooLong) return 0;

  CxStringBuff b{}, again{};
  int n = CxStringBuffPrintfA(cs, &b, fmt.c_str(), cells.data());
  if (n < 0 || n != b.length) zel_fuzz::fail("PrintfA: count and buffer length differ");
  // The same call gives the same text (no state is left in the code-set handle).
  int n2 = CxStringBuffPrintfA(cs, &again, fmt.c_str(), cells.data());
  if (n2 != n || (n > 0 && std::memcmp(b.data, again.data, size_t(n)) != 0)) zel_fuzz::fail("PrintfA: a second call differs");
  CxStringBuffDiscard(&b);
  CxStringBuffDiscard(&again);
  if (listFits) {
    CxStringBuff v{};
    int m = CxStringBuffPrintf(cs, &v, fmt.c_str(), 42, "text", 3.25, -1234567L, kWide, 0x3042, 1.5e300L,
                               static_cast<void *>(&nInt), &nInt, &nInt, &nInt, &nInt, ULONG_MAX, -0.0, "", -1);
    if (m < 0 || m != v.length) zel_fuzz::fail("Printf: count and buffer length differ");
    CxStringBuffDiscard(&v);
  }
  return 0;
}
