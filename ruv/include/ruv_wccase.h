// Case conversion and case-insensitive comparison of UCS-2 strings, through the Unicode 3.0
// case tables; the same in every locale.
#pragma once
#include <cstddef>

#include "ruv_locale.h"
#include "ruv_types.h"

// Map every unit of the NUL-ended string in place; return s.
wide *ruv_wcsupper(const ruv_loc_t *locale, wide *s);
wide *ruv_wcslower(const ruv_loc_t *locale, wide *s);

// Compare without regard to case: the difference of the lower-case forms of the first differing
// units, or, where either string has ended, the difference of the two units. cs is not used.
int ruv_wcsicmp(ruv_cs_t *cs, const ruv_loc_t *locale, const wide *s1, const wide *s2);
// The same over at most n units; n = 0 gives 0.
int ruv_wcsnicmp(const ruv_loc_t *locale, const wide *s1, const wide *s2, size_t n);
