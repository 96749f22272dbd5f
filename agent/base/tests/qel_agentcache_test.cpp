// The agent state cache: the file written fresh, files of the wrong size or with bad values,
// typed accessors and their refusals, and a failed write reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qel_agentcache.h"
#include "zel_tempdir.h"
#include "qel_dirs.h"

namespace {

// Tests the agent's state cache against a real properties file in a temporary directory. Most
// tests first let the cache write a file of defaults, keep its lines in fresh_, then write altered
// copies back and check what the next initAgentCache makes of them. The cache is global state, so
// it has to be closed before another file is loaded.
class QelAgentCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // cacheDir is a global that the cache reads its directory from, so it must be set before
    // initAgentCache, and file_ must name the same place.
    std::snprintf(cacheDir, sizeof cacheDir, "%s", dir_.path().c_str());
    file_ = dir_.file("agent.properties");
  }
  // Tests that close the cache themselves reach this as a second close, so closing twice must be
  // allowed.
  void TearDown() override { closeAgentCache(); }

  // A valid file of all defaults, with the line of one key replaced (or removed when empty).
  std::string fileWith(const std::string &key, const std::string &line) {
    std::string text;
    for (const std::string &l : fresh_) {
      // The "=" is part of the match, so a key that is merely the beginning of a longer one does
      // not match it.
      if (!key.empty() && l.rfind(key + "=", 0) == 0) {
        if (!line.empty()) text += line + "\n";
      } else {
        text += l + "\n";
      }
    }
    return text;
  }
  // Has to run before fileWith, which builds its text from fresh_ and would otherwise return an
  // empty file.
  void makeFresh() {
    ASSERT_EQ(initAgentCache(), 0);
    fresh_ = zeltest::linesOf(zeltest::readFile(file_));
    closeAgentCache();
  }
  static qel_int64 intValue(int id) {
    // The start value differs from the values expected in these tests, so a getter that reports
    // success without storing anything is noticed.
    qel_int64 v = 12345;
    EXPECT_EQ(getAgentCacheIntValue(id, &v), 0) << id;
    return v;
  }
  static std::string charValue(int id) {
    char buf[kAgentCacheValueSize];
    EXPECT_EQ(getAgentCacheCharValue(id, buf, sizeof buf), 0) << id;
    return buf;
  }

  zeltest::TempDir dir_;
  std::string file_;
  std::vector<std::string> fresh_;
};

}  // namespace

TEST_F(QelAgentCache, FreshFileHoldsTheDefaultsInIdOrder) {
  ASSERT_EQ(initAgentCache(), 0);
  std::vector<std::string> lines = zeltest::linesOf(zeltest::readFile(file_));
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "useSnapshotPeriod=0");
  EXPECT_EQ(lines[10], "serviceTimeout=30");
  EXPECT_EQ(lines[46], "agentServerTimeOffset=-1");
  EXPECT_EQ(lines[53], "serverGUID=");
  EXPECT_EQ(lines[55], "zelSubcapacityChecksum=");
  char key[kAgentCacheKeySize];
  EXPECT_EQ(getAgentPropertiesKeyName(145, key), 0);
  EXPECT_STREQ(key, "remoteSwScaneEnabled");
  // 156 is one past the last id.
  EXPECT_EQ(getAgentPropertiesKeyName(156, key), 1);
}

// One entry too many, one too few, a line without "=" and a NUL byte must each lead to the
// complete default file being written again.
TEST_F(QelAgentCache, WrongSizedFilesAreReplacedByDefaults) {
  makeFresh();
  std::string extra = fileWith("", "") + "added=1\n";
  std::string missing = fileWith("pingPeriod", "");
  // A NUL byte inside a line makes the file malformed (never a line joined to the next).
  std::string nul = fileWith("", "");
  nul.insert(nul.find('\n'), 1, '\0');
  for (const std::string &text : {extra, missing, std::string("no equals sign\n"), nul}) {
    zeltest::writeFile(file_, text);
    ASSERT_EQ(initAgentCache(), 0);
    EXPECT_EQ(zeltest::linesOf(zeltest::readFile(file_)), fresh_);
    closeAgentCache();
  }
}

