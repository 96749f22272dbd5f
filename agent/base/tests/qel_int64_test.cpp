// Decimal text of 64-bit numbers: the parser's accepted shapes, wrap-around and the wrappers'
// "not a number" signal.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "qel_int64.h"

namespace {

// Checks the conversion between 64-bit integers and decimal text in both directions. Two kinds of
// table drive the parsing tests: one pairs a text with the number expected, the other adds the
// return code of the wrappers that store through a pointer. The formatting tests write into a
// buffer and feed the text back to the parser, so both directions must agree even at INT64_MIN and
// INT64_MAX.
struct ParseCase {
  const char *text;
  qel_int64 want;
};

// Rejected text gives 0, the same as a real zero, so callers that must tell them apart need the
// wrappers tested below.
const ParseCase kParseCases[] = {
    {"-42", -42},
    {" \t\n-42\r\v\f ", -42},
    {"+7", 7},
    {"007", 7},
    {"0", 0},
    {"9223372036854775807", INT64_MAX},
    {"-9223372036854775808", INT64_MIN},
    {"9223372036854775808", INT64_MIN},   // 2^63 wraps to the most negative value
    {"18446744073709551615", -1},         // 2^64 - 1
    {"18446744073709551616", 0},          // 2^64 wraps to 0
    {"42x", 0},
    {"4 2", 0},
    {"- 5", 0},
    {"-", 0},
    {"+", 0},
    {"", 0},
    {"   ", 0},
    {"--5", 0},
    {"+-5", 0},
    {"1.5", 0},
    {"0x10", 0},
    {"\xa0" "5", 0},  // bytes from 0x80 up are not blanks
    {"5\xa0", 0},
};

TEST(QelInt64, ParseTable) {
  for (const auto &c : kParseCases) EXPECT_EQ(aToQelInt64(c.text), c.want) << '"' << c.text << '"';
}

struct WrapperCase {
  const char *text;
  int result;
  long long value;
};

TEST(QelInt64, StringToQelInt64TellsZeroFromBadText) {
  // Zero counts as a number only in the plain forms "0" and "00"; " 0", "+0" and "-0" give -1.
  const WrapperCase cases[] = {{"0", 1, 0}, {"00", 1, 0}, {"a", -1, 0},  {" 0", -1, 0},
                               {"+0", -1, 0}, {"-0", -1, 0}, {"-12", 1, -12}, {"12x", -1, 0}};
  for (const auto &c : cases) {
    // Starting at 99 shows that 0 is stored even when the result is -1.
    qel_int64 v = 99;
    EXPECT_EQ(stringToQelInt64(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(QelInt64, StringToIntStopsAtFirstNonDigit) {
  const WrapperCase cases[] = {{"12abc", 1, 12}, {"0abc", 1, 0}, {"abc", -1, 0}, {" -3", 1, -3}, {"", -1, 0}};
  for (const auto &c : cases) {
    int v = 99;
    EXPECT_EQ(stringToInt(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(QelInt64, FormatTable) {
  struct Case {
    qel_int64 value;
    const char *want;
  };
  const Case cases[] = {{0, "0"}, {-1, "-1"}, {7, "7"}, {INT64_MAX, "9223372036854775807"},
                        {INT64_MIN, "-9223372036854775808"}};
  for (const auto &c : cases) {
    char out[kQelInt64TextSize];
    qelInt64toA(out, c.value);
    EXPECT_STREQ(out, c.want);
    // Wipes the first text, so the next check cannot pass on what qelInt64toA left behind.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(qelInt64ToString(out, c.value), 1);
    EXPECT_STREQ(out, c.want);
    EXPECT_EQ(aToQelInt64(out), c.value) << "round trip of " << c.want;
  }
}

TEST(QelInt64, UnsignedFormatAndIntText) {
  char out[kQelInt64TextSize];
  qelUInt64toA(out, UINT64_MAX);
  EXPECT_STREQ(out, "18446744073709551615");
  EXPECT_EQ(qelUInt64ToString(out, 0), 1);
  EXPECT_STREQ(out, "0");
  // INT_MIN takes 11 characters plus the terminating null, exactly 12 bytes.
  char small[12];
  EXPECT_EQ(intToString(small, INT_MIN), 1);
  EXPECT_STREQ(small, "-2147483648");
}

TEST(QelInt64, NormalizeClearsOnlyTheTopBit) {
  uint64_t all = UINT64_MAX;
  normalizeUInt64(&all);
  EXPECT_EQ(all, uint64_t{INT64_MAX});
  uint64_t below = 0x7123456789abcdefULL;
  normalizeUInt64(&below);
  EXPECT_EQ(below, 0x7123456789abcdefULL);
}

}  // namespace
