// UCS-2 encoders of the printf family: %C and %S arguments into the code set of a handle
// (NULL: the default code set), whole characters only, through the library's converters.
// Unmappable characters come out as the code set's substitute, as in every conversion.
#include "ruv_printf_wide.h"

#include <algorithm>
#include <climits>

#include "ruv_conv.h"
#include "ruv_cs.h"

namespace {

constexpr unsigned kUnitRoom = 4;  // bytes one UCS-2 unit may take

ruv_cs_t *resolved(ruv_cs_t *cs) { return cs ? cs : ruv_get_def_cs(); }

// One unit; the byte count, or -1 when it is not encoded in full.
int wide_wctomb(ruv_cs_t *cs, char *out, wide wc) {
  const wide *in = &wc;
  unsigned inLeft = 1, room = kUnitRoom;
  char *o = out;
  const int rc = ruv_from_ucs2_r(cs, &in, &inLeft, &o, &room);
  return rc == RUV_CONV_DONE && inLeft == 0 ? static_cast<int>(kUnitRoom - room) : -1;
}

// The string from a fresh encoding state, cut before the first character that does not fit
// in `max` bytes, then the closing shift of a stateful code set when it fits. With out NULL
// the bytes of the whole string are counted (max ignored).
long wide_wcstombs(ruv_cs_t *cs, char *out, const wide *in, size_t max) {
  cs = resolved(cs);
  cs->encodeState = 0;
  size_t units = 0;
  while (in[units]) units++;
  if (!out) {
    long n = 0;
    char scratch[kUnitRoom];
    for (size_t i = 0; i < units; i++) {
      const int k = wide_wctomb(cs, scratch, in[i]);
      if (k < 0) return -1;
      n += k;
    }
    char *o = scratch;
    unsigned room = sizeof scratch;
    ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &room);
    cs->encodeState = 0;
    return n + static_cast<long>(sizeof scratch - room);
  }
  char *o = out;
  unsigned room = static_cast<unsigned>(std::min<size_t>(max, UINT_MAX));
  const unsigned start = room;
  unsigned inLeft = static_cast<unsigned>(std::min<size_t>(units, UINT_MAX));
  const int rc = ruv_from_ucs2_r(cs, &in, &inLeft, &o, &room);
  if (rc == RUV_CONV_IN_CUT) return -1;
  ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &room);
  cs->encodeState = 0;
  return static_cast<long>(start - room);
}

const ruv_printf_wide kWideOps = {wide_wctomb, wide_wcstombs};

}  // namespace

const ruv_printf_wide *ruv_printf_wide_ops() { return &kWideOps; }
