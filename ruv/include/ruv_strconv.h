// Conversions that manage their output buffer: code-set text to UTF-8 and back, and from one
// code set into another; and the handle's count of substituted characters.
//
// Each returns the converted, NUL-terminated text, or NULL when memory runs out. A NULL text
// is the empty string. slot is a `char *` the caller owns, or NULL. When *slot holds a buffer,
// the text is written into it: the caller must use a slot for one text, or only for texts no
// longer than the one that made the buffer. Otherwise a new buffer is allocated, stored in the
// slot when there is one, and returned. The caller releases the buffer with free.
#pragma once
#include "ruv_types.h"

// Text of cs into UTF-8 (a buffer of 3 * strlen(text) + 1 bytes).
char *ruv_s2u(ruv_cs_t *cs, const char *text, char **slot);
// UTF-8 into cs (a buffer of 2 * strlen(utf8) + 1 bytes).
char *ruv_u2s(ruv_cs_t *cs, const char *utf8, char **slot);
// Text of from into to, through UCS-2 (a buffer of 4 * strlen(text) + 1 bytes).
char *ruv_strconv(ruv_cs_t *from, ruv_cs_t *to, const char *text, char **slot);

// The handle's count of characters substituted by '?' since the last call; resets it to 0.
// cs NULL: the default handle.
unsigned ruv_check_subs(ruv_cs_t *cs);
