// The i18n printf engine: the input after its first byte is a format text, run over a fixed
// list of 16 typed arguments into a stream, into memory and into a buffer of exactly the size
// the stream run reported; all three must agree. Formats that would fetch an argument by a kind its slot does not hold
// are skipped (a program bug, not bad input), as are widths and digit precisions above 2^20
// (their output is merely long). The first byte chooses the code set %S and %C encode into.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "fuzz_util.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "ruv_printf.h"
#include "ruv_printf_parse.h"

namespace {

using namespace ruv_fmt;

enum Slot { kSlotInt, kSlotLong, kSlotDouble, kSlotLongDouble, kSlotStr, kSlotWStr, kSlotPtr, kSlotIntP, kSlotShortP, kSlotLongP, kSlotLLP };

// The class of each argument position, in order.
constexpr Slot kSlots[16] = {kSlotInt,    kSlotStr,   kSlotDouble, kSlotLong,   kSlotWStr,  kSlotInt,
                             kSlotLongDouble, kSlotPtr, kSlotIntP, kSlotShortP, kSlotLongP, kSlotLLP,
                             kSlotLong,   kSlotDouble, kSlotStr,   kSlotInt};

bool fits(Slot s, int kind) {
  if (kind == 0) return true;  // an index no directive names: nothing is fetched
  switch (s) {
    case kSlotInt: return kind == kInt || kind == kShort || kind == kUInt || kind == kUShort || kind == kWideChar;
    case kSlotLong: return kind == kLong || kind == kULong || kind == kLongLong || kind == kULongLong;
    case kSlotDouble: return kind == kDouble;
    case kSlotLongDouble: return kind == kLongDouble;
    case kSlotStr: return kind == kString || kind == kPointer;
    case kSlotWStr: return kind == kWideString || kind == kPointer;
    case kSlotPtr: return kind == kPointer;
    case kSlotIntP: return kind == kIntPtr || kind == kPointer;
    case kSlotShortP: return kind == kShortPtr || kind == kPointer;
    case kSlotLongP: return kind == kLongPtr || kind == kPointer;
    case kSlotLLP: return kind == kLongLongPtr || kind == kPointer;
  }
  return false;
}

constexpr int kMaxWidth = 1 << 20;

bool acceptable(const char *fmt) {
  Directives dirs;
  int nargs = process_fmt(fmt, dirs);
  if (nargs > 16) return false;
  for (const Directive &d : dirs) {
    // %g, %s and %S print no more for a larger precision; the others print that many digits.
    bool bounded = d.conv == 'g' || d.conv == 'G' || d.conv == 's' || d.conv == 'S';
    if (d.width > kMaxWidth || (d.prec > kMaxWidth && !bounded)) return false;
    // A '*' takes an int; another argument there gives whatever width its bits make.
    if ((d.consumes & kUsesWidth) && (d.widthArg >= 16 || kSlots[d.widthArg] != kSlotInt)) return false;
    if ((d.consumes & kUsesPrec) && (d.precArg >= 16 || kSlots[d.precArg] != kSlotInt)) return false;
  }
  Args args;
  set_arg_kinds(dirs, nargs, args);
  for (int i = 0; i < nargs; ++i)
    if (!fits(kSlots[i], args[size_t(i)].kind)) return false;
  return true;
}

const wide kWide[] = {'w', 'i', 0x65E5, 0x672C, 0x00E9, 'e', 0};
int nInt;
short nShort;
long nLong;
long long nLL;

template <typename Out>
int run(ruv_cs_t *cs, Out out, const char *fmt) {
  nInt = 0, nShort = 0, nLong = 0, nLL = 0;
  if constexpr (std::is_same_v<Out, FILE *>)
    return ruv_fprintf(cs, 0, out, fmt, 42, "text", 3.25, -1234567L, kWide, 0x3042, 1.5e300L,
                       static_cast<void *>(&nInt), &nInt, &nShort, &nLong, &nLL, ULONG_MAX, -0.0, "", -1);
  else
    return ruv_sprintf(cs, 0, out, fmt, 42, "text", 3.25, -1234567L, kWide, 0x3042, 1.5e300L,
                       static_cast<void *>(&nInt), &nInt, &nShort, &nLong, &nLL, ULONG_MAX, -0.0, "", -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *devnull = std::fopen("/dev/null", "w");
  static ruv_cs_t *sets[4] = {};
  static bool ready = [] {
    ruv_set_dir(ZEL_DATA_DIR);
    ruv_init();
    sets[1] = utf8_cs;
    sets[2] = ruv_cs_new("SHIFT_JIS");
    sets[3] = ruv_cs_new("IBM939");
    return devnull != nullptr;
  }();
  if (!ready) zel_fuzz::fail("setup");
  if (size < 1) return 0;
  ruv_cs_t *cs = sets[data[0] % 4];
  std::string fmt = zel_fuzz::as_text(data + 1, size - 1);
  if (!acceptable(fmt.c_str())) return 0;
  int n = run(cs, devnull, fmt.c_str());
  if (n < 0 || n > (1 << 24)) return 0;
  // Again into memory and into a string of exactly that size: the same bytes.
  char *mem = nullptr;
  size_t memLen = 0;
  FILE *ms = open_memstream(&mem, &memLen);
  if (ms == nullptr) zel_fuzz::fail("open_memstream");
  int k = run(cs, ms, fmt.c_str());
  std::fclose(ms);
  auto buf = std::make_unique<char[]>(size_t(n) + 1);
  int m = run(cs, buf.get(), fmt.c_str());
  if (m != n || k != n || memLen != size_t(n)) zel_fuzz::fail("string and stream results differ");
  if (std::memcmp(mem, buf.get(), size_t(n)) != 0) zel_fuzz::fail("string and stream texts differ");
  std::free(mem);
  return 0;
}
