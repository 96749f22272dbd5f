// Trimming, the empty-file check, the random number ranges and the platform's fixed values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "qel_dirs.h"
#include "qel_fileutil_misc.h"
#include "qel_fileutil_testdir.h"

namespace {

TEST(FsMisc, TrimRemovesSurroundingWhiteSpace) {
  struct TrimCase {
    const char *in, *want;
  };
  const TrimCase kCases[] = {{"  a b \t\n", "a b"}, {"", ""}, {" \t\r\n\v\f", ""}, {"x", "x"}, {"\tx y", "x y"}};
  for (const auto &c : kCases) {
    char buf[32];
    std::strcpy(buf, c.in);
    qel_trim(buf);
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  qel_trim(nullptr);
}

using EmptyFile = qel_test::TempDir;

TEST_F(EmptyFile, OnlyCommentsAndBlankLinesCountAsEmpty) {
  struct EmptyCase {
    std::string content;
    int want;
  };
  const EmptyCase kCases[] = {
      {"", 1},
      {"# comment\n\n   \n\t# another\r\n", 1},
      {"key = value # trailing comment\n", 0},
      {"\n\n#x\n  y", 0},
      {std::string(3000, ' ') + "# long blank line\n" + std::string(1500, '\t'), 1},
      {std::string(3000, ' ') + "z", 0},
      {"\xE3\x80\x80\n", 1},  // an ideographic space is white space too
  };
  for (const auto &c : kCases) {
    put("f", c.content);
    EXPECT_EQ(isFileEmpty(at("f").c_str()), c.want) << c.content.substr(0, 40);
  }
  EXPECT_EQ(isFileEmpty(at("missing").c_str()), 1);
  EXPECT_EQ(isFileEmpty(nullptr), 1);
}

TEST(FsMisc, RandomNumbersStayInRangeAndReachIt) {
  srand(12345);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(qel_rand(1), 0);
  for (int n : {4096, 3600, 86400}) {
    int low = n, high = -1;
    for (int i = 0; i < 4000; ++i) {
      const int r = qel_rand(n);
      ASSERT_GE(r, 0) << n;
      ASSERT_LT(r, n) << n;
      low = std::min(low, r);
      high = std::max(high, r);
    }
    EXPECT_LT(low, n / 20) << n;
    EXPECT_GT(high, n - n / 20) << n << ": the whole range is reached, also past 32767";
  }
}

TEST(FsMisc, RandomNumbersComeFromTwoFifteenBitDraws) {
  for (unsigned seed : {1u, 99u, 4242u}) {
    srand(seed);
    const int r1 = rand() & 0x7FFF;
    rand();
    const int r3 = rand() & 0x7FFF;
    rand();
    const int r5 = rand() & 0x7FFF, r6 = rand() & 0x7FFF;
    srand(seed);
    EXPECT_EQ(qel_rand(4096), r1 & 4095) << "a power of two is masked";
    EXPECT_EQ(qel_rand(3600), r3 % 3600) << "otherwise the remainder";
    EXPECT_EQ(qel_rand(86400), (60 * r5 + r6 % 60) % 86400) << "large ranges take 60 times the first draw";
  }
  EXPECT_EQ(qel_rand(0), 0);
}

TEST(FsMisc, FixedPlatformValues) {
  EXPECT_EQ(checkVMType(), 4);
  EXPECT_EQ(checkVMPrereq(), 5);
  char saved[kQelPathSize];
  std::memcpy(saved, baseDir, sizeof saved);
  std::strcpy(baseDir, "/opt/old");
  EXPECT_EQ(getBaseDir(), 0);
  EXPECT_STREQ(baseDir, "/");
  std::memcpy(baseDir, saved, sizeof saved);
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(getConfDir(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/etc");
  EXPECT_EQ(buf[15], '\0');
  EXPECT_EQ(defaultTempDir(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/tmp/uvor");
  EXPECT_EQ(defaultTempDir(buf, 5), 0);
  EXPECT_STREQ(buf, "/tmp");
}

}  // namespace
