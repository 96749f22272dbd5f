// Double-byte ASCII-based code sets (type 2) to and from UTF-8 and UCS-2: byte classes tell
// single bytes from lead bytes; two reads per character in each direction.
#include "ruv_conv_loop.h"
#include "ruv_converters.h"
#include "ruv_table.h"

using namespace ruv_conv;

namespace {

struct dec_dbcs {
  using unit = unsigned char;
  table_ref t;
  uint16_t singleRow;
  explicit dec_dbcs(ruv_cs_t *cs) : t(cs->table), singleRow(t.map(0)) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unit *&p, const unit *end, uint32_t &value) const {
    uint32_t b = *p;
    if (b < 0x80) {
      ++p;
      value = b;
      return kDecChar;
    }
    uint16_t v;
    switch (t.cls(b)) {
      case 1:
        v = t.row_value(singleRow, b);
        ++p;
        break;
      case 2:
        if (end - p < 2) return kDecCut;
        v = t.row_value(t.map(b), p[1]);
        p += 2;
        break;
      default:  // invalid byte
        v = kTabNone;
        ++p;
        break;
    }
    value = v == kTabNone ? kNoValue : v;
    return kDecChar;
  }
};

// Reverse pages of 16-bit codes: below 256 one byte, otherwise two, high byte first.
struct enc_dbcs {
  using unit = unsigned char;
  table_ref t;
  explicit enc_dbcs(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int encode(ruv_cs_t *, uint32_t u, unit *o, unit *end) const {
    if (u < 0x80) {
      *o = unit(u);
      return 1;
    }
    if (u > 0xFFFF) {
      if (u != kNoValue) return kNoMap;
      *o = unit(kQuestionMark);
      return 1;
    }
    uint16_t code = tab_le16(t.page(u) + 2 * (u & 0xFF));
    if (code == kTabNone) return kNoMap;
    if (code < 256) {
      *o = unit(code);
      return 1;
    }
    if (end - o < 2) return kNoRoom;
    o[0] = unit(code >> 8);
    o[1] = unit(code);
    return 2;
  }
};

}  // namespace

int ascii_dbcs_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                         unsigned char *outEnd) {
  return conv_loop<dec_dbcs, enc_utf8, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_dbcs_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_utf8_basic, enc_dbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_dbcs_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out,
                         wide *outEnd) {
  return conv_loop<dec_dbcs, enc_ucs2, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_dbcs_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_unit, enc_dbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}
