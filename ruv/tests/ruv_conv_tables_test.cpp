// The table converters over every character of every generated table, compared with the
// system's iconv in both directions, through UTF-8 and UCS-2; GB18030 over all its codes.
#include <optional>
#include <string>
#include <vector>

#include "ruv_conv.h"
#include "ruv_core_fixture.h"
#include "ruv_cs.h"
#include "ruv_iconv_test_util.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::string;
using u16s = std::vector<wide>;

using ruvtest::Iconv;
using ruvtest::utf32;
using ruvtest::value_of;

bytes utf8_of(uint32_t u) {
  if (u < 0x80) return bytes(1, char(u));
  if (u < 0x800) return bytes{char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
  if (u < 0x10000) return bytes{char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
  return bytes{char(0xF0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3F)), char(0x80 | ((u >> 6) & 0x3F)),
               char(0x80 | (u & 0x3F))};
}

// One character of a code set through ruv: the value written, or nullopt when it was replaced.
struct ruv_side {
  ruv_cs_t *cs;
  std::optional<uint32_t> decode_ucs2(const bytes &code) {
    wide out[4];
    cs->subs = 0;
    int n = ruv_to_ucs2(cs, code.data(), int(code.size()), out, 4);
    if (cs->subs != 0 || n == 0) return std::nullopt;
    if (n == 2 && out[0] >= 0xD800 && out[0] < 0xDC00) return 0x10000 + (((out[0] & 0x3FFu) << 10) | (out[1] & 0x3FF));
    return n == 1 ? std::optional<uint32_t>(out[0]) : std::nullopt;
  }
  std::optional<bytes> decode_utf8(const bytes &code) {
    char out[16];
    cs->subs = 0;
    int n = ruv_to_utf8(cs, code.data(), int(code.size()), out, sizeof out);
    if (cs->subs != 0) return std::nullopt;
    return bytes(out, size_t(n));
  }
  std::optional<bytes> encode_ucs2(uint32_t u) {
    u16s in = u < 0x10000 ? u16s{wide(u)} : u16s{wide(0xD800 | ((u - 0x10000) >> 10)), wide(0xDC00 | (u & 0x3FF))};
    char out[16];
    cs->subs = 0;
    int n = ruv_from_ucs2(cs, in.data(), int(in.size()), out, sizeof out);
    if (cs->subs != 0) return std::nullopt;
    return bytes(out, size_t(n));
  }
  std::optional<bytes> encode_utf8(uint32_t u) {
    bytes in = utf8_of(u);
    char out[16];
    cs->subs = 0;
    int n = ruv_from_utf8(cs, in.data(), int(in.size()), out, sizeof out);
    if (cs->subs != 0) return std::nullopt;
    return bytes(out, size_t(n));
  }
};

struct TableCase {
  const char *file, *iconvName;
  uint16_t type;
  bool ebcdic;
};
void PrintTo(const TableCase &c, std::ostream *os) { *os << c.file; }

// Every code the converters can meet: single bytes, every lead with every trail byte, the
// sequences of a multibyte table's classes (trail bytes 0xA1-0xFE), shift-out pairs.
std::vector<bytes> codes_of(const std::vector<unsigned char> &img, uint16_t type) {
  std::vector<bytes> out;
  const unsigned char *cls = img.data() + 1248;
  for (unsigned b = 0; b < 256; ++b) {
    if (type == RUV_CONV_EBCDIC_DBCS) {
      if (b != 0x0E) out.push_back(bytes(1, char(b)));
      if (b >= 0x40 && b < 0xFF)
        for (unsigned t = 0x40; t < 0xFF; ++t) out.push_back(bytes{'\x0E', char(b), char(t), '\x0F'});
      continue;
    }
    if (b < 0x80 && type != RUV_CONV_EBCDIC_SBCS) continue;
    unsigned c = type == RUV_CONV_ASCII_SBCS || type == RUV_CONV_EBCDIC_SBCS ? 1 : cls[b];
    if (c == 1) {
      out.push_back(bytes(1, char(b)));
    } else if (type == RUV_CONV_ASCII_DBCS && c == 2) {
      for (unsigned t = 0; t < 256; ++t) out.push_back(bytes{char(b), char(t)});
    } else if (type == RUV_CONV_ASCII_MBCS && c >= 2 && c != 0xFF) {
      std::vector<bytes> level = ruvtest::mbcs_sequences((unsigned char)b, c);
      out.insert(out.end(), level.begin(), level.end());
    }
  }
  return out;
}

// What the converters intend where glibc differs: EBCDIC NL (0x15) is folded into U+000A
// (glibc: U+0085), and outside a shift-out run 0x0F is the character U+000F (glibc: none).
std::optional<uint32_t> expected_value(const TableCase &c, const bytes &code, Iconv &dec) {
  if (c.ebcdic && (code == "\x15" || code == "\x0E\x15")) return 0x0A;
  if (c.type == RUV_CONV_EBCDIC_DBCS && code == "\x0F") return 0x0F;
  std::optional<uint32_t> v = value_of(dec.conv(code));
  if (v && *v >= 0xFFFF) return std::nullopt;  // not representable in a table
  return v;
}

// The same from Unicode: U+000A gives 0x15, U+0085 is left to the table (which maps nothing to
// the folded NL); the shift bytes U+000E and U+000F are written as themselves, U+000E with the
// shift-in that closes the run it opens.
std::optional<bytes> expected_code(const TableCase &c, uint32_t u, Iconv &enc) {
  if (c.ebcdic && u == 0x0A) return bytes("\x15");
  if (c.ebcdic && u == 0x85) return std::nullopt;
  if (c.type == RUV_CONV_EBCDIC_DBCS && u == 0x0E) return bytes("\x0E\x0F");
  if (c.type == RUV_CONV_EBCDIC_DBCS && u == 0x0F) return bytes("\x0F");
  return enc.conv(utf32(u));
}

class TableConverters : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableConverters, AgreeWithIconv) {
  const TableCase &c = GetParam();
  fs::path path = ruvtest::codeset_dir() / c.file;
  ruv_cs_t *cs = ruv_cs_new(path.c_str());
  ASSERT_NE(cs, nullptr) << path;
  ASSERT_EQ(cs->type, c.type);
  ruv_side r{cs};
  Iconv dec("UTF-32LE", c.iconvName), enc(c.iconvName, "UTF-32LE");
  ASSERT_TRUE(dec.ok() && enc.ok()) << c.iconvName;
  unsigned failures = 0;
  auto fail = [&] { return ++failures < 20; };

