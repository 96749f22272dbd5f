// Trimming, the empty-file check, the random number ranges and the platform's fixed values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "qel_dirs.h"
#include "qel_fileutil_misc.h"
#include "qel_fileutil_testdir.h"
#include "zel_together.h"

namespace {

TEST(FsMisc, TrimRemovesSurroundingWhiteSpace) {
  struct TrimCase {
    const char *in, *want;
  };
  // White space inside the text is kept, and text made of nothing else becomes empty.
  const TrimCase kCases[] = {{"  a b \t\n", "a b"}, {"", ""}, {" \t\r\n\v\f", ""}, {"x", "x"}, {"\tx y", "x y"}};
  for (const auto &c : kCases) {
    // Trimming works in place, so each literal is first copied into a writable buffer.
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
  // One character outside white space and comments makes a file non-empty, wherever it stands. The
  // lines of 3000 and 1500 characters show that a long blank stretch decides nothing until the
  // rest of the line has been read.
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
  // A missing file counts as empty, so 1 does not prove that the file exists.
  EXPECT_EQ(isFileEmpty(at("missing").c_str()), 1);
  EXPECT_EQ(isFileEmpty(nullptr), 1);
}

TEST(FsMisc, RandomNumbersStayInRangeAndReachIt) {
  // A fixed seed makes the draws the same on every run with the same C library.
  srand(12345);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(qel_rand(1), 0);
  for (int n : {4096, 3600, 86400}) {
    // Both start outside the range from the opposite end, so the first draw replaces them.
    int low = n, high = -1;
    for (int i = 0; i < 4000; ++i) {
      const int r = qel_rand(n);
      ASSERT_GE(r, 0) << n;
      ASSERT_LT(r, n) << n;
      low = std::min(low, r);
      high = std::max(high, r);
    }
    // For 86400 some draw must fall below 4320 and another above 82080. Each band holds a
    // twentieth of the range, so 4000 even draws practically cannot miss it.
    EXPECT_LT(low, n / 20) << n;
    EXPECT_GT(high, n - n / 20) << n << ": the whole range is reached, also past 32767";
  }
}

TEST(FsMisc, RandomNumbersComeFromTwoFifteenBitDraws) {
  for (unsigned seed : {1u, 99u, 4242u}) {
    srand(seed);
    // Every qel_rand call takes two values from rand(), whether or not it uses the second. The
    // bare rand() calls skip those unused values, so r1, r3 and r5 are the first draws of three
    // successive calls.
    const int r1 = rand() & 0x7FFF;
    rand();
    const int r3 = rand() & 0x7FFF;
    rand();
    const int r5 = rand() & 0x7FFF, r6 = rand() & 0x7FFF;
    // The same seed replays the same sequence, so the three calls below must stay in this order.
    srand(seed);
    EXPECT_EQ(qel_rand(4096), r1 & 4095) << "a power of two is masked";
    EXPECT_EQ(qel_rand(3600), r3 % 3600) << "otherwise the remainder";
    // With r5 = 2000 and r6 = 125 the sum is 120000 + 5 = 120005, and the remainder by 86400 is
    // 33605.
    EXPECT_EQ(qel_rand(86400), (60 * r5 + r6 % 60) % 86400) << "large ranges take 60 times the first draw";
  }
  // A range of zero gives 0 instead of dividing by zero.
  EXPECT_EQ(qel_rand(0), 0);
}

// Clones of one image start their agents in the same second: each must draw its own numbers,
// also where the kernel's random source is missing and the time mix serves.
TEST(FsMisc, SeedsOfProcessesStartedInOneSecondDiffer) {
  constexpr int kProcesses = 8;
  for (bool noKernelRandom : {false, true}) {
    const auto texts = zeltest::runTogether(
        kProcesses, [] {},
        [] {
          // Each process returns its seed and two draws as one text, such as "17 500 20", which is
          // split at the first blank below.
          const unsigned seed = qelRandSeed();
          srand(seed);
          std::string drawn = std::to_string(seed);
          for (int n : {86400, 3600}) drawn += " " + std::to_string(qel_rand(n));
          return drawn;
        },
        {noKernelRandom, true});
    ASSERT_EQ(texts.size(), static_cast<size_t>(kProcesses)) << noKernelRandom;
    std::set<std::string> seeds, draws;
    for (const std::string &t : texts) {
      seeds.insert(t.substr(0, t.find(' ')));
      draws.insert(t.substr(t.find(' ')));
    }
    // A set drops duplicates, so eight members mean that no two processes agreed.
    EXPECT_EQ(seeds.size(), static_cast<size_t>(kProcesses)) << noKernelRandom;
    EXPECT_EQ(draws.size(), static_cast<size_t>(kProcesses)) << noKernelRandom;
  }
}

TEST(FsMisc, TimeSeedMovesWithEachNanosecondSecondAndProcess) {
  // A fixed time and process number make the outcome repeatable, and 500 added nanoseconds stay
  // within the second.
  const timespec base{1700000000, 123456789};
  const pid_t pid = 4321;
  std::set<unsigned> seeds{qelTimeSeed(base, pid)};
  std::set<int> spreads;
  constexpr int kSteps = 500;
  for (int i = 1; i <= kSteps; ++i) {
    // Each of the three seeds in a step differs from the base in one input only: nanoseconds,
    // seconds or process number.
    seeds.insert(qelTimeSeed({base.tv_sec, base.tv_nsec + i}, pid));
    seeds.insert(qelTimeSeed({base.tv_sec + i, base.tv_nsec}, pid));
    const unsigned seed = qelTimeSeed(base, pid + i);
    seeds.insert(seed);
    srand(seed);
    spreads.insert(qel_rand(86400));
  }
  // 500 steps of three seeds and the base seed make 1501.
  EXPECT_EQ(seeds.size(), 3u * kSteps + 1) << "no two steps share a seed";
  // Processes started at the same instant spread over the day: the 500 draws fall on almost as
  // many seconds as they would from independent seeds.
  EXPECT_GT(spreads.size(), 480u);
}

TEST(FsMisc, FixedPlatformValues) {
  EXPECT_EQ(checkVMType(), 4);
  EXPECT_EQ(checkVMPrereq(), 5);
  char saved[kQelPathSize];
  // baseDir is global and getBaseDir overwrites it, so the whole buffer is saved here and put back
  // after the check.
  std::memcpy(saved, baseDir, sizeof saved);
  std::strcpy(baseDir, "/opt/old");
  EXPECT_EQ(getBaseDir(), 0);
  EXPECT_STREQ(baseDir, "/");
  std::memcpy(baseDir, saved, sizeof saved);
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(getConfDir(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/etc");
  // The 'Z' fill is gone from the last byte too, so the result is terminated up to the given size.
  EXPECT_EQ(buf[15], '\0');
  EXPECT_EQ(defaultTempDir(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/tmp/uvor");
  // Five bytes hold four characters and the terminator, so "/tmp/uvor" is cut to "/tmp" and the
  // call still returns 0.
  EXPECT_EQ(defaultTempDir(buf, 5), 0);
  EXPECT_STREQ(buf, "/tmp");
}

}  // namespace
