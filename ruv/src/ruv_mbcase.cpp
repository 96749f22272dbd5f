// Multibyte case conversion and comparison: ASCII bytes of ASCII-compatible code sets are
// mapped directly, every other character is decoded to UCS-2, mapped and encoded back.
#include "ruv_mbcase.h"

#include <cstring>

#include "ruv_cs_internal.h"
#include "ruv_mbchar.h"
#include "ruv_mbtype.h"
#include "ruv_unicode.h"

namespace {

using case_fn = int (*)(const ruv_loc_t *, int);

char *map_case(ruv_cs_t *cs, const ruv_loc_t *locale, char *s, case_fn map) {
  cs = ruv_resolve_cs(cs);
  const bool ascii = ruv_ascii_compatible(cs);
  for (char *p = s; *p != '\0';) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (ascii && b < 0x80) {
      *p = char(map(locale, b));
      ++p;
      continue;
    }
    // A character above U+FFFF has no case partner but is stepped over whole.
    uint32_t c = 0;
    const int len = ruv_mbtowc32(cs, &c, p, ruv_mb_avail(p, 4));
    if (len <= 0) break;
    if (c <= 0xFFFF) {
      const int mapped = map(locale, int(c));
      if (mapped != int(c)) {
        // A partner the code set does not have would be written as its substitute: keep the
        // character instead (and count nothing).
        const uint16_t subs = cs->subs;
        char buf[4];
        const int n = ruv_wctomb(cs, buf, wide(mapped));
        if (cs->subs != subs) cs->subs = subs;
        else if (n == len) memcpy(p, buf, size_t(len));
      }
    }
    p += len;
  }
  return s;
}

// Compares at most `limit` bytes of s1 (bounded: also the decoding look-ahead).
int compare(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s1, const char *s2, size_t limit, bool bounded) {
  cs = ruv_resolve_cs(cs);
  const bool ascii = ruv_ascii_compatible(cs);
  while (*s1 != '\0' && *s2 != '\0') {
    const unsigned char b1 = static_cast<unsigned char>(*s1), b2 = static_cast<unsigned char>(*s2);
    size_t step = 1;
    if (ascii && b1 < 0x80 && b2 < 0x80) {
      const int d = ruv_towlower(locale, b1) - ruv_towlower(locale, b2);
      if (d != 0) return d;
      ++s1;
      ++s2;
    } else {
      // The limit counts bytes of s1 only: s2's character is read whole, since its case
      // partner may be longer.
      const size_t look = bounded && limit < 4 ? limit : 4;
      wide w1 = 0, w2 = 0;
      const int l1 = ruv_mbtowc(cs, &w1, s1, ruv_mb_avail(s1, look));
      const int l2 = ruv_mbtowc(cs, &w2, s2, ruv_mb_avail(s2, 4));
      if (l1 > 0 && l2 > 0) {
        const int d = ruv_towlower(locale, w1) - ruv_towlower(locale, w2);
        if (d != 0) return d;
        // Equal characters may differ in length: each string moves by its own.
        step = size_t(l1);
        s1 += l1;
        s2 += l2;
      } else {
        if (b1 != b2) return int(b1) - int(b2);
        ++s1;
        ++s2;
      }
    }
    if (bounded) {
      if (step >= limit) return 0;
      limit -= step;
    }
  }
  return int(static_cast<unsigned char>(*s1)) - int(static_cast<unsigned char>(*s2));
}

}  // namespace

char *ruv_strupper(ruv_cs_t *cs, const ruv_loc_t *locale, char *s) { return map_case(cs, locale, s, ruv_towupper); }

char *ruv_strlower(ruv_cs_t *cs, const ruv_loc_t *locale, char *s) { return map_case(cs, locale, s, ruv_towlower); }

int ruv_stricmp(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s1, const char *s2) {
  return compare(cs, locale, s1, s2, 0, false);
}

int ruv_strnicmp(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s1, const char *s2, size_t n) {
  if (n == 0) return 0;
  return compare(cs, locale, s1, s2, n, true);
}
