// Single multibyte characters and whole strings to and from UCS-2: the UTF-8 handle, the
// byte-copy handle, handles of the stateful and single-byte EBCDIC types, and the UTF-8,
// EUC-JP, SHIFT_JIS and GB18030 handles checked against iconv.
#include "ruv_mbchar.h"

#include <cstring>
#include <string>
#include <vector>

#include "ruv_cs_internal.h"
#include "ruv_mb_test_util.h"
#include "ruv_mbconv.h"
#include "ruv_strconv.h"

namespace {

using ruvtest::CoreTest;
class MbCharTest : public ruvtest::MbCodeSetTest {};

// A handle of a given type without table, for what needs no converter (reset calls, lengths
// in single-byte code sets).
ruv_cs_t typed_handle(uint16_t type) {
  ruv_cs_t cs{};
  cs.type = type;
  return cs;
}

TEST_F(CoreTest, Utf8Characters) {
  wide w = 0;
  uint32_t cp = 0;
  ruv_check_subs(utf8_cs);
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "\xC3\xA9", 2), 2);
  EXPECT_EQ(w, 0xE9);
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "\xC3\xA9", 1), -1);  // cut by n
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "\x80", 1), -1);      // a lone continuation byte
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "\xFF", 1), -1);
  EXPECT_EQ(ruv_check_subs(utf8_cs), 0u);  // a decoder substitutes nothing
  w = 7;
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "", 1), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, "a", 0), -1);
  EXPECT_EQ(ruv_mbtowc(utf8_cs, nullptr, "\xE4\xB8\xAD", 3), 3);

  const char *emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(ruv_mbtowc32(utf8_cs, &cp, emoji, 4), 4);
  EXPECT_EQ(cp, 0x1F600u);
  EXPECT_EQ(ruv_mblen(utf8_cs, emoji, 4), 4);
  EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, emoji, 4), -1);  // needs two units
  EXPECT_EQ(ruv_mbtowc32(utf8_cs, &cp, emoji, 3), -1);
  EXPECT_EQ(ruv_mbtowc32(utf8_cs, &cp, "\xC3\xA9", 2), 2);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_EQ(ruv_mbtowc32(utf8_cs, &cp, "", 1), 0);
  EXPECT_EQ(ruv_mblen(utf8_cs, "", 4), 0);
  EXPECT_EQ(ruv_mblen(utf8_cs, "\x80x", 4), -1);
  EXPECT_EQ(ruv_mblen(utf8_cs, "\xE4\xB8", 2), -1);
  // A sequence the terminator cuts is invalid, whatever n allows and whatever follows the NUL.
  const std::string kCutByNul[] = {{"\xC3\0", 2}, {"\xE4\0\xB8\xAD", 4}, {"\xE4\xB8\0\xAD", 4},
                                   {"\xF0\x9F\0\x80", 4}};
  for (const std::string &c : kCutByNul) {
    EXPECT_EQ(ruv_mbtowc(utf8_cs, &w, c.data(), 4), -1) << c.size();
    EXPECT_EQ(ruv_mbtowc32(utf8_cs, &cp, c.data(), 4), -1) << c.size();
    EXPECT_EQ(ruv_mblen(utf8_cs, c.data(), 4), -1) << c.size();
  }

  char out[4];
  EXPECT_EQ(ruv_wctomb(utf8_cs, out, 0xE9), 2);
  EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
  EXPECT_EQ(ruv_wctomb(utf8_cs, out, 0x4E2D), 3);
  EXPECT_EQ(std::string(out, 3), "\xE4\xB8\xAD");
  EXPECT_EQ(ruv_wctomb(utf8_cs, out, 0xD83D), -1);  // half of a pair cannot be encoded in full
}

TEST_F(CoreTest, ResetCallsAndSingleByteLengths) {
  ruv_cs_t dbcs = typed_handle(RUV_CONV_EBCDIC_DBCS), sbcs = typed_handle(RUV_CONV_EBCDIC_SBCS);
  dbcs.decodeState = dbcs.encodeState = 1;
  EXPECT_EQ(ruv_mbtowc(&dbcs, nullptr, nullptr, 0), 1);
  EXPECT_EQ(dbcs.decodeState, 0);
  EXPECT_EQ(dbcs.encodeState, 1);
  EXPECT_EQ(ruv_wctomb(&dbcs, nullptr, 0), 1);
  EXPECT_EQ(dbcs.encodeState, 0);
  EXPECT_EQ(ruv_mbtowc32(&dbcs, nullptr, nullptr, 0), 1);
  EXPECT_EQ(ruv_mblen(&dbcs, nullptr, 0), 1);
  for (ruv_cs_t *cs : {utf8_cs, os_cs, &sbcs}) {
    EXPECT_EQ(ruv_wctomb(cs, nullptr, 0), 0);
    EXPECT_EQ(ruv_mbtowc(cs, nullptr, nullptr, 0), 0);
  }
  // Every non-NUL byte of a single-byte EBCDIC code set is one character.
  for (int b = 1; b < 256; ++b) {
    const char s[2] = {char(b), 0};
    EXPECT_EQ(ruv_mblen(&sbcs, s, 4), 1) << b;
  }
  EXPECT_EQ(ruv_mblen(&sbcs, "", 4), 0);
}

