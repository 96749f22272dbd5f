// Multibyte ASCII-based code sets (type 3) to and from UTF-8 and UCS-2: the class of a first
// byte gives the sequence length, a byte tree gives its value; the reverse entries name a
// prefix record and the last two bytes.
#include "ruv_conv_loop.h"
#include "ruv_converters.h"
#include "ruv_table.h"

using namespace ruv_conv;

namespace {

constexpr uint32_t kPrefixRecord = 16;     // bytes per prefix record
constexpr uint32_t kPrefixCount = 14;      // offset of its 16-bit byte count

struct dec_mbcs {
  using unit = unsigned char;
  table_ref t;
  explicit dec_mbcs(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unit *&p, const unit *end, uint32_t &value) const {
    uint32_t b = *p;
    if (b < 0x80) {
      ++p;
      value = b;
      return kDecChar;
    }
    unsigned c = t.cls(b);
    uint16_t node;
    if (c == 1) {
      node = t.map(b);
      ++p;
    } else if (c == 0 || c == 0xFF) {  // invalid (class 0 cannot start a character either)
      node = kTabNone;
      ++p;
    } else {
      if (end - p < long(c)) return kDecCut;
      node = t.map(b);
      for (unsigned i = 1; i < c && node != kTabNone; ++i) {
        const unsigned char *n = t.at(node);
        unsigned count = tab_le16(n), first = tab_le16(n + 2), x = p[i];
        node = (x < first || unsigned((x - first) & 0xFF) >= count) ? kTabNone : tab_le16(n + 4 + 2 * (x - first));
      }
      p += c;  // the whole sequence, whatever the walk found
    }
    value = node == kTabNone ? kNoValue : node;
    return kDecChar;
  }
};

struct enc_mbcs {
  using unit = unsigned char;
  table_ref t;
  explicit enc_mbcs(ruv_cs_t *cs) : t(cs->table) {}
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
    const unsigned char *e = t.page(u) + 4 * (u & 0xFF);
    uint16_t prefix = tab_le16(e), f = tab_le16(e + 2);
    if (f < 256) {
      *o = unit(f);
      return 1;
    }
    if (prefix == kTabNone) return kNoMap;
    const unsigned char *rec = t.area + uint32_t(prefix) * kPrefixRecord;
    unsigned n = tab_le16(rec + kPrefixCount);
    if (end - o < long(n) + 2) return kNoRoom;
    for (unsigned i = 0; i < n; ++i) o[i] = rec[i];
    o[n] = unit(f >> 8);
    o[n + 1] = unit(f);
    return int(n + 2);
  }
};

}  // namespace

int ascii_mbcs_to_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                         unsigned char *outEnd) {
  return conv_loop<dec_mbcs, enc_utf8, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_mbcs_from_utf8_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_utf8_basic, enc_mbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_mbcs_to_ucs2_r(ruv_cs_t *cs, const unsigned char **in, const unsigned char *inEnd, wide **out,
                         wide *outEnd) {
  return conv_loop<dec_mbcs, enc_ucs2, close_decode_state>(cs, in, inEnd, out, outEnd);
}

int ascii_mbcs_from_ucs2_r(ruv_cs_t *cs, const wide **in, const wide *inEnd, unsigned char **out,
                           unsigned char *outEnd) {
  return conv_loop<dec_unit, enc_mbcs, close_encode_state>(cs, in, inEnd, out, outEnd);
}
