// Single multibyte characters of any code-set handle: decoding into a UCS-2 unit or a full code
// point, encoding one unit, character lengths and byte types. cs NULL means the default handle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ruv_types.h"

// Decodes the character at s (at most n bytes) into one UCS-2 unit at pwc (pwc NULL: dropped).
// Returns its byte length, 0 for the NUL character, -1 when no whole character decodes (cut by
// n or by the string's terminator, invalid, without a mapping, or outside the BMP). No byte
// behind a NUL is read. s NULL: resets the decoding shift state and returns 1 for a stateful
// code set, else 0.
int ruv_mbtowc(ruv_cs_t *cs, wide *pwc, const char *s, size_t n);

// As ruv_mbtowc, but a character above U+FFFF gives its code point. A broken surrogate pair
// from the converter gives '?' and is counted in the handle's substitution count.
int ruv_mbtowc32(ruv_cs_t *cs, uint32_t *pwc, const char *s, size_t n);

// Encodes one UCS-2 unit into out (room for 4 bytes, not terminated). Returns the bytes
// written (an unmappable unit becomes the code set's substitute and is counted), or -1 when the
// unit cannot be encoded in full (a lone high surrogate). out NULL: resets the encoding shift
// state and returns 1 for a stateful code set, else 0.
int ruv_wctomb(ruv_cs_t *cs, char *out, wide wc);

// 0 when s points at a NUL, 1 in a single-byte code set, otherwise the byte length of the
// character at s (-1 for an invalid or incomplete sequence). n 0 gives -1; s NULL as ruv_mbtowc.
int ruv_mblen(ruv_cs_t *cs, const char *s, size_t n);

// The type of the byte at s + pos in the NUL-ended string s: 0 a single-byte character, 1 the
// first byte of a multibyte character, 2 a later byte of one, -1 when no valid character starts
// or covers it (an invalid sequence, the terminator, or a position behind it).
int ruv_mbsbtype(ruv_cs_t *cs, const char *s, size_t pos);

// 1 when the byte at p (inside the string s) is the first byte of a multibyte character, else 0.
int ruv_ismbs1st(ruv_cs_t *cs, const char *s, const char *p);
