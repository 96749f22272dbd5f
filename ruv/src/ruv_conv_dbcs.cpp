// Double-byte ASCII-based code sets (type 2) to and from UTF-8 and UCS-2: byte classes tell
// single bytes from lead bytes; two reads per character in each direction.
#include "ruv_conv_family.h"
#include "ruv_conv_table_parts.h"

using namespace ruv_conv;

namespace {

// The bytes from 0x80 on: class 1 a single byte, class 2 a lead byte, any other invalid.
struct dbcs_bytes {
  dbcs_rows rows;
  explicit dbcs_bytes(ruv_cs_t *cs) : rows(cs) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unsigned char *&p, const unsigned char *end,
                                    uint32_t &value) const {
    uint32_t b = *p;
    uint16_t v;
    switch (rows.t.cls(b)) {
      case 1:
        v = rows.single(b);
        ++p;
        break;
      case 2:
        if (end - p < 2) return kDecCut;
        v = rows.pair(b, p[1]);
        p += 2;
        break;
      default:  // invalid byte
        v = kTabNone;
        ++p;
        break;
    }
    set_table_value(value, v);
    return kDecChar;
  }
};

// Reverse pages of 16-bit codes: below 256 one byte, otherwise two, high byte first.
struct dbcs_pages {
  table_ref t;
  explicit dbcs_pages(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int encode(uint32_t u, unsigned char *o, unsigned char *end) const {
    uint16_t code = dbcs_code(t, u);
    if (code == kTabNone) return kNoMap;
    if (code < 256) {
      *o = (unsigned char)code;
      return 1;
    }
    if (end - o < 2) return kNoRoom;
    o[0] = (unsigned char)(code >> 8);
    o[1] = (unsigned char)code;
    return 2;
  }
};

using dec_dbcs = dec_ascii_table<dbcs_bytes>;
using enc_dbcs = enc_ascii_table<dbcs_pages>;

}  // namespace

RUV_CONV_DEFINE_FAMILY(ascii_dbcs, dec_dbcs, enc_dbcs, close_encode_state, dec_utf8_basic, dec_unit)
