// Numeric core: digit conversion, half-up rounding and the parts of e, f and g numbers,
// checked against the C library where the two must agree and against the rounding rule
// where they differ on purpose; digit grouping with several grouping strings.
#include "ruv_numcore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Rebuilds the number text from its parts in print order. Runs of zeros arrive as counts, not
// characters, so each count becomes that many '0's at its own place. No sign is added, which is
// why negative input shows up unsigned in these tests.
std::string join(const ruv_num_parts &p) {
  std::string s(p.intDigits);
  s.append(static_cast<size_t>(p.intZeros), '0');
  if (p.point) s += '.';
  s.append(static_cast<size_t>(p.leadFracZeros), '0');
  s += p.fracDigits;
  s.append(static_cast<size_t>(p.trailZeros), '0');
  return s + p.exponent;
}

// Joined text of one conversion. The case of `conv` picks the case of the exponent letter and of
// inf and nan; a `prec` of -1 asks for the default precision.
std::string fmt(long double v, char conv, int prec, bool alt = false) {
  ruv_num_parts p;
  ruv_num_float_parts(v, conv, prec, alt, &p);
  return join(p);
}

TEST(NumCore, EcvtGivesThirtyFourDigits) {
  ruv_num_digits d;
  // The double nearest 0.05 is slightly above it, and 34 digits are enough to show that. `dp`
  // places the point relative to the first digit: 0.05 is 0.5 times 10^-1, so -1, while 12345.678
  // gives 5.
  ruv_num_ecvt(0.05, 34, &d);
  EXPECT_STREQ(d.digits, "5000000000000000277555756156289135");
  EXPECT_EQ(d.dp, -1);
  ruv_num_ecvt(-12345.678, 7, &d);
  EXPECT_STREQ(d.digits, "1234568");
  EXPECT_EQ(d.dp, 5);
  EXPECT_TRUE(d.negative);
  // Negative zero loses its sign, and zero still fills all the requested digits.
  ruv_num_ecvt(-0.0, 3, &d);
  EXPECT_STREQ(d.digits, "000");
  EXPECT_EQ(d.dp, 0);
  EXPECT_FALSE(d.negative);
  ruv_num_ecvt(HUGE_VALL, 5, &d);
  EXPECT_EQ(d.special, 1);
}

// Rounds in place. In "996" with two kept, the dropped 6 turns 99 into 00 and the carry is
// returned, so the caller has to supply the leading 1. With none kept, "5" reports a carry though
// no digit changes; keeping more digits than exist changes nothing.
TEST(NumCore, RoundHalfUpCarries) {
  // The dropped digits are left as they were; only the kept ones change.
  struct Case { const char *in; int keep; const char *out; bool carry; } const kCases[] = {
      {"996", 2, "006", true}, {"986", 2, "996", false}, {"125", 2, "135", false}, {"124", 2, "124", false},
      {"5", 0, "5", true}, {"4", 0, "4", false}, {"12", 5, "12", false}, {"1995", 3, "2005", false}};
  for (const auto &c : kCases) {
    char d[8];
    std::snprintf(d, sizeof d, "%s", c.in);
    EXPECT_EQ(ruv_num_round_half_up(d, static_cast<int>(std::strlen(d)), c.keep), c.carry) << c.in << " " << c.keep;
    EXPECT_STREQ(d, c.out) << c.in << " " << c.keep;
  }
}

// Within 34 significant digits and away from exact ties the two give the same text.
TEST(NumCore, AgreesWithTheCLibraryAwayFromTies) {
  const double kValues[] = {0, 1, 0.1, 0.0001, 0.00001, 123456789, 12345.678, 1e-300, 1.5e300, 3.14159265358979,
                            100000, 1000000, 0.000123456, 9.9999999, 2.0 / 3, 1e22, 7e-5, 0.3};
  const char *const kFormats[] = {"%e", "%.0e", "%.3E", "%.20e", "%f", "%.0f", "%.2f", "%.12f",
                                  "%g", "%.1g", "%.10G", "%#g", "%#.3g", "%#.0f", "%#.0e", "%.0g", "%.17g", "%.33e"};
  for (double v : kValues) {
    for (const char *f : kFormats) {
      char want[512];
      std::snprintf(want, sizeof want, f, v);
      // Only the f formats lengthen with the value: 1.5e300 has 301 integer digits. The longest e
      // format, %.33e, needs exactly 34.
      if (std::strchr(f, 'f') && std::fabs(v) >= 1e15) continue;  // more than 34 digits
      bool alt = f[1] == '#';
      // Steps over the '%' and, when present, the '#'. For "%#.3g" this leaves ".3g", giving
      // precision 3 and conversion 'g'; without a '.', the precision stays -1.
      const char *q = f + 1 + alt;
      int prec = -1;
      if (*q == '.') prec = std::atoi(q + 1);
      while (*q == '.' || (*q >= '0' && *q <= '9')) q++;
      EXPECT_EQ(fmt(v, *q, prec, alt), want) << f << " of " << v;
    }
  }
}

