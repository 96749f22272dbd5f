// GB18030 (type 10) to and from UTF-8 and UCS-2: codes are numbered by a GB index (two-byte
// codes 1..24,066, four-byte codes from 24,067), the Basic Multilingual Plane is found through
// the section's sorted range tables, and U+10000..U+10FFFF is pure arithmetic.
#include "ruv_conv_family.h"
#include "ruv_conv_table_parts.h"

using namespace ruv_conv;

namespace {

constexpr uint32_t kTwoByteMax = 24066;       // GB index of 0xFE 0xFE
constexpr uint32_t kFourByteBase = 24067;     // GB index of 0x81 0x30 0x81 0x30
constexpr uint32_t kSupplementaryFirst = 213067, kSupplementaryLast = 1261642;  // 90308130..E3329A35
constexpr uint32_t kSupplementaryShift = 147531;  // GB index - value in that span
constexpr uint32_t kSupplementaryLinear = 189000;  // linear four-byte number of U+10000

// One direction of the section: range table, block index and value list, as entry pointers.
struct gb_lists {
  const unsigned char *ranges, *blocks, *values;
  gb_lists(const unsigned char *array, const unsigned char *section, uint32_t r, uint32_t b, uint32_t v)
      : ranges(array + 2 * uint64_t(tab_le32(section + r))),
        blocks(array + 2 * uint64_t(tab_le32(section + b))),
        values(array + 2 * uint64_t(tab_le32(section + v))) {}
  // The range entry containing v (below 0xFFFF), or NULL. The terminating entry (start 0xFFFF)
  // ends every search.
  const unsigned char *find(uint32_t v) const {
    for (const unsigned char *e = ranges + 8 * uint32_t(tab_le16(blocks + 2 * (v >> 9)));; e += 8) {
      if (tab_le16(e) > v) return nullptr;
      if (v <= tab_le16(e + 2)) return e;
    }
  }
  static uint32_t kind(const unsigned char *e) { return tab_le16(e + 4); }
  // What kind 1 (listed) or kind 2 (arithmetic) maps v to.
  uint32_t result(const unsigned char *e, uint32_t v) const {
    uint32_t offset = tab_le16(e + 6) + v - tab_le16(e);
    return kind(e) == 1 ? tab_le16(values + 2 * offset) : offset;
  }
  // The single byte val + v - start of the range (GB index 0 in the Unicode-to-GB lists).
  static unsigned char single(const unsigned char *e, uint32_t v) {
    return (unsigned char)(tab_le16(e + 6) + v - tab_le16(e));
  }
};

gb_lists lists_of(ruv_cs_t *cs, bool toGb) {
  const unsigned char *section = cs->table + tab_le16(cs->table + kTabGbSection);
  const unsigned char *array = section + kGbArray;
  return toGb ? gb_lists(array, section, kGbU2gRanges, kGbU2gBlocks, kGbU2gValues)
              : gb_lists(array, section, kGbG2uRanges, kGbG2uBlocks, kGbG2uValues);
}

bool is_trail(uint32_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// The codes that start with a byte from 0x80 on.
struct gb_codes {
  gb_lists g2u;
  explicit gb_codes(ruv_cs_t *cs) : g2u(lists_of(cs, false)) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unsigned char *&p, const unsigned char *end,
                                    uint32_t &value) const {
    uint32_t b1 = *p;
    value = kNoValue;
    if (b1 == 0x80 || b1 == 0xFF) {
      ++p;
      return kDecChar;
    }
    if (end - p < 2) return kDecCut;
    uint32_t b2 = p[1], index;
    if (b2 >= 0x30 && b2 <= 0x3F) {
      // A third byte outside 0x81-0xFE or a fourth outside 0x30-0x39 is no four-byte code:
      // the lead byte alone is invalid and the next byte starts afresh, so that no byte of
      // the following text is swallowed.
      if (end - p >= 3 && (p[2] < 0x81 || p[2] == 0xFF)) {
        ++p;
        return kDecChar;
      }
      if (end - p < 4) return kDecCut;
      if (p[3] < 0x30 || p[3] > 0x39) {
        ++p;
        return kDecChar;
      }
      index = ((((b1 & 0x7F) * 10 + b2) * 126 + p[2]) * 10 + p[3]) - 50351;
      p += 4;
    } else if (is_trail(b2)) {
      index = (b1 - 0x81) * 191 + (b2 - 0x3F);
      p += 2;
    } else {
      // No trail byte: the lead byte alone is invalid and the next byte starts afresh.
      ++p;
      return kDecChar;
    }
    if (index < 0xFFFF) {
      const unsigned char *e = g2u.find(index);
      if (e != nullptr && (gb_lists::kind(e) == 1 || gb_lists::kind(e) == 2)) {
        uint32_t v = g2u.result(e, index);
        if (v != kTabNone) value = v;
      }
    } else if (index >= kSupplementaryFirst && index <= kSupplementaryLast) {
      value = index - kSupplementaryShift;
    }
    return kDecChar;
  }
};

using dec_gb18030 = dec_ascii_table<gb_codes>;

int put_four(uint32_t linear, unsigned char *o, unsigned char *end) {
  if (end - o < 4) return kNoRoom;
  o[0] = (unsigned char)(0x81 + linear / 12600);
  o[1] = (unsigned char)(0x30 + (linear / 1260) % 10);
  o[2] = (unsigned char)(0x81 + (linear / 10) % 126);
  o[3] = (unsigned char)(0x30 + linear % 10);
  return 4;
}

struct enc_gb18030 {
  using unit = unsigned char;
  gb_lists u2g;
  explicit enc_gb18030(ruv_cs_t *cs) : u2g(lists_of(cs, true)) {}
  [[gnu::always_inline]] int encode(ruv_cs_t *, uint32_t u, unit *o, unit *end) const {
    if (u < 0x80) {
      *o = unit(u);
      return 1;
    }
    if (u == kNoValue) {
      *o = unit(kQuestionMark);
      return 1;
    }
    if (u >= 0x10000) return u <= 0x10FFFF ? put_four(u - 0x10000 + kSupplementaryLinear, o, end) : kNoMap;
    // U+FFFF would meet the terminating range entry; it has no code.
    const unsigned char *e = u == 0xFFFF ? nullptr : u2g.find(u);
    if (e == nullptr) return kNoMap;
    // GB index 0, and every range of another kind, stand for a single byte.
    uint32_t k = gb_lists::kind(e);
    uint32_t g = k == 1 || k == 2 ? u2g.result(e, u) : 0;
    if (g == 0) {
      *o = gb_lists::single(e, u);
      return 1;
    }
    if (g == kTabNone) return kNoMap;
    if (g <= kTwoByteMax) {
      if (end - o < 2) return kNoRoom;
      o[0] = unit(0x81 + (g - 1) / 191);
      o[1] = unit(0x40 + (g - 1) % 191);
      return 2;
    }
    return put_four(g - kFourByteBase, o, end);
  }
};

}  // namespace

RUV_CONV_DEFINE_FAMILY(ascii_gb18030, dec_gb18030, enc_gb18030, close_encode_state, dec_utf8_full, dec_unit_pairs)
