// The library identifies itself with a fixed version text.
#include <gtest/gtest.h>
#include <cstring>

extern const char ruv_version[16];

TEST(RuvVersion, Text) { EXPECT_STREQ(ruv_version, "RUV Version 2.3"); }
