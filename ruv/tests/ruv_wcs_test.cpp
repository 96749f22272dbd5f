// Wide-string functions over 16-bit units, compared where it helps with the results the POSIX
// functions give for the same text.
#include "ruv_wcs.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

// A NUL-ended copy of a UTF-16 literal as `wide` units.
std::vector<wide> W(std::u16string_view s, size_t room = 0) {
  std::vector<wide> v(s.begin(), s.end());
  v.push_back(0);
  if (v.size() < room) v.resize(room, 0xEEEE);
  return v;
}

std::u16string_view V(const wide *s) {
  static thread_local std::u16string buf;
  buf.assign(s, s + ruv_wcslen(s));
  return buf;
}

TEST(RuvWcs, LengthsAndCopies) {
  auto s = W(u"h\u00e9llo\u4e00");
  EXPECT_EQ(ruv_wcslen(s.data()), 6u);
  EXPECT_EQ(ruv_wcslen(W(u"").data()), 0u);
  EXPECT_EQ(ruv_wcsnlen(s.data(), 3), 3u);
  EXPECT_EQ(ruv_wcsnlen(s.data(), 50), 6u);

  auto dst = W(u"", 10);
  EXPECT_EQ(ruv_wcscpy(dst.data(), s.data()), dst.data());
  EXPECT_EQ(V(dst.data()), u"h\u00e9llo\u4e00");

  // wcsncpy pads with NULs up to n and leaves the rest alone; n at or below the length: no NUL.
  dst = W(u"", 10);
  ruv_wcsncpy(dst.data(), W(u"ab").data(), 5);
  EXPECT_EQ(std::vector<wide>(dst.begin(), dst.begin() + 6), (std::vector<wide>{'a', 'b', 0, 0, 0, 0xEEEE}));
  dst = W(u"", 10);
  ruv_wcsncpy(dst.data(), W(u"abcdef").data(), 3);
  EXPECT_EQ(dst[3], 0xEEEE);

  dst = W(u"ab", 12);
  EXPECT_EQ(ruv_wcscat(dst.data(), W(u"cd").data()), dst.data());
  EXPECT_EQ(V(dst.data()), u"abcd");
  ruv_wcsncat(dst.data(), W(u"efgh").data(), 2);  // at most n units, always a NUL
  EXPECT_EQ(V(dst.data()), u"abcdef");
  ruv_wcsncat(dst.data(), W(u"x").data(), 5);
  EXPECT_EQ(V(dst.data()), u"abcdefx");
}

TEST(RuvWcs, Compare) {
  struct CmpCase {
    std::u16string_view a, b;
    size_t n;
    int sign;
  };
  const CmpCase kCases[] = {
      {u"abc", u"abc", 10, 0}, {u"abc", u"abd", 10, -1}, {u"abc", u"abd", 2, 0},
      {u"ab", u"abc", 10, -1}, {u"b", u"a", 1, 1},       {u"x", u"y", 0, 0},
      {u"\uffff", u"a", 1, 1},  // units compare unsigned
  };
  for (const auto &c : kCases) {
    const int r = ruv_wcsncmp(W(c.a).data(), W(c.b).data(), c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  EXPECT_EQ(ruv_wcsncmp(W(u"ab").data(), W(u"ad").data(), 5), 'b' - 'd');
}

TEST(RuvWcs, Search) {
  auto s = W(u"a/b/\u4e00/c");
  wide *p = s.data();
  EXPECT_EQ(ruv_wcschr(p, '/'), p + 1);
  EXPECT_EQ(ruv_wcsrchr(p, '/'), p + 5);
  EXPECT_EQ(ruv_wcschr(p, 0x4E00), p + 4);
  EXPECT_EQ(ruv_wcschr(p, 'z'), nullptr);
  EXPECT_EQ(ruv_wcsrchr(p, 'z'), nullptr);
  EXPECT_EQ(ruv_wcschr(p, 0), p + 7);  // the terminator
  EXPECT_EQ(ruv_wcsrchr(p, 0), p + 7);

  EXPECT_EQ(ruv_wcsspn(p, W(u"a/").data()), 2u);
  EXPECT_EQ(ruv_wcsspn(p, W(u"").data()), 0u);
  EXPECT_EQ(ruv_wcscspn(p, W(u"\u4e00").data()), 4u);
  EXPECT_EQ(ruv_wcscspn(p, W(u"").data()), 7u);
  EXPECT_EQ(ruv_wcspbrk(p, W(u"cb").data()), p + 2);
  EXPECT_EQ(ruv_wcspbrk(p, W(u"xyz").data()), nullptr);

  EXPECT_EQ(ruv_wcswcs(p, W(u"\u4e00/c").data()), p + 4);
  EXPECT_EQ(ruv_wcswcs(p, W(u"").data()), p);
  EXPECT_EQ(ruv_wcswcs(p, W(u"/c/").data()), nullptr);
  auto aab = W(u"aab");  // a partial match just before the real one
  EXPECT_EQ(ruv_wcswcs(aab.data(), W(u"ab").data()), aab.data() + 1);
}

TEST(RuvWcs, Tokens) {
  auto s = W(u",,one,\u00e9\u4e00;;two;");
  const auto delims = W(u",;");
  wide *save = nullptr;
  std::vector<std::u16string> got;
  for (wide *t = ruv_wcstok(s.data(), delims.data(), &save); t; t = ruv_wcstok(nullptr, delims.data(), &save))
    got.emplace_back(V(t));
  EXPECT_EQ(got, (std::vector<std::u16string>{u"one", u"\u00e9\u4e00", u"two"}));
  EXPECT_EQ(save, s.data() + s.size() - 1);
  EXPECT_EQ(ruv_wcstok(nullptr, delims.data(), &save), nullptr);  // stays at the end

  // Delimiters only: NULL at once, the save pointer at the end.
  auto d = W(u";;,");
  EXPECT_EQ(ruv_wcstok(d.data(), delims.data(), &save), nullptr);
  EXPECT_EQ(save, d.data() + 3);

  // A token that ends the string leaves the save pointer on the terminator.
  auto one = W(u"tail");
  EXPECT_EQ(ruv_wcstok(one.data(), delims.data(), &save), one.data());
  EXPECT_EQ(save, one.data() + 4);
}

}  // namespace
