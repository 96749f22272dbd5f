// The generated code-set tables, read by their layout (independently of the converters) and
// compared with the system's iconv over every character, in both directions.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ruv_core_fixture.h"
#include "ruv_iconv_test_util.h"
#include "ruv_table.h"
#include "ruv_types.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::string;

using ruvtest::Iconv;
using ruvtest::utf32;
using ruvtest::value_of;

struct table {
  std::vector<unsigned char> img;
  const unsigned char *p() const { return img.data(); }
  uint32_t ext() const { return tab_le32(p()); }
  uint16_t u16(uint32_t off) const { return tab_le16(p() + off); }
  uint16_t map(unsigned b) const { return u16(kTabMap + 2 * b); }
  unsigned cls(unsigned b) const { return p()[kTabClass + b]; }
  uint32_t page(uint32_t u) const { return ext() + u16(kTabPageIndex + 2 * (u >> 8)) * 4u; }
};

// Forward lookup by the layout: the value of one code, 0xFFFF for none.
uint16_t forward(const table &t, uint16_t type, const bytes &code) {
  auto b = [&](size_t i) { return unsigned(static_cast<unsigned char>(code[i])); };
  switch (type) {
    case 1: return t.map(b(0));
    case 2:
      if (t.cls(b(0)) == 1) return t.u16(t.ext() + t.map(0) * 4u + b(0) * 2);
      return t.u16(t.ext() + t.map(b(0)) * 4u + b(1) * 2);
    default: {  // 3: tree walk
      uint16_t node = t.map(b(0));
      for (size_t i = 1; i < code.size() && node != kTabNone; ++i) {
        uint32_t at = t.ext() + node * 4u;
        unsigned count = t.u16(at), first = t.u16(at + 2);
        node = (b(i) < first || b(i) - first >= count) ? kTabNone : t.u16(at + 4 + (b(i) - first) * 2);
      }
      return node;
    }
  }
}

// Reverse lookup by the layout: the code of one value, empty for none.
bytes reverse(const table &t, uint16_t type, uint32_t u) {
  uint32_t page = t.page(u), lo = u & 0xFF;
  switch (type) {
    case 1: {
      unsigned char r = t.p()[page + lo];
      if (r == t.p()[kTabSubByte] && u != t.u16(kTabSubValue)) return {};
      return bytes(1, char(r));
    }
    case 2: {
      uint16_t code = t.u16(page + lo * 2);
      if (code == kTabNone) return {};
      return code < 256 ? bytes(1, char(code)) : bytes{char(code >> 8), char(code)};
    }
    default: {
      uint16_t prefix = t.u16(page + lo * 4), f = t.u16(page + lo * 4 + 2);
      if (f < 256) return bytes(1, char(f));
      if (prefix == kTabNone) return {};
      uint32_t rec = t.ext() + prefix * 16u;
      bytes out(reinterpret_cast<const char *>(t.p() + rec), t.u16(rec + 14));
      return out + bytes{char(f >> 8), char(f)};
    }
  }
}

// Every code the layout can express for a type-1/2/3 table, with its forward value.
std::vector<bytes> codes_of(const table &t, uint16_t type) {
  std::vector<bytes> out;
  for (unsigned b = 0x80; b < 256; ++b) {
    unsigned c = t.cls(b);
    if (type == 1 || c == 1) {
      out.push_back(bytes(1, char(b)));
    } else if (type == 2 && c == 2) {
      for (unsigned x = 0; x < 256; ++x) out.push_back(bytes{char(b), char(x)});
    } else if (type == 3 && c >= 2 && c != 0xFF) {
      std::vector<bytes> level = ruvtest::mbcs_sequences((unsigned char)b, c);
      out.insert(out.end(), level.begin(), level.end());
    }
  }
  return out;
}

struct TableCase {
  const char *file, *iconvName;
  uint16_t type;
  unsigned minMapped;  // at least this many codes above 0x7F have a value
};

class GeneratedTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(GeneratedTable, AgreesWithIconv) {
  const TableCase &c = GetParam();
  table t{ruvtest::read_file(ruvtest::codeset_dir() / c.file)};
  ASSERT_TRUE(table_is_table(t.p(), uint32_t(t.img.size())));
  ASSERT_TRUE(table_valid(t.p(), uint32_t(t.img.size())));
  ASSERT_EQ(table_type(t.p()), c.type);
  EXPECT_STREQ(reinterpret_cast<const char *>(t.p() + kTabName), c.file);
  Iconv dec("UTF-32LE", c.iconvName), enc(c.iconvName, "UTF-32LE");
  ASSERT_TRUE(dec.ok() && enc.ok()) << c.iconvName;

  for (uint32_t u = 0; u < 0x80; ++u) EXPECT_EQ(reverse(t, c.type, u), bytes(1, char(u))) << c.file << " U+" << u;

  unsigned mapped = 0;
  for (const bytes &code : codes_of(t, c.type)) {
    uint16_t v = forward(t, c.type, code);
    std::optional<uint32_t> want = value_of(dec.conv(code));
    if (v == kTabNone) {
      EXPECT_FALSE(want.has_value() && *want <= 0xFFFF) << c.file << " code " << ::testing::PrintToString(code);
      continue;
    }
    ++mapped;
    EXPECT_EQ(want, std::optional<uint32_t>(v)) << c.file << " code " << ::testing::PrintToString(code);
  }
  EXPECT_GE(mapped, c.minMapped) << c.file;

