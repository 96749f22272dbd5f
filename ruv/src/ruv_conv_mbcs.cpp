// Multibyte ASCII-based code sets (type 3) to and from UTF-8 and UCS-2: the class of a first
// byte gives the sequence length, a byte tree gives its value; the reverse entries name a
// prefix record and the last two bytes.
#include "ruv_conv_family.h"
#include "ruv_conv_table_parts.h"

using namespace ruv_conv;

namespace {

constexpr uint32_t kPrefixRecord = 16;     // bytes per prefix record
constexpr uint32_t kPrefixCount = 14;      // offset of its 16-bit byte count

// The sequences that start with a byte from 0x80 on, walked down the byte tree.
struct mbcs_tree {
  table_ref t;
  explicit mbcs_tree(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unsigned char *&p, const unsigned char *end,
                                    uint32_t &value) const {
    uint32_t b = *p;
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
    set_table_value(value, node);
    return kDecChar;
  }
};

struct mbcs_pages {
  table_ref t;
  explicit mbcs_pages(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int encode(uint32_t u, unsigned char *o, unsigned char *end) const {
    const unsigned char *e = t.page(u) + 4 * (u & 0xFF);
    uint16_t prefix = tab_le16(e), f = tab_le16(e + 2);
    if (f < 256) {
      *o = (unsigned char)f;
      return 1;
    }
    if (prefix == kTabNone) return kNoMap;
    const unsigned char *rec = t.area + uint32_t(prefix) * kPrefixRecord;
    unsigned n = tab_le16(rec + kPrefixCount);
    if (end - o < long(n) + 2) return kNoRoom;
    for (unsigned i = 0; i < n; ++i) o[i] = rec[i];
    o[n] = (unsigned char)(f >> 8);
    o[n + 1] = (unsigned char)f;
    return int(n + 2);
  }
};

using dec_mbcs = dec_ascii_table<mbcs_tree>;
using enc_mbcs = enc_ascii_table<mbcs_pages>;

}  // namespace

RUV_CONV_DEFINE_FAMILY(ascii_mbcs, dec_mbcs, enc_mbcs, close_encode_state, dec_utf8_basic, dec_unit)