  if (!c.ebcdic) {  // bytes below 0x80 are copied both ways, whatever the table says
    for (unsigned b = 0; b < 0x80; ++b) {
      EXPECT_EQ(r.decode_ucs2(bytes(1, char(b))), std::optional<uint32_t>(b));
      EXPECT_EQ(r.encode_utf8(b), std::optional<bytes>(bytes(1, char(b))));
    }
  }

  unsigned mapped = 0;
  for (const bytes &code : codes_of(std::vector<unsigned char>(cs->table, cs->table + cs->tableSize), c.type)) {
    std::optional<uint32_t> want = expected_value(c, code, dec);
    std::optional<uint32_t> got = r.decode_ucs2(code);
    if (got != want && fail()) ADD_FAILURE() << c.file << " code " << ::testing::PrintToString(code);
    std::optional<bytes> got8 = r.decode_utf8(code);
    if (got8 != (want ? std::optional<bytes>(utf8_of(*want)) : std::nullopt) && fail())
      ADD_FAILURE() << c.file << " code to UTF-8 " << ::testing::PrintToString(code);
    mapped += got.has_value();
  }
  EXPECT_GT(mapped, 90u) << c.file;

  for (uint32_t u = c.ebcdic ? 0 : 0x80; u < 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::optional<bytes> want = expected_code(c, u, enc);
    std::optional<bytes> got = r.encode_ucs2(u), got8 = r.encode_utf8(u);
    if (got8 != got && fail()) ADD_FAILURE() << c.file << " UTF-8 and UCS-2 differ at U+" << std::hex << u;
    if (got == want) continue;
    // iconv has one-way mappings (several values to one code): accepted when iconv does not
    // decode its code back to the value, or decodes ours to it.
    bool oneWay = got ? value_of(dec.conv(*got)) == std::optional<uint32_t>(u)
                      : value_of(dec.conv(*want)) != std::optional<uint32_t>(u);
    if (!oneWay && fail()) ADD_FAILURE() << c.file << " U+" << std::hex << u;
  }
  EXPECT_EQ(failures, 0u);
  ruv_cs_free(cs);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, TableConverters,
    ::testing::Values(TableCase{"ISO88591", "ISO-8859-1", 1, false}, TableCase{"ISO885915", "ISO-8859-15", 1, false},
                      TableCase{"CP1252", "CP1252", 1, false}, TableCase{"SHIFTJIS", "SHIFT_JIS", 2, false},
                      TableCase{"GBK", "GBK", 2, false}, TableCase{"BIG5", "BIG5", 2, false},
                      TableCase{"EUCJP", "EUC-JP", 3, false}, TableCase{"EUCKR", "EUC-KR", 2, false},
                      TableCase{"IBM037", "IBM037", 8, true}, TableCase{"IBM1047", "IBM1047", 8, true},
                      TableCase{"IBM939", "IBM939", 4, true}),
    [](const auto &info) { return std::string(info.param.file); });

