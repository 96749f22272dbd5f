// Parts shared by the table converters: how the ASCII-based families treat ASCII, and the
// single- and double-byte table lookups that the ASCII-based and the EBCDIC families both make.
// Every member is inlined into conv_loop, so that a family built from them keeps one loop. They
// have internal linkage, like each converter's own parts: GCC then makes the same loop of them
// as of the same code written out in the converter.
#pragma once
#include <cstdint>

#include "ruv_conv_loop.h"
#include "ruv_table.h"

namespace ruv_conv {
namespace {

// Sets value to a 16-bit table value as the loop takes it: no entry is an invalid or unmappable
// character. (An out-parameter, not a result: GCC then lays the loop out as with the test
// written in place.)
[[gnu::always_inline]] inline void set_table_value(uint32_t &value, uint16_t v) {
  value = v == kTabNone ? kNoValue : v;
}

// Decoder of an ASCII-based code set: a byte below 0x80 is its own character; Table::decode
// (the decoder contract) decodes a character that starts with any other byte.
template <class Table> struct dec_ascii_table {
  using unit = unsigned char;
  Table table;
  explicit dec_ascii_table(ruv_cs_t *cs) : table(cs) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *cs, const unit *&p, const unit *end, uint32_t &value) const {
    uint32_t b = *p;
    if (b < 0x80) {
      ++p;
      value = b;
      return kDecChar;
    }
    return table.decode(cs, p, end, value);
  }
};

// Encoder of an ASCII-based table code set: a value below 0x80 is its own byte, one above U+FFFF
// has no mapping and the substitute is '?'; Table::encode(u, o, end) writes the values between
// (the encoder contract, without the substitute).
template <class Table> struct enc_ascii_table {
  using unit = unsigned char;
  Table table;
  explicit enc_ascii_table(ruv_cs_t *cs) : table(cs) {}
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
    return table.encode(u, o, end);
  }
};

// Forward map of a single-byte table: one value per byte.
struct sbcs_map {
  const unsigned char *map;
  explicit sbcs_map(ruv_cs_t *cs) : map(cs->table + kTabMap) {}
  [[gnu::always_inline]] void lookup(uint32_t b, uint32_t &value) const {
    set_table_value(value, tab_le16(map + 2 * b));
  }
};

// Reverse pages of a single-byte table: the byte of a value up to U+FFFF, or kNoMap.
struct sbcs_reverse {
  table_ref t;
  unsigned char subByte;
  uint16_t subValue;
  explicit sbcs_reverse(ruv_cs_t *cs)
      : t(cs->table), subByte(cs->table[kTabSubByte]), subValue(tab_le16(cs->table + kTabSubValue)) {}
  [[gnu::always_inline]] int encode(uint32_t u, unsigned char *o, unsigned char *) const {
    unsigned char r = t.page(u)[u & 0xFF];
    // The reverse pages hold the substitution byte for every value without a mapping; only the
    // value the header names really maps to it.
    if (r == subByte && (u != subValue || u == 0xFFFF)) return kNoMap;
    *o = r;
    return 1;
  }
};

// Rows of a double-byte table, giving 16-bit values (kTabNone for none): the single bytes'
// values are in the row that the map gives byte 0, a lead byte's map entry names the row of its
// trail bytes.
struct dbcs_rows {
  table_ref t;
  uint16_t singleRow;
  explicit dbcs_rows(ruv_cs_t *cs) : t(cs->table), singleRow(t.map(0)) {}
  [[gnu::always_inline]] uint16_t single(uint32_t b) const { return t.row_value(singleRow, b); }
  [[gnu::always_inline]] uint16_t pair(uint32_t lead, uint32_t trail) const {
    return t.row_value(t.map(lead), trail);
  }
};

// Reverse pages of a double-byte table: the 16-bit code of a value up to U+FFFF (below 256 a
// single byte), kTabNone for none.
[[gnu::always_inline]] inline uint16_t dbcs_code(const table_ref &t, uint32_t u) {
  return tab_le16(t.page(u) + 2 * (u & 0xFF));
}

}  // namespace
}  // namespace ruv_conv
