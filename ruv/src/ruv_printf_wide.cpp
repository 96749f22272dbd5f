// UCS-2 encoders of the printf family: %C and %S arguments into the code set of a handle
// (NULL: the default code set) with the library's multibyte functions, whole characters only.
// Unmappable characters come out as the code set's substitute, as in every conversion.
#include "ruv_printf_wide.h"

#include "ruv_conv.h"
#include "ruv_cs_internal.h"
#include "ruv_mbchar.h"
#include "ruv_mbconv.h"

namespace {

// Each %C stands alone, as %S does: in a stateful code set it starts in the initial shift state
// and returns to it, so that the text neither depends on nor leaves a shift state.
int wide_wctomb(ruv_cs_t *cs, char *out, wide wc) {
  cs = ruv_resolve_cs(cs);
  ruv_wctomb(cs, nullptr, 0);
  const int n = ruv_wctomb(cs, out, wc);
  if (n < 0) {
    ruv_wctomb(cs, nullptr, 0);
    return -1;
  }
  char *o = out + n;
  unsigned room = 8 - unsigned(n);
  ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &room);  // the closing shift
  return int(o - out);
}

long wide_wcstombs(ruv_cs_t *cs, char *out, const wide *in, size_t max) { return ruv_wcstombs(cs, out, in, max); }

const ruv_printf_wide kWideOps = {wide_wctomb, wide_wcstombs};

}  // namespace

const ruv_printf_wide *ruv_printf_wide_ops() { return &kWideOps; }
