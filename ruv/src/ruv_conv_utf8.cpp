// Converters of the built-in UTF-8 handle: re-encoding that repairs invalid lead bytes and
// shortens overlong forms, and UTF-8 to and from UCS-2 with surrogate pairs.
#include "ruv_conv_loop.h"
#include "ruv_converters.h"

using namespace ruv_conv;

int utf8_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                   unsigned char *outEnd) {
  return conv_loop<dec_utf8_full, enc_utf8, close_nothing>(cs, in, inEnd, out, outEnd);
}

int utf8_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out, wide *outEnd) {
  return conv_loop<dec_utf8_full, enc_ucs2, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int utf8_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out, unsigned char *outEnd) {
  return conv_loop<dec_unit_pairs, enc_utf8, close_encode_state>(cs, in, inEnd, out, outEnd);
}
