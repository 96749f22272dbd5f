// Typed property text: the read and write forms, C-locale numbers whatever the process locale,
// range-checked integers, and the delimiter tokenizer.
#include "vlg_propmap.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "zel_tempdir.h"
#include "zel_envguard.h"

namespace {

// Every test gets its own map, made in SetUp and freed in TearDown, so a property set by one test
// is not seen by another.
struct MapFixture : ::testing::Test {
  void SetUp() override { map = vlgIntlAllocStringToStringMap(); }
  void TearDown() override { vlgIntlFreeStringToStringMap(map); }
  std::string text(const char *name) {
    char *v = VlgGetMapProp(map, name, nullptr);
    std::string out = v != nullptr ? v : "<none>";
    BryMemoryFree(v);
    return out;
  }
  VlgStringToStringMap map = nullptr;
};

std::vector<std::string> tokens(const char *text, const char *delimiters) {
  std::vector<std::string> out;
  // The iterator is a plain value: Next returns the advanced state, which has to be assigned back
  // or the loop would stay on the first token.
  for (VlgStrTok it = VlgStrTokIterator(text, delimiters); VlgStrTokIterHasNext(it) != 0;
       it = VlgStrTokIterNext(it)) {
    char *t = VlgStrTokIterGet(it);
    out.emplace_back(t);
    BryMemoryFree(t);
  }
  return out;
}

}  // namespace

