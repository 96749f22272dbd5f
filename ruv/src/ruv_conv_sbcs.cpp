// Single-byte ASCII-based code sets (type 1) to and from UTF-8 and UCS-2: one map read per
// byte, one reverse-page read per character, bytes below 0x80 copied unchanged.
#include "ruv_conv_family.h"
#include "ruv_conv_table_parts.h"

using namespace ruv_conv;

namespace {

// Its own ASCII test rather than dec_ascii_table's: one read of the byte, which keeps the loop
// GCC makes of it the one measured against iconv.
struct dec_sbcs {
  using unit = unsigned char;
  sbcs_map map;
  explicit dec_sbcs(ruv_cs_t *cs) : map(cs) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unit *&p, const unit *, uint32_t &value) const {
    uint32_t b = *p++;
    if (b < 0x80) {
      value = b;
    } else {
      map.lookup(b, value);
    }
    return kDecChar;
  }
};

using enc_sbcs = enc_ascii_table<sbcs_reverse>;

}  // namespace

RUV_CONV_DEFINE_FAMILY(ascii_sbcs, dec_sbcs, enc_sbcs, close_encode_state, dec_utf8_basic, dec_unit)
