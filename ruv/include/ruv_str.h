// String functions over the multibyte text of a code-set handle that never split a character:
// copy with truncation, length, search and tokenizing. cs NULL means the default handle. A byte
// sequence that does not decode counts as a one-byte character; none of these functions fails.
#pragma once
#include <cstddef>

#include "ruv_types.h"

// Copies src into dst (at most n bytes) without splitting a character. In a single-byte code
// set this is strncpy (padded with NULs). A src shorter than n is copied whole with its NUL and
// no padding; a longer one is cut after the last whole character that fits and terminated when
// a byte of room remains (no NUL when the characters fill all n bytes). Returns dst.
char *ruv_strncpy(ruv_cs_t *cs, char *dst, const char *src, size_t n);
// ruv_strncpy of src to the end of dst. Returns dst.
char *ruv_strncat(ruv_cs_t *cs, char *dst, const char *src, size_t n);

// The byte length of the longest run of whole characters from s that fits in max bytes.
size_t ruv_strnlen(ruv_cs_t *cs, const char *s, size_t max);

// The first (last) character start whose byte equals the byte value c; c NUL finds the
// terminator. NULL when absent: a byte inside a multibyte character is never found.
char *ruv_strchr(ruv_cs_t *cs, const char *s, int c);
char *ruv_strrchr(ruv_cs_t *cs, const char *s, int c);

// In the set functions two characters are the same when their byte lengths and bytes are equal.
// Bytes of the leading characters of s none of which occurs in reject.
size_t ruv_strcspn(ruv_cs_t *cs, const char *s, const char *reject);
// Bytes of the leading characters of s each of which occurs in accept.
size_t ruv_strspn(ruv_cs_t *cs, const char *s, const char *accept);
// The first character of s that occurs in accept, or NULL.
char *ruv_strpbrk(ruv_cs_t *cs, const char *s, const char *accept);

// The first character start of haystack at which needle's bytes occur; an empty needle finds
// haystack. NULL when absent.
char *ruv_strstr(ruv_cs_t *cs, const char *haystack, const char *needle);

// Re-entrant tokenizer: s NULL continues from *save. Skips leading delimiter characters and
// returns the next token, ended by a NUL over the first byte of the delimiter after it (*save
// then points behind that whole delimiter), or NULL at the end of the string (*save there).
char *ruv_strtok(ruv_cs_t *cs, char *s, const char *delims, char **save);