TEST_F(CoreTest, ByteCopyCharacters) {
  // Not ASCII-compatible by type: every byte goes through the byte-copy converter.
  wide w = 0;
  EXPECT_EQ(ruv_mbtowc(os_cs, &w, "\xE9", 1), 1);
  EXPECT_EQ(w, 0xE9);
  EXPECT_EQ(ruv_mbtowc(os_cs, &w, "A", 1), 1);
  EXPECT_EQ(ruv_mblen(os_cs, "\xFF", 4), 1);
  char out[4];
  ruv_check_subs(os_cs);
  EXPECT_EQ(ruv_wctomb(os_cs, out, 0x0100), 1);  // substituted, which is still an encoding
  EXPECT_EQ(out[0], '?');
  EXPECT_EQ(ruv_check_subs(os_cs), 1u);
  EXPECT_EQ(ruv_check_subs(os_cs), 0u);
}

TEST_F(CoreTest, StringsToAndFromUcs2) {
  const char *text = "a\xC3\xA9\xE4\xB8\xAD";
  wide w[8];
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, nullptr, text, 0), 3);
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, w, text, 8), 3);
  EXPECT_EQ(std::vector<wide>(w, w + 4), (std::vector<wide>{'a', 0xE9, 0x4E2D, 0}));
  w[2] = 0x1234;
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, w, text, 2), 2);  // n units, no NUL
  EXPECT_EQ(w[2], 0x1234);
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, w, "a\x80", 8), -1);
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, w, "a\xC3", 8), -1);  // a lead byte never takes the NUL along
  EXPECT_EQ(ruv_mbstowcs(utf8_cs, nullptr, "", 0), 0);

  // A surrogate pair reaches the converter whole; counting counts it as one four-byte character.
  const wide units[] = {'x', 0xD83D, 0xDE00, 0xE9, 0};
  char out[16];
  EXPECT_EQ(ruv_wcstombs(utf8_cs, nullptr, units, 0), 7);
  memset(out, 'z', sizeof out);
  EXPECT_EQ(ruv_wcstombs(utf8_cs, out, units, sizeof out), 7);
  EXPECT_STREQ(out, "x\xF0\x9F\x98\x80\xC3\xA9");
  memset(out, 'z', sizeof out);
  EXPECT_EQ(ruv_wcstombs(utf8_cs, out, units, 6), 5);  // whole characters, then the NUL
  EXPECT_STREQ(out, "x\xF0\x9F\x98\x80");
  memset(out, 'z', sizeof out);
  EXPECT_EQ(ruv_wcstombs(utf8_cs, out, units, 5), 5);  // full: no NUL
  EXPECT_EQ(out[5], 'z');
  const wide cut[] = {'x', 0xD83D, 0};
  EXPECT_EQ(ruv_wcstombs(utf8_cs, nullptr, cut, 0), -1);
  EXPECT_EQ(ruv_wcstombs(utf8_cs, out, cut, sizeof out), -1);
  const wide none[] = {0};
  EXPECT_EQ(ruv_wcstombs(utf8_cs, out, none, sizeof out), 0);
  EXPECT_EQ(out[0], '\0');
}

// In a stateful code set the text may end inside a double-byte run: the closing shift-in just
// before the terminator ends it. The bytes are iconv's.
TEST_F(CoreTest, StatefulStringsEndingInARun) {
  use_generated();
  ruv_cs_t *cs = ruv_cs_new("IBM939");
  ASSERT_NE(cs, nullptr);
  struct RunCase {
    const char *utf8;
    std::vector<wide> units;
  };
  const RunCase kCases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", {0x65E5, 0x672C}},
      {"x\xE6\x97\xA5", {'x', 0x65E5}},
      {"\xE6\x97\xA5x", {0x65E5, 'x'}},
      {"\xE6\x97\xA5x\xE6\x9C\xAC", {0x65E5, 'x', 0x672C}},
  };
  for (const auto &c : kCases) {
    auto text = ruvtest::iconv_from_utf8("IBM939", c.utf8);
    if (!text) GTEST_SKIP() << "iconv has no IBM939";
    std::vector<wide> w(c.units.size() + 2, 0xFFFF);
    EXPECT_EQ(ruv_mbstowcs(cs, nullptr, text->c_str(), 0), int(c.units.size())) << c.utf8;
    EXPECT_EQ(ruv_mbstowcs(cs, w.data(), text->c_str(), w.size()), int(c.units.size())) << c.utf8;
    std::vector<wide> want = c.units;
    want.push_back(0);
    w.resize(want.size());
    EXPECT_EQ(w, want) << c.utf8;
    EXPECT_EQ(cs->decodeState, 0) << c.utf8;
  }
  ruv_cs_free(cs);
}

