// UCS-2 encoders of the printf family. Only handles of the UTF-8 converter type are encoded
// here, directly; every other handle (and NULL, the default code set) reports failure until
// these operations are routed through the library's character converters.
#include "ruv_printf_wide.h"

namespace {

bool is_utf8(const ruv_cs_t *cs) { return cs && cs->type == RUV_CONV_UTF8; }

int utf8_encode(wide wc, char *out) {
  if (wc < 0x80) {
    out[0] = static_cast<char>(wc);
    return 1;
  }
  if (wc < 0x800) {
    out[0] = static_cast<char>(0xc0 | (wc >> 6));
    out[1] = static_cast<char>(0x80 | (wc & 0x3f));
    return 2;
  }
  out[0] = static_cast<char>(0xe0 | (wc >> 12));
  out[1] = static_cast<char>(0x80 | ((wc >> 6) & 0x3f));
  out[2] = static_cast<char>(0x80 | (wc & 0x3f));
  return 3;
}

int wide_wctomb(ruv_cs_t *cs, char *out, wide wc) { return is_utf8(cs) ? utf8_encode(wc, out) : -1; }

long wide_wcstombs(ruv_cs_t *cs, char *out, const wide *in, size_t max) {
  if (!is_utf8(cs)) return -1;
  size_t n = 0;
  for (; *in; in++) {
    char mb[4];
    const int k = utf8_encode(*in, mb);
    if (n + static_cast<size_t>(k) > max) break;  // whole characters only
    for (int i = 0; out && i < k; i++) out[n + static_cast<size_t>(i)] = mb[i];
    n += static_cast<size_t>(k);
  }
  return static_cast<long>(n);
}

const ruv_printf_wide kWideOps = {wide_wctomb, wide_wcstombs};

}  // namespace

const ruv_printf_wide *ruv_printf_wide_ops() { return &kWideOps; }
