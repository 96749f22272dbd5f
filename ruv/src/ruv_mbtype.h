// Code-set properties the multibyte functions branch on, and the bounded look-ahead they use so
// that no character decoder is ever handed bytes behind a string's terminator.
#pragma once
#include <climits>
#include <cstring>

#include "ruv_types.h"

// Types 1, 2, 3, 6 and 10: a byte below 128 is the ASCII character itself.
inline bool ruv_ascii_compatible(const ruv_cs_t *cs) {
  switch (cs->type) {
    case RUV_CONV_ASCII_SBCS:
    case RUV_CONV_ASCII_DBCS:
    case RUV_CONV_ASCII_MBCS:
    case RUV_CONV_UTF8:
    case RUV_CONV_GB18030: return true;
    default: return false;
  }
}

// Types 1 and 8: every byte is one character.
inline bool ruv_single_byte(const ruv_cs_t *cs) {
  return cs->type == RUV_CONV_ASCII_SBCS || cs->type == RUV_CONV_EBCDIC_SBCS;
}

// Type 4 is the only code set with shift states.
inline bool ruv_stateful(const ruv_cs_t *cs) { return cs->type == RUV_CONV_EBCDIC_DBCS; }

// The bytes of the NUL-ended string at p before its terminator, at most max: the amount a
// character decoder may look at. (A lead byte followed by the NUL would otherwise swallow it.)
inline size_t ruv_mb_avail(const char *p, size_t max) { return strnlen(p, max); }

// A size_t amount as the conversion interface's unsigned amount.
inline unsigned ruv_mb_clamp(size_t n) { return n > UINT_MAX ? UINT_MAX : unsigned(n); }
