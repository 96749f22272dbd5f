// String wrappers: NULL rules in front of the C library's string functions.
#include "bry_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bry_memory.h"

// Settles NULL arguments before the C library's string functions see them, because those do not
// accept NULL: comparisons give a fixed sign, searches find nothing, and a NULL source copies or
// joins as an empty string. Only the duplicate allocates; the other calls work in memory the
// caller has sized, and none share state.
int BryStringCmp(const char *a, const char *b) {
  // Tested first, so two NULLs give 1; a result of 0 means two real strings that are equal.
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return std::strcmp(a, b);
}

int BryStringNCmp(const char *a, const char *b, size_t n) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return std::strncmp(a, b, n);
}

int BryStringICmp(const char *a, const char *b) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strcasecmp(a, b);
}

int BryStringNICmp(const char *a, const char *b, size_t n) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strncasecmp(a, b, n);
}

char *BryStringCat(char *dst, const char *src) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) return dst;
  return std::strcat(dst, src);
}

char *BryStringNCat(char *dst, const char *src, size_t n) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) return dst;
  // n limits the characters taken from src, not the size of dst: dst needs room for its present
  // text plus up to n characters and a NUL.
  return std::strncat(dst, src, n);
}

char *BryStringCpy(char *dst, const char *src) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  return std::strcpy(dst, src);
}

char *BryStringNCpy(char *dst, const char *src, size_t n) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  // A src of n or more characters leaves dst without a NUL; a shorter one is padded with NULs up
  // to n bytes. The file-name code depends on both.
  return std::strncpy(dst, src, n);
}

char *BryStringChr(const char *s, int c) {
  return s == nullptr ? nullptr : const_cast<char *>(std::strchr(s, c));
}

char *BryStringRChr(const char *s, int c) {
  return s == nullptr ? nullptr : const_cast<char *>(std::strrchr(s, c));
}

char *BryStringStr(const char *haystack, const char *needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  return const_cast<char *>(std::strstr(haystack, needle));
}

char *BryStringStrpbrk(const char *s, const char *set) {
  if (s == nullptr || set == nullptr) return nullptr;
  return const_cast<char *>(std::strpbrk(s, set));
}

size_t BryStringStrcspn(const char *s, const char *set) {
  if (s == nullptr) return static_cast<size_t>(-1);
  if (set == nullptr) return std::strlen(s);
  return std::strcspn(s, set);
}

size_t BryStringStrspn(const char *s, const char *set) {
  if (s == nullptr) return static_cast<size_t>(-1);
  if (set == nullptr) return 0;
  return std::strspn(s, set);
}

size_t BryStringLen(const char *s) { return s == nullptr ? 0 : std::strlen(s); }

char *BryStringDup(const char *s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  char *copy = static_cast<char *>(BryMemoryMalloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

int BryStringSprintf(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The result is the length of the full text, so a value of size or more means the buffer holds a
  // shortened one.
  int n = std::vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}
