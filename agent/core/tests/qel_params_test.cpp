// Validated parameter reads: the boolean prefixes, the integer texts refused (trailing text,
// digits beyond 64 bits, a negative value where only non-negative ones are taken), and absent
// or null arguments.
#include <gtest/gtest.h>

#include <string>

#include "param_list.h"
#include "qel_params.h"

namespace {

using coretest::listOf;

TEST(Params, BooleansCompareOnlyTheirLeadingWord) {
  struct Case {
    const char *value;
    int ok, want;
  };
  // Only the first letters decide: "nope" passes as "no" and "yesterday" as "yes", while "ye" is
  // too short, "NO" differs in case and " yes" starts with a blank.
  const Case cases[] = {{"no", 1, 0}, {"nope", 1, 0}, {"yes", 1, 1}, {"yesterday", 1, 1},
                        {"ye", 0, 0}, {"NO", 0, 0},   {"", 0, 0},    {" yes", 0, 0}};
  for (const Case &c : cases) {
    auto l = listOf({{"flag", c.value}});
    // -7 is neither 0 nor 1, so a refused text is shown to leave the caller's variable untouched
    // as well as to return 0.
    int out = -7;
    EXPECT_EQ(getAndValidateBooleanProperty(l.get(), "flag", &out), c.ok) << c.value;
    EXPECT_EQ(out, c.ok ? c.want : -7) << c.value;
  }
  auto l = listOf({{"flag", "yes"}});
  int out = 0;
  EXPECT_EQ(getAndValidateBooleanProperty(l.get(), "other", &out), 0);
  EXPECT_EQ(getAndValidateBooleanProperty(l.get(), nullptr, &out), 0);
  EXPECT_EQ(getAndValidateBooleanProperty(l.get(), "flag", nullptr), 0);
}

TEST(Params, IntegersAreWholeSigned64BitTexts) {
  struct Case {
    const char *value;
    int ok, okPositive;
    qel_int64 want;
  };
  // 0 passes both readers, so the positive one refuses only values below zero. One past INT64_MAX
  // is refused, neither wrapped nor cut to the limit; blanks around the number and a leading "+"
  // are accepted.
  const Case cases[] = {
      {"0", 1, 1, 0},
      {"42", 1, 1, 42},
      {" 17 ", 1, 1, 17},
      {"+5", 1, 1, 5},
      {"-1", 1, 0, -1},
      {"9223372036854775807", 1, 1, INT64_MAX},
      {"-9223372036854775808", 1, 0, INT64_MIN},
      {"9223372036854775808", 0, 0, 0},
      {"123456789012345678901", 0, 0, 0},  // 21 digits
      {"12x", 0, 0, 0},
      {"x1", 0, 0, 0},
      {"", 0, 0, 0},
      {"-", 0, 0, 0},
      {"1 2", 0, 0, 0},
  };
  for (const Case &c : cases) {
    auto l = listOf({{"n", c.value}});
    // Each reader gets its own variable, because the two can disagree: "-1" leaves out at -1 and
    // pos still at -99.
    qel_int64 out = -99, pos = -99;
    EXPECT_EQ(getAndValidateIntProperty(l.get(), "n", &out), c.ok) << c.value;
    EXPECT_EQ(out, c.ok ? c.want : -99) << c.value;
    EXPECT_EQ(getAndValidatePositiveIntProperty(l.get(), "n", &pos), c.okPositive) << c.value;
    EXPECT_EQ(pos, c.okPositive ? c.want : -99) << c.value;
  }
  auto l = listOf({{"n", "1"}});
  qel_int64 out = 0;
  EXPECT_EQ(getAndValidateIntProperty(l.get(), "missing", &out), 0);
  // Both readers share out here, since only their return values are checked.
  EXPECT_EQ(getAndValidatePositiveIntProperty(l.get(), "missing", &out), 0);
  EXPECT_EQ(getAndValidateIntProperty(l.get(), nullptr, &out), 0);
  EXPECT_EQ(getAndValidatePositiveIntProperty(l.get(), "n", nullptr), 0);
}

}  // namespace