  for (uint32_t u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    bytes code = reverse(t, c.type, u);
    std::optional<bytes> want = enc.conv(utf32(u));
    if (code.empty() ? !want : want == std::optional<bytes>(code)) continue;
    // iconv has one-way mappings the charmaps lack (several values to one code): accepted when
    // iconv does not decode its code back to the value, or decodes the table's code to it.
    if (code.empty()) {
      EXPECT_NE(value_of(dec.conv(*want)), std::optional<uint32_t>(u)) << c.file << " U+" << std::hex << u;
    } else {
      EXPECT_EQ(value_of(dec.conv(code)), std::optional<uint32_t>(u)) << c.file << " U+" << std::hex << u;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charmaps, GeneratedTable,
    ::testing::Values(TableCase{"ANSIX341968", "ANSI_X3.4-1968", 1, 0}, TableCase{"ISO88591", "ISO-8859-1", 1, 128},
                      TableCase{"ISO885915", "ISO-8859-15", 1, 128}, TableCase{"CP1252", "CP1252", 1, 123},
                      TableCase{"SHIFTJIS", "SHIFT_JIS", 2, 6900}, TableCase{"GBK", "GBK", 2, 21000},
                      TableCase{"BIG5", "BIG5", 2, 13000}, TableCase{"EUCJP", "EUC-JP", 3, 13000},
                      TableCase{"EUCKR", "EUC-KR", 2, 8000}),
    [](const auto &info) { return std::string(info.param.file); });

// GB18030: the range search of both directions over every two-byte code and every four-byte
// code of the Basic Multilingual Plane.
struct gb_section {
  const table &t;
  uint32_t g;
  uint16_t at(uint32_t entry) const { return t.u16(g + kGbArray + 2 * entry); }
  uint32_t start(uint32_t off) const { return tab_le32(t.p() + g + off); }
  // {found, kind, result} of the search for v in one direction.
  std::optional<std::pair<uint16_t, uint32_t>> search(uint32_t r, uint32_t b, uint32_t vl, uint32_t v) const {
    for (uint32_t k = at(b + (v >> 9));; ++k) {
      uint16_t s = at(r + 4 * k), e = at(r + 4 * k + 1), kind = at(r + 4 * k + 2), val = at(r + 4 * k + 3);
      if (s == 0xFFFF || s > v) return std::nullopt;
      if (v <= e) return std::make_pair(kind, kind == 1 ? at(vl + val + v - s) : val + v - s);
    }
  }
};

bytes gb_code(uint32_t g) {
  if (g <= 24066) return bytes{char(0x81 + (g - 1) / 191), char(0x40 + (g - 1) % 191)};
  uint32_t l = g - 24067;
  return bytes{char(0x81 + l / 12600), char(0x30 + (l / 1260) % 10), char(0x81 + (l / 10) % 126), char(0x30 + l % 10)};
}

TEST(GeneratedGb18030, AgreesWithIconv) {
  table t{ruvtest::read_file(ruvtest::codeset_dir() / "GB18030")};
  ASSERT_TRUE(table_valid(t.p(), uint32_t(t.img.size())));
  ASSERT_EQ(table_type(t.p()), RUV_CONV_GB18030);
  gb_section s{t, t.u16(kTabGbSection)};
  Iconv dec("UTF-32LE", "GB18030"), enc("GB18030", "UTF-32LE");
  ASSERT_TRUE(dec.ok() && enc.ok());

  // GB index to Unicode: two-byte codes 1..24066, four-byte BMP codes from 24067.
  EXPECT_EQ(gb_code(1), bytes("\x81\x40"));
  EXPECT_EQ(gb_code(24066), bytes("\xFE\xFE"));
  EXPECT_EQ(gb_code(24067), bytes("\x81\x30\x81\x30"));
  EXPECT_EQ(gb_code(63486), bytes("\x84\x31\xA4\x39"));
  unsigned mapped = 0, disagree = 0;
  for (uint32_t g = 1; g <= 63486; ++g) {
    bytes code = gb_code(g);
    if (code.size() == 2 && static_cast<unsigned char>(code[1]) == 0x7F) continue;
    auto found = s.search(s.start(kGbG2uRanges), s.start(kGbG2uBlocks), s.start(kGbG2uValues), g);
    std::optional<uint32_t> want = value_of(dec.conv(code));
    if (!found || (found->first != 1 && found->first != 2) || found->second == 0xFFFF) {
      // Only codes the format cannot hold lack a value: those iconv gives characters above U+FFFF
      // (or U+FFFF itself, which means "none" in a table).
      EXPECT_TRUE(!want || *want >= 0xFFFF) << "index " << g;
      continue;
    }
    ++mapped;
    if (want != std::optional<uint32_t>(found->second)) ++disagree;
    EXPECT_EQ(want, std::optional<uint32_t>(found->second)) << "index " << g;
    if (disagree > 20) break;
  }
  EXPECT_GT(mapped, 63000u);

  for (uint32_t u = 0x80; u < 0xFFFF && disagree <= 20; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    auto found = s.search(s.start(kGbU2gRanges), s.start(kGbU2gBlocks), s.start(kGbU2gValues), u);
    std::optional<bytes> want = enc.conv(utf32(u));
    if (!found) {  // the charmap lacks the character: iconv has at most a one-way mapping
      if (want) {
        EXPECT_NE(value_of(dec.conv(*want)), std::optional<uint32_t>(u)) << "U+" << std::hex << u;
      }
      continue;
    }
    ASSERT_TRUE(found->first == 1 || found->first == 2) << "U+" << std::hex << u;
    if (want != std::optional<bytes>(gb_code(found->second))) ++disagree;
    EXPECT_EQ(want, std::optional<bytes>(gb_code(found->second))) << "U+" << std::hex << u;
  }
}

}  // namespace