TEST(NumCore, FixedPointRoundsHalfUpOnTheDigitString) {
  struct Case { double v; int prec; bool alt; const char *want; } const kCases[] = {
      {9.96, 1, false, "10.0"}, {0.0096, 2, false, "0.01"}, {0.5, 0, false, "1"}, {2, 0, true, "2."},
      {0.996, 2, false, "1.00"}, {0.009, 2, false, "0.01"}, {0.0009, 2, false, "0.00"}, {0.96, 1, false, "1.0"},
      {2.5, 0, false, "3"}, {0.125, 2, false, "0.13"}, {0.05, 40, false, "0.0500000000000000027755575615628913500000"},
      {1e40, 2, false, "10000000000000000303786028427003670000000.00"}, {0.0, 3, false, "0.000"},
      {0.00049, 3, false, "0.000"}, {0.0005, 3, false, "0.001"}, {99.5, 0, false, "100"}};
  for (const auto &c : kCases) EXPECT_EQ(fmt(c.v, 'f', c.prec, c.alt), c.want) << c.v << " ." << c.prec;
}

// Precision has no effect here.
TEST(NumCore, InfinitiesAndNaNs) {
  EXPECT_EQ(fmt(HUGE_VALL, 'f', 2), "inf");
  EXPECT_EQ(fmt(-HUGE_VALL, 'E', 2), "INF");
  EXPECT_EQ(fmt(std::nanl(""), 'g', 2), "nan");
  EXPECT_EQ(fmt(std::nanl(""), 'G', 2), "NAN");
}

TEST(NumCore, Grouping) {
  // CHAR_MAX ends grouping, so whatever is left of the first three digits stays in one piece.
  const char kNoMore[] = {3, CHAR_MAX, 0};
  // The last size repeats: three digits from the right, then twos.
  const char kIndian[] = {3, 2, 0};
  struct Case { const char *digits, *sep, *grouping, *want; } const kCases[] = {
      {"1234567", ",", "\3", "1,234,567"}, {"123", ",", "\3", "123"}, {"1234", ",", "\3", "1,234"},
      {"1234567", "", "\3", "1234567"}, {"1234567", ",", "", "1234567"}, {"1", ",", "\3", "1"},
      {"123456789", ",", kIndian, "12,34,56,789"}, {"123456789", ",", kNoMore, "123456,789"},
      {"1234567", "\xc2\xa0", "\3", "1\xc2\xa0" "234\xc2\xa0" "567"}, {"1234567", ".", "\1\2", "12.34.56.7"},
  };
  for (const auto &c : kCases) {
    char area[64];
    size_t n = ruv_num_group(c.digits, std::strlen(c.digits), c.sep, c.grouping, area, sizeof area);
    // The text is built right-aligned against the end of the area, so it starts `n` bytes before
    // that end.
    EXPECT_EQ(std::string(area + sizeof area - n, n), c.want) << c.digits;
  }
  char small[5];  // too small: the most significant digits are dropped
  size_t n = ruv_num_group("1234567", 7, ",", "\3", small, sizeof small);
  EXPECT_EQ(std::string(small + sizeof small - n, n), "4,567");
}

TEST(NumCore, IntegerDigits) {
  char buf[32];
  char *end = buf + sizeof buf;
  // Digits are written backwards from `end` and their count is returned, with no terminator
  // needed.
  EXPECT_EQ(std::string(end - ruv_num_utoa(255, 16, false, end), end), "ff");
  EXPECT_EQ(std::string(end - ruv_num_utoa(255, 16, true, end), end), "FF");
  EXPECT_EQ(std::string(end - ruv_num_utoa(8, 8, false, end), end), "10");
  EXPECT_EQ(std::string(end - ruv_num_utoa(UINT64_MAX, 10, false, end), end), "18446744073709551615");
  // Zero produces no digits at all; a caller that wants "0" must add it.
  EXPECT_EQ(ruv_num_utoa(0, 10, false, end), 0);
}

}  // namespace
