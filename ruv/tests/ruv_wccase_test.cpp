// Case conversion and case-insensitive comparison of UCS-2 strings across scripts.
#include "ruv_wccase.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

// The caller owns the returned units, so a temporary's `data()` is valid only until the end of the
// full expression that uses it.
std::vector<wide> W(std::u16string_view s) {
  std::vector<wide> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(RuvWcCase, UpperAndLowerInPlace) {
  auto s = W(u"Stra\u00dfe \u03c3\u03bf\u03c6\u03af\u03b1 \u043c\u0438\u0440 \uff41z\u0131\u00ff");
  EXPECT_EQ(ruv_wcsupper(nullptr, s.data()), s.data());
  // Sharp s and dotless i stay as they are, while U+00FF leaves Latin-1 for U+0178.
  EXPECT_EQ(s, W(u"STRA\u00dfE \u03a3\u039f\u03a6\u038a\u0391 \u041c\u0418\u0420 \uff21Z\u0131\u0178"));
  ruv_wcslower(nullptr, s.data());
  EXPECT_EQ(s, W(u"stra\u00dfe \u03c3\u03bf\u03c6\u03af\u03b1 \u043c\u0438\u0440 \uff41z\u0131\u00ff"));
}

TEST(RuvWcCase, CompareAcrossScripts) {
  struct CmpCase {
    std::u16string_view a, b;
    int sign;
  };
  // Signs follow the lowercased units: capital sigma becomes U+03C3, one above final sigma U+03C2,
  // hence 1.
  const CmpCase kCases[] = {
      {u"ABC", u"abc", 0},
      {u"\u00c9t\u00c9", u"\u00e9T\u00e9", 0},                      // Latin-1
      {u"\u0394\u0395\u039b\u03a4\u0391", u"\u03b4\u03b5\u03bb\u03c4\u03b1", 0},  // Greek
      {u"\u041c\u041e\u0421\u041a\u0412\u0410", u"\u043c\u043e\u0441\u043a\u0432\u0430", 0},  // Cyrillic
      {u"\uff21\uff22", u"\uff41\uff42", 0},                        // fullwidth
      {u"\u1e00\u1f08", u"\u1e01\u1f00", 0},                        // Latin and Greek extended
      {u"\u03a3", u"\u03c2", 1},                                    // final sigma has no partner
      {u"I", u"\u0131", -1},                                        // dotless i stays itself
      {u"ab", u"ab\u0100", -1},                                     // the whole unit counts at the end
      {u"abc", u"ABD", -1},
      {u"b", u"A", 1},
  };
  int row = 0;
  for (const auto &c : kCases) {
    EXPECT_EQ(sign(ruv_wcsicmp(nullptr, nullptr, W(c.a).data(), W(c.b).data())), c.sign) << "row " << row;
    // The limit of 100 exceeds every row's length, so the terminator ends the comparison and both
    // functions must agree.
    EXPECT_EQ(sign(ruv_wcsnicmp(nullptr, W(c.a).data(), W(c.b).data(), 100)), c.sign) << "row " << row;
    ++row;
  }
  // Terminator minus U+0100 gives -0x100; comparing low bytes alone would see 0 against 0 and
  // report equality.
  EXPECT_EQ(ruv_wcsicmp(nullptr, nullptr, W(u"ab").data(), W(u"ab\u0100").data()), -0x100);
  // The difference is taken after lowercasing: 97 - 99 = -2, where the raw units would give 97 -
  // 67 = 30.
  EXPECT_EQ(ruv_wcsicmp(nullptr, nullptr, W(u"a").data(), W(u"C").data()), 'a' - 'c');
}

TEST(RuvWcCase, CompareAtMostN) {
  EXPECT_EQ(ruv_wcsnicmp(nullptr, W(u"TRUEx").data(), W(u"truey").data(), 4), 0);
  // A limit of 5 takes in the differing fifth unit, x against y, which the limit of 4 left out.
  EXPECT_LT(ruv_wcsnicmp(nullptr, W(u"TRUEx").data(), W(u"truey").data(), 5), 0);
  EXPECT_EQ(ruv_wcsnicmp(nullptr, W(u"a").data(), W(u"b").data(), 0), 0);
  // Equal strings must stop at their terminator, since each buffer holds only three units.
  EXPECT_EQ(ruv_wcsnicmp(nullptr, W(u"ab").data(), W(u"AB").data(), 10), 0);
}

}  // namespace
