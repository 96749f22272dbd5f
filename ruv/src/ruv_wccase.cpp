// Case conversion and case-insensitive comparison of UCS-2 strings.
#include "ruv_wccase.h"

#include "ruv_unicode.h"

wide *ruv_wcsupper(const ruv_loc_t *locale, wide *s) {
  for (wide *p = s; *p; ++p) *p = static_cast<wide>(ruv_towupper(locale, *p));
  return s;
}

wide *ruv_wcslower(const ruv_loc_t *locale, wide *s) {
  for (wide *p = s; *p; ++p) *p = static_cast<wide>(ruv_towlower(locale, *p));
  return s;
}

// Compares up to limit positions; the end of either string counts as a difference of units.
static int compare_folded(const ruv_loc_t *locale, const wide *s1, const wide *s2, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    if (s1[i] == 0 || s2[i] == 0) return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
    const int d = ruv_towlower(locale, s1[i]) - ruv_towlower(locale, s2[i]);
    if (d != 0) return d;
  }
  return 0;
}

int ruv_wcsicmp(ruv_cs_t *, const ruv_loc_t *locale, const wide *s1, const wide *s2) {
  return compare_folded(locale, s1, s2, static_cast<size_t>(-1));
}

int ruv_wcsnicmp(const ruv_loc_t *locale, const wide *s1, const wide *s2, size_t n) {
  return compare_folded(locale, s1, s2, n);
}
