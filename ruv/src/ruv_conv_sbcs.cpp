// Single-byte ASCII-based code sets (type 1) to and from UTF-8 and UCS-2: one map read per
// byte, one reverse-page read per character, bytes below 0x80 copied unchanged.
#include "ruv_conv_loop.h"
#include "ruv_converters.h"
#include "ruv_table.h"

using namespace ruv_conv;

namespace {

struct dec_sbcs {
  using unit = unsigned char;
  const unsigned char *map;
  explicit dec_sbcs(ruv_cs_t *cs) : map(cs->table + kTabMap) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unit *&p, const unit *, uint32_t &value) const {
    uint32_t b = *p++;
    if (b < 0x80) {
      value = b;
    } else {
      uint16_t v = tab_le16(map + 2 * b);
      value = v == kTabNone ? kNoValue : v;
    }
    return kDecChar;
  }
};

struct enc_sbcs {
  using unit = unsigned char;
  table_ref t;
  unsigned char subByte;
  uint16_t subValue;
  explicit enc_sbcs(ruv_cs_t *cs)
      : t(cs->table), subByte(cs->table[kTabSubByte]), subValue(tab_le16(cs->table + kTabSubValue)) {}
  [[gnu::always_inline]] int encode(ruv_cs_t *, uint32_t u, unit *o, unit *) const {
    if (u < 0x80) {
      *o = unit(u);
      return 1;
    }
    if (u > 0xFFFF) {
      if (u != kNoValue) return kNoMap;
      *o = unit(kQuestionMark);
      return 1;
    }
    unsigned char r = t.page(u)[u & 0xFF];
    // The reverse pages hold the substitution byte for every value without a mapping; only the
    // value the header names really maps to it.
    if (r == subByte && (u != subValue || u == 0xFFFF)) return kNoMap;
    *o = r;
    return 1;
  }
};

}  // namespace

int ascii_sbcs_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                         unsigned char *outEnd) {
  return conv_loop<dec_sbcs, enc_utf8, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_sbcs_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_utf8_basic, enc_sbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_sbcs_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out,
                         wide *outEnd) {
  return conv_loop<dec_sbcs, enc_ucs2, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_sbcs_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_unit, enc_sbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}
