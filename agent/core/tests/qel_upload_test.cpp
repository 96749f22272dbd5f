// Upload of scan results: the server time in the names, one request per result with the
// capacity file beside the hardware result, the server's answers deciding delete, keep or stop,
// the command's order of types, the upload copy and the clone clean-up.
#include <gtest/gtest.h>

#include "qel_abstime.h"
#include "qel_upload.h"
#include "scan_test_env.h"

namespace coretest {
namespace {

class Upload : public ScanTest {
 protected:
  void put(const std::string &name, const std::string &content = "data") { zeltest::writeFile(upload(name), content); }
  // The name an agent-time name gets on its way out.
  static std::string serverName(const std::string &head, qel_int64 agentSeconds, const std::string &ext) {
    return head + std::to_string(agentSeconds) + "-" + std::to_string(serverTimeFromAgentTime(agentSeconds * 1000) / 1000) +
           ext;
  }
  std::vector<std::string> sentNames() const {
    std::vector<std::string> names;
    for (const auto &c : serviceCalls)
      for (const auto &n : c.fileNames) names.push_back(n);
    return names;
  }
};

TEST_F(Upload, HardwareResultAndCapacityFileGoInOneRequestAndAreDeleted) {
  put("zel_hw_100-.gz", "gz bytes");
  put("zel_subcapacity_100-.cfg", "<cap/>");
  put("zel_subcapacity_200-.cfg", "<other/>");  // another scan's file stays
  put("zel_subcapacity_10-170.cfg", "<x/>");     // and one whose suffix only begins with the scan's
  put("zel_hw_10-17.gz", "older");
  serviceAnswers = {1};  // the older scan is kept
  EXPECT_EQ(uploadData(0, uploadDir, 1), 1);
  ASSERT_EQ(serviceCalls.size(), 1u);
  EXPECT_EQ(serviceCalls[0].fileNames, std::vector<std::string>{"zel_hw_10-17.gz"});
  fs::remove(upload("zel_hw_10-17.gz"));
  serviceCalls.clear();
  serviceAnswers = {0};
  EXPECT_EQ(uploadData(0, uploadDir, 0), 0);
  ASSERT_EQ(serviceCalls.size(), 1u);
  const ServiceCall &c = serviceCalls[0];
  EXPECT_EQ(c.serviceId, 25);
  EXPECT_EQ(c.fileNames, (std::vector<std::string>{serverName("zel_hw_", 100, ".gz"),
                                                    serverName("zel_subcapacity_", 100, ".cfg")}));
  EXPECT_EQ(c.contentTypes, (std::vector<std::string>{"application/octet-stream", "text/xml"}));
  EXPECT_EQ(c.partNames, (std::vector<std::string>{"HW Scan", "HW Scan"}));
  EXPECT_EQ(c.bytes, (std::vector<std::string>{"gz bytes", "<cap/>"}));
  EXPECT_EQ(uploads(), (std::vector<std::string>{"zel_subcapacity_10-170.cfg", serverName("zel_subcapacity_", 200, ".cfg")}));
}

TEST_F(Upload, CommandSendsTypeByTypeAndAnEmptyDirectoryIsDone) {
  EXPECT_EQ(qelAgentUploadDataCommand(nullptr, nullptr), 1);
  EXPECT_TRUE(serviceCalls.empty());
  for (const char *n : {"zel_dep_5-.gz", "zel_use_4-.gz", "zel_remote_sw_3-.gz", "zel_local_sw_2-.gz", "zel_hw_9-.gz",
                        "zel_hw_1-.gz", "zel_fullhw_7-.gz"})
    put(n);
  EXPECT_EQ(qelAgentUploadDataCommand(nullptr, nullptr), 1);
  EXPECT_EQ(sentNames(), (std::vector<std::string>{
                             serverName("zel_fullhw_", 7, ".gz"), serverName("zel_hw_", 1, ".gz"),
                             serverName("zel_hw_", 9, ".gz"), serverName("zel_local_sw_", 2, ".gz"),
                             serverName("zel_remote_sw_", 3, ".gz"), serverName("zel_use_", 4, ".gz"),
                             serverName("zel_dep_", 5, ".gz")}));
  EXPECT_TRUE(uploads().empty());
}

TEST_F(Upload, AnswersDeleteKeepOrStop) {
  struct Case {
    int answer;
    bool deleted, stops;
  };
  // 3: the request was cut (also by a file that shrank while it was sent): kept for the next upload.
  const Case cases[] = {{0, true, false},  {83, true, false}, {84, true, false},
                        {85, false, false}, {1, false, true},  {3, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    for (const auto &f : uploads()) fs::remove(upload(f));
    put("zel_local_sw_1-2.gz");
    put("zel_local_sw_3-4.gz");
    serviceCalls.clear();
    serviceAnswers = {c.answer, c.answer};
    EXPECT_EQ(uploadData(2, uploadDir, 0), c.stops ? c.answer : 0);
    EXPECT_EQ(serviceCalls.size(), c.stops ? 1u : 2u);
    EXPECT_EQ(uploads().size(), c.deleted ? 0u : 2u);
  }
  // A failed full-hardware upload lets the rest go; a failed hardware upload stops the command.
  for (const auto &f : uploads()) fs::remove(upload(f));
  put("zel_fullhw_1-.gz");
  put("zel_hw_2-.gz");
  put("zel_local_sw_3-.gz");
  serviceCalls.clear();
  serviceAnswers = {1, 0, 0};
  EXPECT_EQ(qelAgentUploadDataCommand(nullptr, nullptr), 1);
  EXPECT_EQ(uploads(), std::vector<std::string>{serverName("zel_fullhw_", 1, ".gz")});
  put("zel_local_sw_4-5.gz");
  serviceCalls.clear();
  serviceAnswers = {0, 1};
  EXPECT_EQ(qelAgentUploadDataCommand(nullptr, nullptr), 0);
  EXPECT_EQ(sentNames(), (std::vector<std::string>{serverName("zel_fullhw_", 1, ".gz"), "zel_local_sw_4-5.gz"}));
}

TEST_F(Upload, PrepareCopiesFlatAndCleanUpRemovesBothDirectories) {
  put("zel_hw_1-.gz", "a");
  put("sub/deeper/note.txt", "b");
  put("temp/old.txt", "stale");
  EXPECT_EQ(qelAgentPrepareUpload(), 1);
  EXPECT_EQ(zeltest::readFile(upload("temp/zel_hw_1-.gz")), "a");
  EXPECT_EQ(zeltest::readFile(upload("temp/note.txt")), "b");
  EXPECT_FALSE(fs::exists(upload("temp/old.txt")));
  EXPECT_EQ(zeltest::readFile(upload("sub/deeper/note.txt")), "b");  // sources stay

  char path[] = "/a/b//\\/";
  stripOsSepChar(path);
  EXPECT_STREQ(path, "/a/b");

  closeCmdsCache();  // the cache directory goes
  closeAgentCache();
  EXPECT_EQ(deleteCacheUploadFiles(), 0);
  EXPECT_FALSE(fs::exists(cacheDir));
  EXPECT_FALSE(fs::exists(uploadDir));
  EXPECT_EQ(deleteCacheUploadFiles(), 0);  // already gone
  fs::create_directories(cacheDir);
  ASSERT_EQ(initAgentCache(), 0);
  ASSERT_EQ(initCmdsCache(), 0);
}

TEST_F(Upload, ScheduledUploadTakesTheStoredPeriod) {
  newQueue();
  ASSERT_EQ(scheduleDataUpload(5), 0);
  const QueuedCommand &r = rec(getCommandID(qelAgentUploadDataCommand));
  qel_int64 period = 0;
  ASSERT_EQ(getCmdsCacheCommandIntValue(214, 5, &period), 0);
  EXPECT_EQ(r.Start, kT + 5);
  EXPECT_EQ(r.End, 0);
  EXPECT_EQ(r.Period, period);
}

}  // namespace
}  // namespace coretest
