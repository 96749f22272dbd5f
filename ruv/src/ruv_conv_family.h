// The four converters of a code-set family, made from its parts for conv_loop: into Unicode the
// family's decoder feeds the UTF-8 or UCS-2 encoder and the closing call resets the decoding
// state; out of Unicode the given UTF-8 or UCS-2 decoder feeds the family's encoder, and the
// family's closer ends the encoding state. Written once here so that every family composes alike.
#pragma once
#include "ruv_conv_loop.h"
#include "ruv_converters.h"

// Defines prefix_to_utf8_r, prefix_from_utf8_r, prefix_to_ucs2_r and prefix_from_ucs2_r, declared
// in ruv_converters.h. Use at global scope.
#define RUV_CONV_DEFINE_FAMILY(prefix, Decoder, Encoder, Closer, Utf8Decoder, Ucs2Decoder)                       \
  int prefix##_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out, \
                         unsigned char *outEnd) {                                                               \
    return ruv_conv::conv_loop<Decoder, ruv_conv::enc_utf8, ruv_conv::close_decode_state>(cs, in, inEnd, out,    \
                                                                                          outEnd);              \
  }                                                                                                             \
  int prefix##_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd,                    \
                           unsigned char **out, unsigned char *outEnd) {                                        \
    return ruv_conv::conv_loop<Utf8Decoder, Encoder, Closer>(cs, in, inEnd, out, outEnd);                       \
  }                                                                                                             \
  int prefix##_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out,          \
                         wide *outEnd) {                                                                        \
    return ruv_conv::conv_loop<Decoder, ruv_conv::enc_ucs2, ruv_conv::close_decode_state>(cs, in, inEnd, out,    \
                                                                                          outEnd);              \
  }                                                                                                             \
  int prefix##_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out,                 \
                           unsigned char *outEnd) {                                                             \
    return ruv_conv::conv_loop<Ucs2Decoder, Encoder, Closer>(cs, in, inEnd, out, outEnd);                       \
  }
