// Whole strings between the multibyte text of a code-set handle and UCS-2 units, for callers
// that size and fill their own buffers. cs NULL means the default handle.
#pragma once
#include <cstddef>

#include "ruv_types.h"

// Converts src into at most n units at dst, one unit per character. Returns the units written
// before the NUL (which is stored when it fits), n when n units were written without reaching
// the NUL, or -1 for a sequence that does not decode. dst NULL: the number of characters of src
// (n ignored). Starts and ends in the initial shift state.
int ruv_mbstowcs(ruv_cs_t *cs, wide *dst, const char *src, size_t n);

// Converts src (surrogate pairs included) into at most n bytes at dst, whole characters only,
// ends a stateful code set's text with its closing shift when it fits, and stores a NUL when
// room remains. Returns the bytes written without the NUL, or -1 when a character cannot be
// converted (a high surrogate at the end). dst NULL: the bytes the whole conversion needs
// without the NUL (n ignored).
int ruv_wcstombs(ruv_cs_t *cs, char *dst, const wide *src, size_t n);
