// The scheduler cache: the fresh file, files of the wrong size, bad values, accessor refusals,
// and creating and removing both caches together.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qel_agentcache.h"
#include "zel_tempdir.h"
#include "qel_cmdscache.h"
#include "qel_dirs.h"

namespace {

// Checks the scheduler cache both through its calls and through the text of cmds.properties, the
// file behind it. The calls take no handle and find their directory in the global cacheDir, so the
// fixture points that at a fresh directory before a test opens anything. A typical test opens the
// cache, sets or reads values by number, closes it, then compares or damages the file and opens it
// again. The fixture closes the scheduler cache after each test; the agent cache is left to the
// tests that open it.
class QelCmdsCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::snprintf(cacheDir, sizeof cacheDir, "%s", dir_.path().c_str());
    file_ = dir_.file("cmds.properties");
  }
  void TearDown() override { closeCmdsCache(); }
  // Reads the text before closing, which proves that opening alone creates the file. The file
  // stays on disk, so a caller can damage it and open it again. TearDown then closes a second
  // time, which must be harmless.
  std::string fresh() {
    EXPECT_EQ(initCmdsCache(), 0);
    std::string text = zeltest::readFile(file_);
    closeCmdsCache();
    return text;
  }

  zeltest::TempDir dir_;
  std::string file_;
};

}  // namespace

TEST_F(QelCmdsCache, FreshFileLayout) {
  std::vector<std::string> lines = zeltest::linesOf(fresh());
  // One empty line, 6 general values and 14 commands (207 to 220) of 10 fields each: 1 + 6 + 140 =
  // 147. A command's block starts at 7 + (id - 207) * 10, so 220 starts at 137.
  ASSERT_EQ(lines.size(), 147u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "commandQueueCacheStatStatus=-1");
  for (int i = 2; i <= 6; i++) EXPECT_EQ(lines[i].substr(lines[i].find('=')), "=0") << lines[i];
  EXPECT_EQ(lines[6], "commandQueueCacheStatLastUpdate=0");
  EXPECT_EQ(lines[7], "CheckConnectionStatus.ID=207");
  EXPECT_EQ(lines[8], "CheckConnectionStatus.Active=0");
  EXPECT_EQ(lines[137], "DependencyReport.ID=220");
  EXPECT_EQ(lines[146], "DependencyReport.HistLastExec=0");
  for (int i = 7; i < 147; i++) {
    if ((i - 7) % 10 == 0) continue;
    EXPECT_EQ(lines[i].substr(lines[i].find('=')), "=0") << lines[i];
  }
}

TEST_F(QelCmdsCache, WrongFilesAreReplacedAndBadValuesTakeDefaults) {
  std::string text = fresh();
  std::string upload = "UploadData.Period=0\n";
  size_t at = text.find(upload);
  ASSERT_NE(at, std::string::npos);
  // One line too few, one well-formed line too many, and one extra line without an equals sign.
  // Each makes the whole file invalid, so opening must restore exactly the fresh text.
  const std::string kBroken[] = {text.substr(0, at) + text.substr(at + upload.size()), text + "extra=1\n",
                                 text + "no equals sign\n"};
  for (const std::string &broken : kBroken) {
    zeltest::writeFile(file_, broken);
    ASSERT_EQ(initCmdsCache(), 0);
    EXPECT_EQ(zeltest::readFile(file_), text);
    closeCmdsCache();
  }
  struct Case {
    const char *value;
    qel_int64 want;
  };
  // The whole text must be a number: 1e3 and 12x are not cut down to 1 and 12 but become 0. A
  // negative number passes.
  const Case kCases[] = {{"1e3", 0}, {"12x", 0}, {"-5", -5}, {"86400", 86400}};
  for (const Case &c : kCases) {
    std::string changed = text;
    changed.replace(at, upload.size(), std::string("UploadData.Period=") + c.value + "\n");
    zeltest::writeFile(file_, changed);
    ASSERT_EQ(initCmdsCache(), 0) << c.value;
    qel_int64 v = 77;
    EXPECT_EQ(getCmdsCacheCommandIntValue(214, CMDS_FIELD_PERIOD, &v), 0);
    EXPECT_EQ(v, c.want) << c.value;
    closeCmdsCache();
  }
  std::string badId = text;
  // The new text has the same 13 characters in length and the line count stays right, so this
  // tests the field alone and not the file check.
  badId.replace(badId.find("PlugIn.ID=208"), 13, "PlugIn.ID=x08");
  zeltest::writeFile(file_, badId);
  ASSERT_EQ(initCmdsCache(), 0);
  qel_int64 id = 1;
  EXPECT_EQ(getCmdsCacheCommandIntValue(208, CMDS_FIELD_ID, &id), 0);
  EXPECT_EQ(id, 0);  // an invalid ID field becomes 0
}

