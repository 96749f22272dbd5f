// Byte-copy converters of the pass-through handles: text passes unchanged, bytes become units
// of the same value, and units above 0xFF become '?'.
#include "ruv_conv_loop.h"
#include "ruv_converters.h"

using namespace ruv_conv;

int os_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                 unsigned char *outEnd) {
  return conv_loop<dec_byte, enc_byte, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int os_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                   unsigned char *outEnd) {
  return conv_loop<dec_byte, enc_byte, close_encode_state>(cs, in, inEnd, out, outEnd);
}

int os_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out, wide *outEnd) {
  return conv_loop<dec_byte, enc_ucs2, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int os_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out, unsigned char *outEnd) {
  return conv_loop<dec_unit, enc_byte, close_encode_state>(cs, in, inEnd, out, outEnd);
}
