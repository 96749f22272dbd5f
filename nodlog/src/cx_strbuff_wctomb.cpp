// Single-unit encoding as a one-unit string conversion: each call starts and ends in the
// initial shift state, so a stateful code set gives self-contained bytes for every character.
#include "cx_strbuff_wctomb.h"

#include "ruv_conv.h"

int cxStringBuffWcToMb(ruv_cs_t *cs, char *out, wide wc) {
  // Every converted unit gives at least one byte; none means the unit was not consumed
  // (it does not fit, or a lone surrogate half is waiting for its pair).
  const int n = ruv_from_ucs2(cs, &wc, 1, out, 4);
  return n > 0 ? n : -1;
}