TEST_F(QelCmdsCache, AccessorsAndTheirRefusals) {
  ASSERT_EQ(initCmdsCache(), 0);
  qel_int64 v = 5;
  EXPECT_EQ(getCmdsCacheCommandIntValue(221, 1, &v), 1);
  EXPECT_EQ(setCmdsCacheCommandIntValue(207, 11, 1), 1);
  // 207 is the first command number, so the general accessors refuse it, just as the command key
  // lookup below refuses 206.
  EXPECT_EQ(setCmdsCacheGeneralIntValue(207, 1), 1);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(setCmdsCacheCommandIntValue(211, CMDS_FIELD_START, 1000), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(201, 1), 0);
  // The bulk read stops at the first bad field. Field 3 is the start time set above and is
  // delivered, 0 is refused, and 5 is never reached although it is valid, so its slot keeps -9.
  const int fields[] = {3, 0, 5};
  qel_int64 values[3] = {-9, -9, -9};
  EXPECT_EQ(getCmdsCacheCommandIntValues(211, fields, 3, values), 1);
  EXPECT_EQ(values[0], 1000);
  EXPECT_EQ(values[1], -9);
  EXPECT_EQ(values[2], -9);

  char key[kCmdsKeySize];
  EXPECT_EQ(getCmdsCommandPropertiesKeyName(220, 10, key), 0);
  EXPECT_STREQ(key, "DependencyReport.HistLastExec");
  EXPECT_EQ(getCmdsCommandPropertiesKeyName(206, 1, key), 1);
  EXPECT_EQ(getCmdsGeneralPropertiesKeyName(204, key), 0);
  EXPECT_STREQ(key, "commandQueueCacheStatConnP");

  ASSERT_EQ(writeAllToCmdsCache(), 0);
  closeCmdsCache();
  ASSERT_EQ(initCmdsCache(), 0);
  EXPECT_EQ(getCmdsCacheGeneralIntValue(201, &v), 0);
  EXPECT_EQ(v, 1);
}

TEST_F(QelCmdsCache, CreateAndDeleteBothCaches) {
  ASSERT_EQ(createCache(), 0);
  ASSERT_EQ(setAgentCacheIntValue(140, 0x4008), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(202, 3), 0);
  EXPECT_EQ(deleteCache(), 0);
  // 0x4008 is 16392 in decimal. The leading newline in the search text makes it match a whole
  // line; the file's empty first line allows that even for the first key.
  EXPECT_NE(zeltest::readFile(dir_.file("agent.properties")).find("\nagentStatus=16392\n"), std::string::npos);
  EXPECT_NE(zeltest::readFile(file_).find("\ncommandQueueCacheStatOn=3\n"), std::string::npos);

  std::snprintf(cacheDir, sizeof cacheDir, "%s/missing", dir_.path().c_str());
  EXPECT_EQ(createCache(), 1);
  // TearDown does not close the agent cache, so it is closed here, whatever the failed createCache
  // left open.
  closeAgentCache();
}

TEST_F(QelCmdsCache, ReadOnlyLoadNeverWrites) {
  ASSERT_EQ(createCache(), 0);
  ASSERT_EQ(setAgentCacheIntValue(140, 7), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(202, 3), 0);
  ASSERT_EQ(deleteCache(), 0);
  const std::string agentFile = dir_.file("agent.properties");
  // Taken after deleteCache, so both texts already hold the values set above and serve as the
  // reference for every case.
  const std::string saved = zeltest::readFile(file_), agentSaved = zeltest::readFile(agentFile);
  struct Case { const char *name; std::string cmds; qel_int64 on; };
  const Case kCases[] = {
      {"valid", saved, 3},
      {"corrupt: the defaults stay in memory", "garbage\n", 0},
      {"missing: nothing is created", "", 0},
  };
  for (const Case &c : kCases) {
    if (c.cmds.empty())
      std::remove(file_.c_str());
    else
      zeltest::writeFile(file_, c.cmds);
    ASSERT_EQ(createCacheReadOnly(), 0) << c.name;
    qel_int64 on = -1, status = 0, agent = 0, id = 0;
    EXPECT_EQ(getCmdsCacheGeneralIntValue(202, &on), 0) << c.name;
    EXPECT_EQ(on, c.on) << c.name;
    EXPECT_EQ(getCmdsCacheCommandIntValue(207, CMDS_FIELD_ID, &id), 0) << c.name;
    EXPECT_EQ(id, 207) << c.name;
    EXPECT_EQ(getCmdsCacheGeneralIntValue(201, &status), 0) << c.name;
    EXPECT_EQ(getAgentCacheIntValue(140, &agent), 0) << c.name;
    EXPECT_EQ(agent, 7) << c.name;
    // Both caches are closed before the files are compared, so a write made on closing would be
    // noticed too.
    closeAgentCache();
    closeCmdsCache();
    EXPECT_EQ(zeltest::readFile(file_), c.cmds) << c.name;
    EXPECT_EQ(zeltest::readFile(agentFile), agentSaved) << c.name;
  }
}
