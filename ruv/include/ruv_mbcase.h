// Case conversion and case-insensitive comparison of the multibyte text of a code-set handle,
// through the Unicode 3.0 case tables; the same in every locale (the locale is not used).
// cs NULL means the default handle.
#pragma once
#include <cstddef>

#include "ruv_locale.h"
#include "ruv_types.h"

// Map the NUL-ended string in place; return s. A character whose partner encodes to another
// number of bytes, or is not in the code set, stays unchanged, so the length never changes;
// the walk ends at a sequence that does not decode, leaving the rest as it is.
char *ruv_strupper(ruv_cs_t *cs, const ruv_loc_t *locale, char *s);
char *ruv_strlower(ruv_cs_t *cs, const ruv_loc_t *locale, char *s);

// Compare without regard to case: negative, 0 or positive, the difference of the lower-case
// forms of the first differing characters, or of the bytes where a character does not decode
// or a string ends.
int ruv_stricmp(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s1, const char *s2);
// The same over at most n bytes of s1; n = 0 gives 0.
int ruv_strnicmp(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s1, const char *s2, size_t n);