// GB18030: every two-byte code and every four-byte code of the Basic Multilingual Plane one by
// one, the supplementary planes in one conversion each way.
TEST(Gb18030Converters, AgreeWithIconvOnEveryCode) {
  fs::path path = ruvtest::codeset_dir() / "GB18030";
  ruv_cs_t *cs = ruv_cs_new(path.c_str());
  ASSERT_NE(cs, nullptr);
  ruv_side r{cs};
  Iconv dec("UTF-32LE", "GB18030"), enc("GB18030", "UTF-32LE");
  unsigned failures = 0, mapped = 0;
  auto check = [&](const bytes &code) {
    // Values a table cannot hold stay without one: U+FFFF ("none"), and the supplementary
    // characters glibc gives a few two-byte codes.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t want = value_of(dec.conv(code)).value_or(kNone), got = r.decode_ucs2(code).value_or(kNone);
    if (want == 0xFFFF || (want >= 0x10000 && code.size() == 2)) want = kNone;
    mapped += got != kNone;
    if (got != want && ++failures < 20) ADD_FAILURE() << ::testing::PrintToString(code);
  };
  for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1)
    for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2)
      if (b2 != 0x7F) check(bytes{char(b1), char(b2)});
  for (unsigned b1 = 0x81; b1 <= 0x84; ++b1)
    for (unsigned b2 = 0x30; b2 <= 0x39; ++b2)
      for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
        for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) check(bytes{char(b1), char(b2), char(b3), char(b4)});
  EXPECT_GT(mapped, 63000u);

  for (uint32_t u = 0x80; u < 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::optional<bytes> want = enc.conv(utf32(u)), got = r.encode_utf8(u);
    if (got != r.encode_ucs2(u) && ++failures < 20) ADD_FAILURE() << "UTF-8 and UCS-2 differ at U+" << std::hex << u;
    if (got == want) continue;
    bool oneWay = got ? value_of(dec.conv(*got)) == std::optional<uint32_t>(u)
                      : value_of(dec.conv(*want)) != std::optional<uint32_t>(u);
    if (!oneWay && ++failures < 20) ADD_FAILURE() << "U+" << std::hex << u;
  }

  // U+10000..U+10FFFF: the four-byte codes from 0x90 0x30 0x81 0x30 on, in order, which iconv
  // decodes alike (it encodes a few of these characters with two-byte codes instead).
  bytes codes, utf8, utf32s, want;
  u16s units;
  for (uint32_t u = 0x10000; u <= 0x10FFFF; ++u) {
    utf8 += utf8_of(u);
    utf32s += utf32(u);
    units.push_back(wide(0xD800 | ((u - 0x10000) >> 10)));
    units.push_back(wide(0xDC00 | (u & 0x3FF)));
    uint32_t l = u - 0x10000 + 189000;
    want += bytes{char(0x81 + l / 12600), char(0x30 + (l / 1260) % 10), char(0x81 + (l / 10) % 126), char(0x30 + l % 10)};
  }
  EXPECT_TRUE(dec.conv(want) == std::optional<bytes>(utf32s));
  // Whole texts of a megabyte and more: compared with == so that a failure prints no text.
  auto first_difference = [](const auto &a, const auto &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i == a.size() && i == b.size() ? std::string("none") : std::to_string(i);
  };
  codes.resize(want.size() + 16);
  cs->subs = 0;
  int n = ruv_from_utf8(cs, utf8.data(), int(utf8.size()), codes.data(), unsigned(codes.size()));
  EXPECT_EQ(first_difference(codes.substr(0, size_t(n)), want), "none");
  n = ruv_from_ucs2(cs, units.data(), int(units.size()), codes.data(), unsigned(codes.size()));
  EXPECT_EQ(first_difference(codes.substr(0, size_t(n)), want), "none");
  u16s back(units.size() + 16);
  n = ruv_to_ucs2(cs, want.data(), int(want.size()), back.data(), unsigned(back.size()));
  back.resize(size_t(n));
  EXPECT_EQ(first_difference(back, units), "none");
  bytes back8(utf8.size() + 16, '\0');
  n = ruv_to_utf8(cs, want.data(), int(want.size()), back8.data(), unsigned(back8.size()));
  EXPECT_EQ(first_difference(back8.substr(0, size_t(n)), utf8), "none");
  EXPECT_EQ(cs->subs, 0);
  EXPECT_EQ(failures, 0u);
  ruv_cs_free(cs);
}

}  // namespace
