// Case conversion and case-insensitive comparison of multibyte strings: UTF-8 across scripts,
// the default handle, an ISO-8859-1 handle whose partners are not all in the code set, and the
// case pairs of the EUC-JP, SHIFT_JIS and GB18030 handles, whose encoded lengths may differ.
#include "ruv_mbcase.h"

#include <string>

#include "ruv_mb_test_util.h"
#include "ruv_strconv.h"

namespace {

using ruvtest::CoreTest;
class MbCaseTest : public ruvtest::MbCodeSetTest {};

std::string upper(ruv_cs_t *cs, std::string s) { return ruv_strupper(cs, nullptr, s.data()); }
std::string lower(ruv_cs_t *cs, std::string s) { return ruv_strlower(cs, nullptr, s.data()); }

struct CaseCase {
  const char *in, *up, *low;
};

TEST_F(CoreTest, Utf8CaseConversion) {
  const CaseCase kCases[] = {
      {"abc XYZ 09", "ABC XYZ 09", "abc xyz 09"},
      {"\xC3\xA9", "\xC3\x89", "\xC3\xA9"},                                         // e acute
      {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},                                         // y diaeresis
      {"\xC3\x9F\xC4\xB1\xC5\xBF", "\xC3\x9F\xC4\xB1\xC5\xBF", "\xC3\x9F\xC4\xB1\xC5\xBF"},  // no partner
      {"\xCE\xB1\xCF\x82\xCE\xA3", "\xCE\x91\xCF\x82\xCE\xA3", "\xCE\xB1\xCF\x82\xCF\x83"},  // final sigma
      {"\xD0\xB6\xD0\x96", "\xD0\x96\xD0\x96", "\xD0\xB6\xD0\xB6"},                 // Cyrillic zhe
      {"\xE1\xB8\x81", "\xE1\xB8\x80", "\xE1\xB8\x81"},                             // U+1E01
      {"\xEF\xBD\x81\xEF\xBC\xA1", "\xEF\xBC\xA1\xEF\xBC\xA1", "\xEF\xBD\x81\xEF\xBD\x81"},  // fullwidth
      {"a\xF0\x9F\x98\x80" "b", "A\xF0\x9F\x98\x80" "B", "a\xF0\x9F\x98\x80" "b"},  // above U+FFFF: stepped over
      {"a\x80" "b", "A\x80" "b", "a\x80" "b"},  // the walk ends at an undecodable byte
      {"", "", ""},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(upper(utf8_cs, c.in), c.up) << c.in;
    EXPECT_EQ(lower(utf8_cs, c.in), c.low) << c.in;
  }
  char s[] = "x";
  EXPECT_EQ(ruv_strupper(utf8_cs, nullptr, s), s);
}

TEST_F(CoreTest, PartnerOutsideTheCodeSetStays) {
  use_generated();
  ruv_cs_t *latin = ruv_cs_new("ISO-8859-1");
  ASSERT_NE(latin, nullptr);
  ruv_check_subs(latin);
  // U+00FF's capital U+0178 has no byte in ISO-8859-1: it must not become '?'.
  EXPECT_EQ(upper(latin, "\xE9t\xE9 \xFF"), "\xC9T\xC9 \xFF");
  EXPECT_EQ(lower(latin, "\xC9T\xC9"), "\xE9t\xE9");
  EXPECT_EQ(ruv_check_subs(latin), 0u);
  EXPECT_EQ(ruv_stricmp(latin, nullptr, "\xC9t\xC9", "\xE9T\xE9"), 0);
  ruv_cs_free(latin);
}

struct CmpCase {
  const char *a, *b;
  int sign;
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(CoreTest, CompareAcrossScripts) {
  const CmpCase kCases[] = {
      {"ABC", "abc", 0},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC", 0},  // Latin
      {"\xCE\x91\xCE\x92\xCE\x93\xCE\x94", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", 0},                  // Greek
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 0},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82", 0},  // fullwidth
      {"\xC5\xB8", "\xC3\xBF", 0},                                  // U+0178 and U+00FF
      {"\xE1\xBC\x88", "\xE1\xBC\x80", 0},                          // Greek extended
      {"\xCE\xA3", "\xCF\x82", 1},                                  // sigma and final sigma differ
      {"\xC4\xB0", "i", 1},                                         // dotted capital I maps to itself
      {"a", "B", -1},
      {"\xC3\xA9", "e", 1},
      {"\x80", "\x81", -1},  // undecodable: the bytes differ
      {"\x80z", "\x80Z", 0},
      {"abc", "abcd", -1},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(sign(ruv_stricmp(utf8_cs, nullptr, c.a, c.b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(sign(ruv_stricmp(utf8_cs, nullptr, c.b, c.a)), -c.sign) << c.b << " / " << c.a;
  }
  // The default code set, and the difference of the values where a string ends.
  EXPECT_EQ(ruv_stricmp(nullptr, nullptr, "ABC", "abc"), 0);
  EXPECT_EQ(ruv_stricmp(nullptr, nullptr, "abc", "abcd"), -'d');
  EXPECT_EQ(ruv_stricmp(nullptr, nullptr, "", ""), 0);
}

TEST_F(CoreTest, CompareAtMostNBytes) {
  EXPECT_EQ(ruv_strnicmp(nullptr, nullptr, "trueX", "TRUE", 4), 0);
  EXPECT_GT(ruv_strnicmp(nullptr, nullptr, "trueX", "TRUE", 5), 0);
  EXPECT_EQ(ruv_strnicmp(nullptr, nullptr, "abc", "xyz", 0), 0);
  EXPECT_EQ(ruv_strnicmp(utf8_cs, nullptr, "\xC3\xA9" "a", "\xC3\x89" "b", 2), 0);
  EXPECT_NE(ruv_strnicmp(utf8_cs, nullptr, "\xC3\xA9" "a", "\xC3\x89" "b", 3), 0);
  // One byte into a two-byte character: nothing decodes within n, so the bytes are compared.
  EXPECT_EQ(ruv_strnicmp(utf8_cs, nullptr, "\xC3\xA9", "\xC3\x89", 1), 0);
  EXPECT_NE(ruv_strnicmp(utf8_cs, nullptr, "\xC3\xA9", "\xC4\x89", 1), 0);
}

// Case pairs (capital, small) in UTF-8; each code set takes those it can encode.
const CaseCase kPairs[] = {
    {"A", "A", "a"},
    {"\xC3\x89", "\xC3\x89", "\xC3\xA9"},
    {"\xCE\x91", "\xCE\x91", "\xCE\xB1"},
    {"\xD0\x96", "\xD0\x96", "\xD0\xB6"},
    {"\xEF\xBC\xA1", "\xEF\xBC\xA1", "\xEF\xBD\x81"},
    {"\xC5\xB8", "\xC5\xB8", "\xC3\xBF"},
};

TEST_P(MbCaseTest, PairsOfTheCodeSet) {
  const char *cs = GetParam().iconvName;
  for (const auto &p : kPairs) {
    auto up = ruvtest::iconv_from_utf8(cs, p.up), low = ruvtest::iconv_from_utf8(cs, p.low);
    if (!low) continue;
    // Only a partner of the same encoded length is written.
    const bool swaps = up && up->size() == low->size();
    EXPECT_EQ(upper(cs_, "x" + *low + "y"), "X" + (swaps ? *up : *low) + "Y") << p.low;
    if (!up) continue;
    EXPECT_EQ(lower(cs_, *up + "Q"), (swaps ? *low : *up) + "q") << p.up;
    // Equal characters compare equal whatever their lengths, and the rest still lines up.
    EXPECT_EQ(ruv_stricmp(cs_, nullptr, (*up + "Zq").c_str(), (*low + "zQ").c_str()), 0) << p.up;
    EXPECT_GT(ruv_stricmp(cs_, nullptr, (*up + "z").c_str(), (*low + "a").c_str()), 0) << p.up;
    EXPECT_EQ(ruv_strnicmp(cs_, nullptr, (*up + "a").c_str(), (*low + "b").c_str(), up->size()), 0) << p.up;
    // n counts the first string's bytes: the second's partner is read whole even where it is
    // longer and runs past n.
    EXPECT_EQ(ruv_strnicmp(cs_, nullptr, (*low + "x" + *low).c_str(), (*up + "X" + *up).c_str(), 2 * low->size() + 1), 0)
        << p.low;
    EXPECT_EQ(ruv_strnicmp(cs_, nullptr, (*up + "x" + *up).c_str(), (*low + "X" + *low).c_str(), 2 * up->size() + 1), 0)
        << p.up;
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSets, MbCaseTest, ::testing::ValuesIn(ruvtest::kMbCodeSets), ruvtest::mb_name);

}  // namespace
