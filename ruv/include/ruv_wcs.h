// String functions over NUL-ended UCS-2 text (`wide` units), with the semantics of the POSIX
// wide-string functions of the same names.
#pragma once
#include <cstddef>

#include "ruv_types.h"

size_t ruv_wcslen(const wide *s);
// The length of s, at most n.
size_t ruv_wcsnlen(const wide *s, size_t n);
wide *ruv_wcscpy(wide *dst, const wide *src);
// Copies at most n units and pads dst with NULs up to n; no NUL when src has n units or more.
wide *ruv_wcsncpy(wide *dst, const wide *src, size_t n);
wide *ruv_wcscat(wide *dst, const wide *src);
// Appends at most n units of src and always a NUL.
wide *ruv_wcsncat(wide *dst, const wide *src, size_t n);
// The difference of the first differing units of at most n, or 0.
int ruv_wcsncmp(const wide *s1, const wide *s2, size_t n);
// The first (last) c in s; a NUL searched for finds the terminator. NULL when absent.
wide *ruv_wcschr(const wide *s, wide c);
wide *ruv_wcsrchr(const wide *s, wide c);
size_t ruv_wcsspn(const wide *s, const wide *accept);
size_t ruv_wcscspn(const wide *s, const wide *reject);
wide *ruv_wcspbrk(const wide *s, const wide *accept);
// The first occurrence of sub in s; an empty sub finds s.
wide *ruv_wcswcs(const wide *s, const wide *sub);
// Re-entrant tokenizer: s NULL continues from *save. Returns the next token, ended by a NUL written
// over the delimiter after it, or NULL at the end of the string (with *save at the end).
wide *ruv_wcstok(wide *s, const wide *delims, wide **save);
