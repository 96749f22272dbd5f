// The converters and their dispatch by converter type. Every converter keeps the contract of
// conv_loop (ruv_conv_loop.h): (handle, address of the input position, input end, address of
// the output position, output end) -> RUV_CONV_DONE, RUV_CONV_OUT_FULL or RUV_CONV_IN_CUT;
// a NULL input position is the closing call.
#pragma once
#include "ruv_types.h"

typedef int (*ruv_to_utf8_fn)(ruv_cs_t *, const unsigned char **, const unsigned char *, unsigned char **,
                              unsigned char *);
typedef int (*ruv_from_utf8_fn)(ruv_cs_t *, const unsigned char **, const unsigned char *, unsigned char **,
                                unsigned char *);
typedef int (*ruv_to_ucs2_fn)(ruv_cs_t *, const unsigned char **, const unsigned char *, wide **, wide *);
typedef int (*ruv_from_ucs2_fn)(ruv_cs_t *, const wide **, const wide *, unsigned char **, unsigned char *);

// The four converters of one converter type.
struct ruv_conv_ops {
  ruv_to_utf8_fn to_utf8;
  ruv_from_utf8_fn from_utf8;
  ruv_to_ucs2_fn to_ucs2;
  ruv_from_ucs2_fn from_ucs2;
};

// The converters of a handle's type; types without converters of their own copy bytes.
const ruv_conv_ops &ruv_conv_ops_for(uint16_t type);

// UTF-8 handle (type 6): re-encoding in both directions, and UCS-2 with surrogate pairs.
int utf8_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                   unsigned char *outEnd);
int utf8_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out, wide *outEnd);
int utf8_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out, unsigned char *outEnd);

// Byte copy (type 9 and every type without converters): bytes unchanged; a unit above 0xFF
// becomes '?' and is counted.
int os_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                 unsigned char *outEnd);
int os_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                   unsigned char *outEnd);
int os_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out, wide *outEnd);
int os_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out, unsigned char *outEnd);
