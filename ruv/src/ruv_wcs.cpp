// String functions over NUL-ended UCS-2 text.
#include "ruv_wcs.h"

// The result counts wide units, not bytes, and leaves out the NUL.
size_t ruv_wcslen(const wide *s) {
  const wide *p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

// Tests the bound before reading s[i], so s needs no NUL within its first n units.
size_t ruv_wcsnlen(const wide *s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

wide *ruv_wcscpy(wide *dst, const wide *src) {
  wide *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

wide *ruv_wcsncpy(wide *dst, const wide *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Pads with NULs up to n; a src of n or more units leaves dst without one: "abcd" with n = 3
  // stores just a, b, c.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

wide *ruv_wcscat(wide *dst, const wide *src) {
  ruv_wcscpy(dst + ruv_wcslen(dst), src);
  return dst;
}

wide *ruv_wcsncat(wide *dst, const wide *src, size_t n) {
  wide *d = dst + ruv_wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  // This NUL comes on top of the n units, so dst needs room for its old length + n + 1.
  d[i] = 0;
  return dst;
}

int ruv_wcsncmp(const wide *s1, const wide *s2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s1[i] != s2[i]) return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
    if (s1[i] == 0) break;
  }
  return 0;
}

wide *ruv_wcschr(const wide *s, wide c) {
  for (;; ++s) {
    // Matching before the end test lets a search for 0 return the terminator's address.
    if (*s == c) return const_cast<wide *>(s);
    if (*s == 0) return nullptr;
  }
}

wide *ruv_wcsrchr(const wide *s, wide c) {
  const wide *last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (*s == 0) return const_cast<wide *>(last);
  }
}

// True when c (not NUL) is one of the units of set.
static bool in_set(wide c, const wide *set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

size_t ruv_wcsspn(const wide *s, const wide *accept) {
  size_t i = 0;
  while (s[i] && in_set(s[i], accept)) ++i;
  return i;
}

size_t ruv_wcscspn(const wide *s, const wide *reject) {
  size_t i = 0;
  while (s[i] && !in_set(s[i], reject)) ++i;
  return i;
}

wide *ruv_wcspbrk(const wide *s, const wide *accept) {
  s += ruv_wcscspn(s, accept);
  return *s ? const_cast<wide *>(s) : nullptr;
}

wide *ruv_wcswcs(const wide *s, const wide *sub) {
  const size_t n = ruv_wcslen(sub);
  if (n == 0) return const_cast<wide *>(s);
  for (; *s; ++s)
    if (*s == *sub && ruv_wcsncmp(s, sub, n) == 0) return const_cast<wide *>(s);
  return nullptr;
}

// Splits s in place, keeping the resume point in *save; a null s continues from there. Runs of
// delimiters yield no empty tokens: ",a,,b" split at "," gives "a", "b", then null.
wide *ruv_wcstok(wide *s, const wide *delims, wide **save) {
  if (s == nullptr) s = *save;
  s += ruv_wcsspn(s, delims);
  if (*s == 0) {
    *save = s;
    return nullptr;
  }
  wide *end = s + ruv_wcscspn(s, delims);
  if (*end) {
    *end = 0;
    *save = end + 1;
  } else {
    *save = end;
  }
  return s;
}
