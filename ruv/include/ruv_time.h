// Time formatting and parsing with the format and the text in any code set: the platform's
// strftime and strptime work in the code set of the process locale, so other code sets are
// converted to it and back. cs NULL means the default handle; the locale argument is not used.
#pragma once
#include <cstddef>
#include <ctime>

#include "ruv_locale.h"
#include "ruv_types.h"

// strftime with format and result in cs: at most max bytes including the NUL, cut after a whole
// character. Returns the bytes written without the NUL; 0 when the platform produced nothing,
// format is NULL or memory runs out.
size_t ruv_strftime(ruv_cs_t *cs, const ruv_loc_t *locale, char *out, size_t max, const char *format,
                    const struct tm *tm);

// strptime of the text s of cs with format (also in cs). Returns the first character of s that
// was not parsed; NULL when s or format is NULL, the text does not match or memory runs out.
char *ruv_strptime(ruv_cs_t *cs, const ruv_loc_t *locale, const char *s, const char *format, struct tm *tm);