TEST_F(CoreTest, ByteTypes) {
  const char *s = "a\xC3\xA9\xE4\xB8\xAD\x80z";
  const int kWant[] = {0, 1, 2, 1, 2, 2, -1, 0, -1};
  for (size_t pos = 0; pos < sizeof kWant / sizeof kWant[0]; ++pos)
    EXPECT_EQ(ruv_mbsbtype(utf8_cs, s, pos), kWant[pos]) << pos;
  EXPECT_EQ(ruv_mbsbtype(utf8_cs, s, 20), -1);  // behind the terminator: never read
  EXPECT_EQ(ruv_ismbs1st(utf8_cs, s, s + 1), 1);
  EXPECT_EQ(ruv_ismbs1st(utf8_cs, s, s + 2), 0);
  EXPECT_EQ(ruv_ismbs1st(utf8_cs, s, s), 0);
}

// The sample characters of each code set, one by one and as one string.
TEST_P(MbCharTest, CharactersMatchIconv) {
  std::string all, bmp;
  std::vector<wide> bmpUnits, allUnits;
  for (const auto &c : chars()) {
    const size_t len = c.bytes.size();
    uint32_t cp = 0;
    wide w = 0;
    EXPECT_EQ(ruv_mbtowc32(cs_, &cp, c.bytes.c_str(), len), int(len)) << c.cp;
    EXPECT_EQ(cp, c.cp);
    EXPECT_EQ(ruv_mblen(cs_, c.bytes.c_str(), 4), int(len)) << c.cp;
    if (len > 1) {
      EXPECT_EQ(ruv_mbtowc32(cs_, &cp, c.bytes.c_str(), len - 1), -1) << c.cp;
    }
    all += c.bytes;
    if (c.cp > 0xFFFF) {
      EXPECT_EQ(ruv_mbtowc(cs_, &w, c.bytes.c_str(), len), -1) << c.cp;
      allUnits.push_back(wide(0xD800 + ((c.cp - 0x10000) >> 10)));
      allUnits.push_back(wide(0xDC00 + (c.cp & 0x3FF)));
      continue;
    }
    EXPECT_EQ(ruv_mbtowc(cs_, &w, c.bytes.c_str(), len), int(len)) << c.cp;
    EXPECT_EQ(w, c.cp);
    char out[4];
    const int n = ruv_wctomb(cs_, out, wide(c.cp));
    EXPECT_EQ(n > 0 ? std::string(out, size_t(n)) : std::string(), c.bytes) << c.cp;
    bmp += c.bytes;
    bmpUnits.push_back(wide(c.cp));
    allUnits.push_back(wide(c.cp));
  }
  bmpUnits.push_back(0);
  allUnits.push_back(0);

  std::vector<wide> w(bmpUnits.size() + 2, 0xFFFF);
  EXPECT_EQ(ruv_mbstowcs(cs_, nullptr, bmp.c_str(), 0), int(bmpUnits.size() - 1));
  EXPECT_EQ(ruv_mbstowcs(cs_, w.data(), bmp.c_str(), w.size()), int(bmpUnits.size() - 1));
  w.resize(bmpUnits.size());
  EXPECT_EQ(w, bmpUnits);

  std::string out(all.size() + 4, 'z');
  EXPECT_EQ(ruv_wcstombs(cs_, nullptr, allUnits.data(), 0), int(all.size()));
  EXPECT_EQ(ruv_wcstombs(cs_, out.data(), allUnits.data(), out.size()), int(all.size()));
  EXPECT_EQ(std::string(out.c_str()), all);

  // Byte types over the whole string: 1 then 2s for a multibyte character, 0 for a single byte.
  size_t pos = 0;
  for (const auto &c : chars()) {
    for (size_t k = 0; k < c.bytes.size(); ++k, ++pos) {
      const int want = k > 0 ? 2 : c.bytes.size() > 1 ? 1 : 0;
      EXPECT_EQ(ruv_mbsbtype(cs_, all.c_str(), pos), want) << pos;
    }
  }
  EXPECT_EQ(ruv_mbsbtype(cs_, all.c_str(), pos), -1);  // the terminator
}

INSTANTIATE_TEST_SUITE_P(CodeSets, MbCharTest, ::testing::ValuesIn(ruvtest::kMbCodeSets), ruvtest::mb_name);

}  // namespace
