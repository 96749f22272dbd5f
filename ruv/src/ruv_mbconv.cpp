// Multibyte strings to UCS-2 character by character, and UCS-2 strings to multibyte text in
// one converter run, so that surrogate pairs reach the converter together.
#include "ruv_mbconv.h"

#include <climits>

#include "ruv_conv.h"
#include "ruv_cs_internal.h"
#include "ruv_mbchar.h"
#include "ruv_mbtype.h"
#include "ruv_wcs.h"

int ruv_mbstowcs(ruv_cs_t *cs, wide *dst, const char *src, size_t n) {
  cs = ruv_resolve_cs(cs);
  cs->decodeState = 0;
  const char *p = src;
  size_t count = 0;
  int result = 0;
  for (;;) {
    if (dst != nullptr && count == n) {
      result = int(n > INT_MAX ? INT_MAX : n);
      break;
    }
    wide w = 0;
    // ruv_mbtowc reads up to the terminator itself, so a closing shift just before it ends
    // the text.
    const int len = *p == '\0' ? 0 : ruv_mbtowc(cs, &w, p, 4);
    if (len < 0) {
      result = -1;
      break;
    }
    if (len == 0) {  // the terminator (or a character that decodes to NUL)
      if (dst != nullptr) dst[count] = 0;
      result = int(count > INT_MAX ? INT_MAX : count);
      break;
    }
    if (dst != nullptr) dst[count] = w;
    ++count;
    p += len;
  }
  cs->decodeState = 0;
  return result;
}

int ruv_wcstombs(ruv_cs_t *cs, char *dst, const wide *src, size_t n) {
  cs = ruv_resolve_cs(cs);
  cs->encodeState = 0;
  const wide *p = src;
  unsigned left = ruv_mb_clamp(ruv_wcslen(src));
  if (dst == nullptr) {
    // Counting: the same conversion into a scratch buffer, emptied whenever it fills.
    char scratch[64];
    size_t total = 0;
    for (;;) {
      char *o = scratch;
      unsigned room = sizeof scratch;
      const int rc = ruv_from_ucs2_r(cs, &p, &left, &o, &room);
      total += sizeof scratch - room;
      if (rc == RUV_CONV_DONE) break;
      if (rc == RUV_CONV_IN_CUT) {
        cs->encodeState = 0;
        return -1;
      }
    }
    char *o = scratch;
    unsigned room = sizeof scratch;
    ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &room);  // the closing shift
    total += sizeof scratch - room;
    return int(total > INT_MAX ? INT_MAX : total);
  }
  const unsigned size = ruv_mb_clamp(n);
  unsigned room = size;
  char *o = dst;
  if (ruv_from_ucs2_r(cs, &p, &left, &o, &room) == RUV_CONV_IN_CUT) return -1;
  ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &room);
  if (room > 0) *o = '\0';
  return int(size - room > INT_MAX ? INT_MAX : size - room);
}
