// String wrappers of the logging toolkit: the C library's string functions made safe to call
// with NULL. A NULL first argument is tested before the second.
#pragma once
#include <cstddef>

// Comparisons: first NULL gives 1, else second NULL gives -1 (so two NULLs give 1).
int BryStringCmp(const char *a, const char *b);
int BryStringNCmp(const char *a, const char *b, size_t n);
int BryStringICmp(const char *a, const char *b);
int BryStringNICmp(const char *a, const char *b, size_t n);

// Copies and appends: NULL dst gives NULL; NULL src leaves dst unchanged (Cat, NCat) or makes it
// the empty string (Cpy, NCpy) and returns dst.
char *BryStringCat(char *dst, const char *src);
// Appends the first min(n, strlen(src)) characters of src and a NUL.
char *BryStringNCat(char *dst, const char *src, size_t n);
char *BryStringCpy(char *dst, const char *src);
// strncpy: pads with NULs and adds none when src has n or more characters.
char *BryStringNCpy(char *dst, const char *src, size_t n);

// Searches: NULL for any NULL argument.
char *BryStringChr(const char *s, int c);
char *BryStringRChr(const char *s, int c);
char *BryStringStr(const char *haystack, const char *needle);
char *BryStringStrpbrk(const char *s, const char *set);
// Span counts: all bits set for a NULL s; for a NULL set, strlen(s) (cspn) or 0 (spn).
size_t BryStringStrcspn(const char *s, const char *set);
size_t BryStringStrspn(const char *s, const char *set);

// 0 for NULL.
size_t BryStringLen(const char *s);
// A copy in a block from BryMemoryMalloc; NULL for NULL or when memory is exhausted.
char *BryStringDup(const char *s);
// Formats into buffer, writing at most size bytes including the NUL; returns what vsnprintf
// returns (the length the whole result needs, or a negative value on an encoding error).
int BryStringSprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
