// Conversion between the text of a code-set handle and UTF-8 or UCS-2: whole strings into a
// caller's buffer, and restartable conversions that report why they stopped.
#pragma once
#include "ruv_types.h"

// Simple conversions. cs NULL: the default handle. inLen < 0: the input is NUL-terminated,
// one place of the output is kept for the NUL, which is written and counted. outSize 0: returns
// 0 and touches nothing. The result is the amount written (bytes, or units for UCS-2 output);
// output that does not fit is cut at a character boundary, an incomplete character at the end
// of the input is dropped, unmappable characters become '?' and are counted in cs->subs.
int ruv_to_utf8(ruv_cs_t *cs, const char *in, int inLen, char *out, unsigned outSize);
int ruv_from_utf8(ruv_cs_t *cs, const char *in, int inLen, char *out, unsigned outSize);
int ruv_to_ucs2(ruv_cs_t *cs, const char *in, int inLen, wide *out, unsigned outSize);
// inLen counts units.
int ruv_from_ucs2(ruv_cs_t *cs, const wide *in, int inLen, char *out, unsigned outSize);

// Allocate 2*len+1 (from UTF-8) or 3*len+1 (to UTF-8) bytes, convert len bytes into them and
// store the amount written in *outLen. The buffer is not NUL-terminated; release it with
// ruv_free. NULL (and *outLen 0) when len is negative or memory runs out.
char *ruv_fromu_alloc(ruv_cs_t *cs, const char *in, int len, int *outLen);
char *ruv_tou_alloc(ruv_cs_t *cs, const char *in, int len, int *outLen);
void ruv_free(void *p);

// Restartable conversions: convert from *in (*inLeft left) to *out (*outLeft room), advance
// both positions, subtract what was consumed and written, and return RUV_CONV_DONE,
// RUV_CONV_OUT_FULL or RUV_CONV_IN_CUT. UCS-2 sides count units. A NULL input position
// (in or *in) is a closing call: it ends the shift state of its direction. The shift state is
// kept in the handle between calls.
int ruv_to_utf8_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, char **out, unsigned *outLeft);
int ruv_from_utf8_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, char **out, unsigned *outLeft);
int ruv_to_ucs2_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, wide **out, unsigned *outLeft);
int ruv_from_ucs2_r(ruv_cs_t *cs, const wide **in, unsigned *inLeft, char **out, unsigned *outLeft);