TEST_F(QelAgentCache, DuplicateKeysMissingKeysAndBadValues) {
  makeFresh();
  // serviceTimeout missing and pingPeriod twice, the first time in serviceTimeout's place: still
  // 55 entries, so the file is kept; the missing one takes its default, the first line wins.
  std::string text = fileWith("serviceTimeout", "pingPeriod=7");
  // The search text is 14 characters long and so is its replacement. The changed value shows that
  // the rest of a kept file is still read.
  text = text.replace(text.find("hwScanPeriod=0"), 14, "hwScanPeriod=4");
  zeltest::writeFile(file_, text);
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(intValue(139), 7);
  EXPECT_EQ(intValue(110), 30);
  EXPECT_EQ(intValue(138), 4);
  // Loading must not rewrite a file that it accepts, even with a duplicate in it.
  EXPECT_EQ(zeltest::readFile(file_), text);
  closeAgentCache();

  struct Case {
    const char *line;
    int id;
    qel_int64 want;
  };
  // A value that is not wholly a number falls back to the default, so "3a" gives 30 and not 3,
  // while an empty value counts as 0.
  const Case kCases[] = {{"serviceTimeout=abc", 110, 30}, {"serviceTimeout=3a", 110, 30},
                         {"serviceTimeout=30.5", 110, 30}, {"serviceTimeout=-7", 110, -7},
                         {"serviceTimeout=", 110, 0},      {"agentStatus=+16", 140, 16}};
  for (const Case &c : kCases) {
    std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
    zeltest::writeFile(file_, fileWith(key, c.line));
    ASSERT_EQ(initAgentCache(), 0) << c.line;
    EXPECT_EQ(intValue(c.id), c.want) << c.line;
    closeAgentCache();
  }
  // A checksum is kept only as 32 upper-case hex digits; lower case or 31 digits leaves the value
  // empty.
  const struct {
    const char *line;
    const char *want;
  } kChecksums[] = {{"hwScanChecksum=0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
                    {"hwScanChecksum=0123456789abcdef0123456789abcdef", ""},
                    {"hwScanChecksum=0123456789ABCDEF0123456789ABCDE", ""}};
  for (const auto &c : kChecksums) {
    zeltest::writeFile(file_, fileWith("hwScanChecksum", c.line));
    ASSERT_EQ(initAgentCache(), 0) << c.line;
    EXPECT_EQ(charValue(154), c.want) << c.line;
    closeAgentCache();
  }
}

TEST_F(QelAgentCache, AccessorsStoreRefuseAndRoundTrip) {
  ASSERT_EQ(initAgentCache(), 0);
  qel_int64 v = 99;
  // 100 lies below the first id, 153 holds text and 152 holds a number, so each of these calls
  // must be refused.
  EXPECT_EQ(setAgentCacheIntValue(100, 1), 1);
  EXPECT_EQ(setAgentCacheIntValue(153, 1), 1);
  EXPECT_EQ(getAgentCacheIntValue(153, &v), 1);
  EXPECT_EQ(v, 99);  // left unchanged
  EXPECT_EQ(setAgentCacheCharValue(152, "x"), 1);

  std::string seventy(70, 'g');
  ASSERT_EQ(setAgentCacheCharValue(153, seventy.c_str()), 0);
  // Text is cut to 63 characters on storing, without an error.
  EXPECT_EQ(charValue(153), seventy.substr(0, 63));
  // Five bytes hold four characters and the terminating NUL; a short buffer shortens the text and
  // still reports success.
  char small[5];
  EXPECT_EQ(getAgentCacheCharValue(153, small, sizeof small), 0);
  EXPECT_STREQ(small, "gggg");
  // Line breaks, "#" and a quote at only one end are refused.
  for (const char *bad : {"a\nb", "a\rb", "a#b", "\"open", "close\"", "\""})
    EXPECT_EQ(setAgentCacheCharValue(153, bad), 1) << bad;
  // A 63-byte cut must not leave a lone quote either.
  EXPECT_EQ(setAgentCacheCharValue(153, ("\"" + std::string(70, 'q') + "\"").c_str()), 1);
  // The refused calls must have left the earlier value in place.
  EXPECT_EQ(charValue(153), seventy.substr(0, 63));
  EXPECT_EQ(setAgentCacheCharValue(153, "\"quoted both ends\""), 0);

  ASSERT_EQ(setAgentCacheIntValue(146, -42), 0);
  ASSERT_EQ(setAgentCacheIntValue(152, INT64_MIN), 0);
  ASSERT_EQ(setAgentCacheCharValue(153, seventy.c_str()), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  // Closing and loading again makes the checks below read what was written to the file, not what
  // was still in memory.
  closeAgentCache();
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(intValue(146), -42);
  EXPECT_EQ(intValue(152), INT64_MIN);
  EXPECT_EQ(charValue(153), seventy.substr(0, 63));
}

TEST_F(QelAgentCache, AFailedWriteIsReported) {
  // The directory does not exist, so initAgentCache can neither find a file nor write a fresh one.
  std::snprintf(cacheDir, sizeof cacheDir, "%s/no/such/dir", dir_.path().c_str());
  EXPECT_EQ(initAgentCache(), 1);
  EXPECT_EQ(writeAllToAgentCache(), 1);
}

TEST(QelAgentCacheChecks, SharedValueChecks) {
  struct Case {
    const char *text;
    int ok;
    qel_int64 value;
  };
  const Case kCases[] = {{"", 1, 0}, {"  -7", 1, -7}, {"+8", 1, 8}, {"1e3", 0, 0}, {"12x", 0, 0},
                         {"-", 0, 0}, {" ", 0, 0},    {"007", 1, 7}};
  // v is compared only for accepted text, so the value column of the refused rows has no effect.
  for (const Case &c : kCases) {
    qel_int64 v = -1;
    EXPECT_EQ(checkInt64Type(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(checkInt64Type(nullptr, nullptr), 0);
  EXPECT_EQ(checkInt64ValueRange(5, 1, 10), 1);
  EXPECT_EQ(checkInt64ValueRange(-1, 0, 10), 0);  // -1 is the largest unsigned value
  EXPECT_EQ(isValidChecksum(nullptr), 0);
  EXPECT_EQ(isValidGUID("anything"), 1);
}