TEST(PropText, ReadingTable) {
  struct Case { const char *text; int64_t want; uint8_t valid; };
  // Leading blanks and a single sign are accepted and reading stops at the first non-digit, so
  // "12abc" is a valid 12. Text with no digits, or a value one past either end of the 32-bit
  // range, gives 0 with valid cleared instead of the nearest limit.
  const Case kInts[] = {{"12abc", 12, 1}, {"  -5", -5, 1}, {"+7", 7, 1}, {"abc", 0, 0}, {"", 0, 0},
                        {"+-3", 0, 0},     {"2147483647", 2147483647, 1}, {"2147483648", 0, 0},
                        {"-2147483649", 0, 0}};
  for (const auto &c : kInts) {
    // 9 is neither result, so a converter that left the flag unwritten would fail the check below.
    uint8_t valid = 9;
    EXPECT_EQ(vlgPropStrToInt32(c.text, &valid), c.want) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
  uint8_t valid = 9;
  EXPECT_EQ(vlgPropStrToInt64("9223372036854775807", &valid), INT64_MAX);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(vlgPropStrToInt64("9223372036854775808", &valid), 0);
  EXPECT_EQ(valid, 0);
  // Unlike numbers, a boolean must match as a whole: "true " with its trailing blank is invalid.
  // Both "false" and invalid text return 0, so only the flag tells them apart.
  const struct { const char *text; uint8_t want, valid; } kBools[] = {
      {"TRUE", 1, 1}, {"false", 0, 1}, {"yes", 0, 0}, {"true ", 0, 0}, {"1", 0, 0}};
  for (const auto &c : kBools) {
    EXPECT_EQ(vlgPropStrToBool(c.text, &valid), c.want) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
  // Empty text is a valid character of value 0, and longer text yields its first character.
  EXPECT_EQ(vlgPropStrToChar("", &valid), 0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(vlgPropStrToChar("xy", &valid), 'x');
  EXPECT_EQ(vlgPropStrToFloat64(" 0.5x", &valid), 0.5);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(vlgPropStrToFloat32("pi", &valid), 0.0f);
  EXPECT_EQ(valid, 0);
  for (auto f : {vlgPropStrToInt32}) {
    EXPECT_EQ(f(nullptr, &valid), 0);
    EXPECT_EQ(valid, 0);
  }
}

TEST_F(MapFixture, WrittenFormsReadBack) {
  // Not every nonzero value counts as true: 2 is written as "false", 1 as "true".
  VlgSetMapPropBool(map, "b2", 2);
  VlgSetMapPropBool(map, "b1", 1);
  // This is 12884901893, whose low 32 bits are just 5, so a narrowing to int on the way in or out
  // would show up.
  VlgSetMapPropLong(map, "big", 4294967296LL * 3 + 5);
  VlgSetMapPropFloat(map, "f", 0.5f);
  VlgSetMapPropDouble(map, "d", -1.0 / 3);
  VlgSetMapPropChar(map, "c", 'q');
  VlgSetMapPropInt(map, "i", -42);
  EXPECT_EQ(text("b2"), "false");
  EXPECT_EQ(text("b1"), "true");
  EXPECT_EQ(text("big"), "12884901893");
  EXPECT_EQ(text("f"), "0.500000");
  // Six decimals are written, so -1/3 loses precision in the map; the test compares text for that
  // reason.
  EXPECT_EQ(text("d"), "-0.333333");
  EXPECT_EQ(text("c"), "q");
  EXPECT_EQ(text("i"), "-42");
  uint8_t valid = 0;
  EXPECT_EQ(VlgGetMapPropLong(map, "big", &valid), 12884901893LL);
  EXPECT_EQ(valid, 1);
  // The text carries no type. The getter decides, so the entry just read as a long is rejected
  // here.
  EXPECT_EQ(VlgGetMapPropInt(map, "big", &valid), 0) << "out of int range";
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(VlgGetMapPropBool(map, "b1", &valid), 1);
  EXPECT_EQ(VlgGetMapPropDouble(map, "missing", &valid), 0.0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(VlgGetMapPropInt(nullptr, "i", &valid), 0);
  // Starts at 1 so that the lookup on a null map has to clear it.
  uint8_t found = 1;
  EXPECT_EQ(VlgGetMapProp(nullptr, "i", &found), nullptr);
  EXPECT_EQ(found, 0);
}

// Under a locale whose decimal point is a comma, numbers are still written and read with a
// point. The locale is compiled into a temporary directory, since the machine may have none.
TEST_F(MapFixture, NumbersIgnoreTheProcessLocale) {
  zeltest::TempDir dir;
  std::string target = dir.path() + "/de_DE.UTF-8";
  std::string cmd = "localedef -i de_DE -f UTF-8 " + target + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE";
  zeltest::EnvGuard env;
  // setlocale looks in LOCPATH for compiled locales, so the variable must be set before the call.
  env.set("LOCPATH", dir.path());
  const char *set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (set == nullptr) GTEST_SKIP() << "de_DE cannot be set";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  // Without a comma in effect the checks below would pass while proving nothing.
  EXPECT_STREQ(probe, "0,5") << "the locale is in effect";
  uint8_t valid = 0;
  // A conversion that followed the locale would stop at the point and return 0.
  EXPECT_EQ(vlgPropStrToFloat64("0.5", &valid), 0.5);
  EXPECT_EQ(vlgPropStrToFloat32("0.25", &valid), 0.25f);
  VlgSetMapPropDouble(map, "d", 1.5);
  EXPECT_EQ(text("d"), "1.500000");
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_ALL, "C");
}

TEST(StrTok, TokensTable) {
  EXPECT_TRUE(tokens("   ", " \t").empty());
  EXPECT_EQ(tokens("a  b", " \t"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tokens("\tone two\n", " \t\n"), (std::vector<std::string>{"one", "two"}));
  // With null or empty delimiters each character becomes a token of its own.
  EXPECT_EQ(tokens("ab", nullptr), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tokens("ab", ""), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(tokens(nullptr, " ").empty());
  EXPECT_TRUE(tokens("", " ").empty());
  // After "x" only a delimiter is left, so a single step reaches the end. A further step must keep
  // the position, and Get then returns null.
  VlgStrTok end = VlgStrTokIterator("x ", " ");
  end = VlgStrTokIterNext(end);
  VlgStrTok again = VlgStrTokIterNext(end);
  EXPECT_EQ(again.position, end.position) << "unchanged at the end";
  EXPECT_EQ(VlgStrTokIterGet(end), nullptr);
}
