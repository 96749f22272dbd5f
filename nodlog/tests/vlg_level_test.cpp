// Level names and numbers.
#include "vlg_level.h"

#include <climits>
#include <gtest/gtest.h>

// Checks how level text turns into a number and that the named levels rise from debug detail
// towards fatal and off.
TEST(VlgLevel, FromString) {
  struct Case {
    const char *text;
    int want;
  };
  // Names match in any case but must fill the whole text, so " WARN" is refused. Numbers tolerate
  // leading blanks and trailing text, as "  -20x" gives -20, and values beyond int are clamped to
  // its limits.
  const Case kCases[] = {
      {"FATAL", 7000},     {"error", 6000},     {"WARN", 5000},     {"WARNING", 5000},
      {"Info", 4000},      {"debug_min", 3000}, {"Minimal", 3000},  {"MIN", 3000},
      {"DEBUG_MID", 2000}, {"mid", 2000},       {"DEBUG_MAX", 1000}, {"Max", 1000},
      {"ALL", 0},          {"Off", 9999},       {"1500", 1500},     {"  -20x", -20},
      {"+7", 7},           {"0", 0},            {"verbose", -9999}, {"", -9999},
      {"  ", -9999},       {"DEBUG", -9999},    {" WARN", -9999},   {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto &c : kCases) EXPECT_EQ(VlgGetLevelFromString(c.text), c.want) << c.text;
  EXPECT_EQ(VlgGetLevelFromString(nullptr), VLG_LEVEL_NONE);
}

TEST(VlgLevel, ScaleValues) {
  EXPECT_EQ(VLG_LEVEL_NONE, -9999);
  EXPECT_LT(VLG_LEVEL_ALL, VLG_LEVEL_DEBUG_MAX);
  EXPECT_LT(VLG_LEVEL_DEBUG_MAX, VLG_LEVEL_DEBUG_MID);
  EXPECT_LT(VLG_LEVEL_DEBUG_MID, VLG_LEVEL_DEBUG_MIN);
  EXPECT_LT(VLG_LEVEL_DEBUG_MIN, VLG_LEVEL_INFO);
  EXPECT_LT(VLG_LEVEL_FATAL, VLG_LEVEL_OFF);
}
