// Locale names: the many spellings of a locale turned into one canonical ll or ll_TT form, the
// canonical message language, setting the process locale with fall-back names, and the small
// locale object that formatters keep.
#pragma once
#include <cstddef>

// A canonical locale name, at most 31 characters and the NUL. Made by ruv_loc_new, released by
// ruv_loc_free.
struct ruv_loc_t {
  char name[32];
};

// A row of a string-pair table; a table ends with a row whose key is NULL.
struct ruv_str_pair {
  const char *key;
  const char *value;
};

// The value of LANG, or "C" when it is unset or empty, cut to size-1 characters and
// terminated; with size 0 nothing is written. Returns 0.
int ruv_os_lang_name(char *buf, size_t size);

// The value of the first row whose key equals key, or NULL.
const char *map_string(const ruv_str_pair *table, const char *key);

// The canonical locale name of locale (en_US.UTF-8 gives en_US, japanese ja_JP), cut to size-1
// characters, the last byte of out set to NUL. A NULL locale counts as the empty name. Returns 0.
int ruv_canonical_loc(const char *locale, char *out, size_t size);

// The canonical message language of locale (fr_CA gives fr_FR, en_GB C, de_DE de), under the same
// rules. Returns 0.
int ruv_canonical_lang(const char *locale, char *out, size_t size);

// Sets the process locale of category to locale or, when the platform refuses it, to the first
// operating-system spelling of its canonical name that it accepts, else to "C". Returns the name
// accepted: locale itself, a static table string, or "C". A NULL locale only queries.
// Changes process-wide state: not to be called while other threads use the locale.
const char *ruv_setlocale(int category, const char *locale);

// A locale object holding the canonical name of locale; NULL when memory runs out.
ruv_loc_t *ruv_loc_new(const char *locale);
// Releases a locale object (NULL is harmless). Returns 0.
int ruv_loc_free(ruv_loc_t *loc);
