// Server parameters over the real queue and caches in a temporary directory with a fixed clock:
// a valid set applying every group, each required value missing or bad in turn (the groups
// before it applied, the later ones untouched), the lower bounds, the calendars, the version
// check's cache reset, the one-time scans; and command 3 and the local read against real peers
// and files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "comm_test_env.h"
#include "qel_catalog.h"
#include "qel_commands.h"
#include "qel_scanfiles.h"
#include "qel_server_params.h"
#include "param_list.h"
#include "scan_test_env.h"

namespace coretest {
namespace {

using Params = std::map<std::string, std::string>;

// Stands in for the download service: it answers 16 and writes no file, so a configuration
// download attempted during a pass never reaches a server.
int nothingToDownload(int, void *, void *, int) { return 16; }

class ServerParameters : public ScanTest {
 protected:
  // The cached catalog version 3/4 equals the one in valid(), so the version check lets the pass
  // go on. A swScanPerformed of 1 keeps the first software scan from moving command 4.
  // full_hw_scan_scheduled is a global that outlives a test; left at 1 it would suppress the scan
  // ValidSetAppliesEveryGroup expects.
  void SetUp() override {
    ScanTest::SetUp();
    newQueue();
    downloadService = nothingToDownload;
    full_hw_scan_scheduled = 0;
    setAgentCacheIntValue(getCatalogMajorVersionCacheID("Solaris"), 3);
    setAgentCacheIntValue(getCatalogMinorVersionCacheID("Solaris"), 4);
    setAgentCacheIntValue(AGENT_CACHE_swScanPerformed, 1);
  }
  void TearDown() override {
    downloadService = saved_;
    full_hw_scan_scheduled = 0;
    ScanTest::TearDown();
  }
  // The server time (ms) that becomes t after the time-zone correction.
  static std::string serverMs(AgentTime t) {
    // Correcting zero yields the bare time-zone offset. Taking it off first makes the correction
    // inside the pass land exactly on t: with an offset of 3600 s, t = 10000 is sent as "6400000"
    // and comes back as 10000, whatever zone the test machine uses.
    AgentTime zero = 0;
    correctWithTimeZone(&zero);
    return std::to_string((t - zero) * 1000);
  }
  // Returned by value, so each test can erase or change entries in its own copy. The values differ
  // from what the tests seed, so an applied group can be told from an untouched one.
  static Params valid() {
    return {{"catalogMajorVersion", "3"},       {"catalogMinorVersion", "4"},
            {"useSignaturesVersion", "0"},      {"hwScanConfigVersion", "0"},
            {"fullHwScanConfigVersion", "0"},   {"swScanConfigVersion", "0"},
            {"remoteSwScanConfigVersion", "0"}, {"swInvStartDate", serverMs(kT + 3600)},
            {"swInvRateType", "1"},             {"swInvRateValue", "2"},
            {"hwScanEnabled", "yes"},           {"hwInvStartDate", serverMs(kT + 7200)},
            {"hwInvRateType", "2"},             {"hwInvRateValue", "1"},
            {"serviceTimeout", "120"},          {"sysConfUpdatePeriod", "7200"},
            {"uploadDataPeriod", "3600"},       {"pingPeriod", "900"},
            {"paramPeriod", "1800"},            {"remoteScanEnabled", "0"},
            {"updateEnabled", "yes"},           {"updatePeriod", "86400"},
            {"updateStart", "0"},               {"updateIntervalInHours", "0"},
            {"useScanEnabled", "0"},            {"serverGUID", "guid-17"},
            {"dependencyScanEnabled", "no"}};
  }
  // The temporary from listOf lives until the whole return expression is evaluated, so the raw
  // pointer from get() holds for the length of the call and no longer.
  static int apply(const Params &p) { return processParameters(listOf(p).get(), nullptr); }
  // Initialized when the fixture is constructed, which is before SetUp replaces the global
  // pointer, so TearDown puts the real service back.
  DownloadServiceFn saved_ = downloadService;
};

TEST_F(ServerParameters, ValidSetAppliesEveryGroup) {
  ASSERT_EQ(apply(valid()), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swInventoryStart), kT + 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swInventoryType), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swInventoryValue), 2);
  EXPECT_EQ(rec(4).Start, kT + 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_hwInventoryStart), kT + 7200);
  EXPECT_EQ(cacheInt(AGENT_CACHE_serviceTimeout), 120);
  // The cache name differs from the parameter name here: sysConfUpdatePeriod is stored as
  // hwScanPeriod and also becomes the period of command 5.
  EXPECT_EQ(cacheInt(AGENT_CACHE_hwScanPeriod), 7200);
  EXPECT_EQ(cacheInt(AGENT_CACHE_dataUploadPeriod), 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_pingPeriod), 900);
  EXPECT_EQ(cacheInt(AGENT_CACHE_downloadParametersPeriod), 1800);
  EXPECT_EQ(rec(5).Period, 7200);
  EXPECT_EQ(rec(7).Period, 3600);
  EXPECT_EQ(rec(0).Period, 900);
  EXPECT_EQ(rec(3).Period, 1800);
  EXPECT_EQ(rec(11).Period, 86400);
  EXPECT_EQ(cacheText(AGENT_CACHE_serverGUID), "guid-17");
  // The one full hardware scan of this run, 10 s from now.
  EXPECT_EQ(full_hw_scan_scheduled, 1);
  // The cached calendar start is kT + 7200, yet the entry for command 6 starts at kT + 10: the
  // one-time scan takes precedence over the calendar in the queue.
  EXPECT_EQ(rec(6).Start, kT + 10);
  EXPECT_EQ(rec(6).Period, 10);
  // Everything reached the cache file.
  EXPECT_EQ(propValue(readFile(dir_ + "/agent.properties"), "serverGUID"), "guid-17") << readFile(dir_ + "/agent.properties");

  // A second pass queues no second full hardware scan.
  ASSERT_EQ(apply(valid()), 1);
  EXPECT_EQ(full_hw_scan_scheduled, 1);
}

TEST_F(ServerParameters, FirstBadValueEndsThePass) {
  struct Case {
    const char *key;
    const char *value;  // null: missing
    bool timeoutApplied, selfUpdateApplied, guidApplied;
  };
  // The rows follow the order in which the pass reads the groups, so the three flags turn true
  // from left to right and stay true. There is no rollback: a bad dependencyScanEnabled returns 0,
  // but the timeout, the self-update command and the GUID before it remain applied.
  const Case kCases[] = {
      {"catalogMajorVersion", nullptr, false, false, false},
      {"swScanConfigVersion", "x", false, false, false},
      {"swInvStartDate", "-5", false, false, false},
      {"swInvRateType", "4", false, false, false},
      {"swInvRateValue", nullptr, false, false, false},
      {"hwScanEnabled", "maybe", false, false, false},
      {"hwInvRateType", "-1", false, false, false},
      {"serviceTimeout", "soon", false, false, false},
      {"sysConfUpdatePeriod", nullptr, true, false, false},
      {"paramPeriod", "-30", true, false, false},
      {"remoteScanEnabled", nullptr, true, false, false},
      {"updateEnabled", "perhaps", true, false, false},
      {"updateIntervalInHours", nullptr, true, false, false},
      {"useScanEnabled", nullptr, true, true, false},
      {"serverGUID", nullptr, true, true, false},
      {"serverGUID", "a#b", true, true, false},
      {"serverGUID", "two\nlines", true, true, false},
      {"dependencyScanEnabled", "later", true, true, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(missing)"));
    // These three resets are needed for every row, because an earlier row may have stored 120 or
    // "guid-17" or queued the self-update. 60 and "old" differ from the values in valid(), so a
    // group that was skipped shows up.
    setAgentCacheIntValue(AGENT_CACHE_serviceTimeout, 60);
    setAgentCacheCharValue(AGENT_CACHE_serverGUID, "old");
    dequeueCommand(qelAgentCheckForNewAgentCommand, nullptr);
    Params p = valid();
    if (c.value == nullptr)
      p.erase(c.key);
    else
      p[c.key] = c.value;
    EXPECT_EQ(apply(p), 0);
    EXPECT_EQ(cacheInt(AGENT_CACHE_serviceTimeout), c.timeoutApplied ? 120 : 60);
    // A missing updateIntervalInHours must leave the command unqueued, so the update group has to
    // check all its values before it touches the queue.
    EXPECT_EQ(isCommandScheduled(qelAgentCheckForNewAgentCommand), c.selfUpdateApplied ? 1 : 0);
    EXPECT_EQ(cacheText(AGENT_CACHE_serverGUID), c.guidApplied ? "guid-17" : "old");
  }
}

TEST_F(ServerParameters, BoundsAndPeriods) {
  Params p = valid();
  p["serviceTimeout"] = "10";
  p["paramPeriod"] = "10";
  p["pingPeriod"] = "0";
  p["uploadDataPeriod"] = "0";
  // Taken before the pass, as the periods the new queue starts with are what a server value of 0
  // must leave in place.
  const int64_t ping = rec(0).Period, upload = rec(7).Period;
  ASSERT_EQ(apply(p), 1);
  // A timeout of 10 is raised to the lower bound of 30 and does not end the pass; the parameter
  // period of 10 is treated the same way, both in the cache and in the queue.
  EXPECT_EQ(cacheInt(AGENT_CACHE_serviceTimeout), 30);
  EXPECT_EQ(cacheInt(AGENT_CACHE_downloadParametersPeriod), 30);
  EXPECT_EQ(rec(3).Period, 30);
  // A mandatory command never turns one-shot.
  EXPECT_EQ(rec(0).Period, ping);
  EXPECT_EQ(rec(7).Period, upload);
  EXPECT_EQ(isCommandScheduled(qelAgentCheckConnCommand), 1);
  // A missing period command is queued from now.
  dequeueCommand(qelSystemConfigurationUpdateCommand, nullptr);
  p["sysConfUpdatePeriod"] = "600";
  ASSERT_EQ(apply(p), 1);
  EXPECT_EQ(rec(5).Start, kT);
  EXPECT_EQ(rec(5).Period, 600);
}

TEST_F(ServerParameters, OlderCatalogSchedulesResetCacheAndAppliesNothing) {
  dequeueCommand(qelAgentResetCacheCommand, nullptr);
  Params p = valid();
  p["catalogMinorVersion"] = "3";
  // Minor version 3 is below the cached 4. The result is 1, the same as for a full pass, so it
  // does not tell a caller whether the parameters were applied.
  EXPECT_EQ(apply(p), 1);
  EXPECT_EQ(isCommandScheduled(qelAgentResetCacheCommand), 1);
  EXPECT_EQ(rec(8).Start, kT + 5);
  EXPECT_EQ(rec(8).Period, 600);
  EXPECT_NE(cacheInt(AGENT_CACHE_serviceTimeout), 120);
  // Asked again while queued: the entry keeps its start.
  fakeNow = kT + 3;
  EXPECT_EQ(apply(p), 1);
  // Queuing it anew at kT + 3 would have given kT + 8. Keeping the first start means repeated
  // passes cannot push the reset further and further away.
  EXPECT_EQ(rec(8).Start, kT + 5);
}

TEST_F(ServerParameters, InventoryCalendars) {
  ASSERT_EQ(apply(valid()), 1);
  // Same start, still queued: untouched (the scheduler's own changes stay).
  rec(4).Period = 77;
  ASSERT_EQ(apply(valid()), 1);
  // 77 is a marker that appears in no parameter, so finding it again proves the entry was not
  // rewritten.
  EXPECT_EQ(rec(4).Period, 77);
  // A past start, once: nothing; a past start, daily: queued with it.
  Params p = valid();
  p["swInvStartDate"] = serverMs(kT - 86400);
  p["swInvRateType"] = "0";
  ASSERT_EQ(apply(p), 1);
  // Both the queue and the cache still hold the start from the first pass, so a one-time date that
  // has gone by is ignored altogether.
  EXPECT_EQ(rec(4).Start, kT + 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swInventoryStart), kT + 3600);
  p["swInvRateType"] = "1";
  ASSERT_EQ(apply(p), 1);
  EXPECT_EQ(rec(4).Start, kT - 86400);
  // The marker 77 is gone, which shows that the entry was replaced and not merely moved to the new
  // start.
  EXPECT_EQ(rec(4).Period, 0);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swInventoryStart), kT - 86400);
  // Hardware scans off: command 6 goes, its calendar values are not needed.
  p["hwScanEnabled"] = "nope";
  p.erase("hwInvStartDate");
  p.erase("hwInvRateType");
  // "nope" is accepted as off, whereas "maybe" ends the pass in FirstBadValueEndsThePass. With
  // scans on, the two erased values would be required.
  ASSERT_EQ(apply(p), 1);
  EXPECT_EQ(isCommandScheduled(qelSystemFullHWScanCommand), 0);
}

TEST_F(ServerParameters, FirstSoftwareScan) {
  struct Case {
    qel_int64 performed, configVersion, catalogMajor;
    bool queued;
  };
  // Only the first row qualifies: no scan performed yet and a nonzero configuration version. The
  // other two rows each break one of these conditions.
  const Case kCases[] = {{0, 5, 3, true}, {1, 5, 3, false}, {0, 0, 3, false}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.performed) + "/" + std::to_string(c.configVersion));
    dequeueCommand(qelScanInventoryCommand, nullptr);
    setAgentCacheIntValue(AGENT_CACHE_swScanPerformed, c.performed);
    // The cached version equals the one sent below, so the outcome does not depend on a version
    // change.
    setAgentCacheIntValue(AGENT_CACHE_swScanConfigVersion, c.configVersion);
    Params p = valid();
    p["swScanConfigVersion"] = std::to_string(c.configVersion);
    p["swInvStartDate"] = serverMs(kT - 10);
    p["swInvRateType"] = "0";  // the calendar leaves command 4 alone
    ASSERT_EQ(apply(p), 1);
    EXPECT_EQ(isCommandScheduled(qelScanInventoryCommand), c.queued ? 1 : 0);
    if (c.queued) { EXPECT_EQ(rec(4).Start, kT + 10); }
  }
}

TEST_F(ServerParameters, LocalFileRead) {
  std::string text;
  for (const auto &[k, v] : valid()) text += k + "=" + v + "\n";
  zeltest::writeFile(dir_ + "/params.properties", text);
  // good and none keep pointers into these two strings, which therefore have to outlive every call
  // to read.
  std::string path = dir_ + "/params.properties", missing = dir_ + "/none.properties";
  const char *good[] = {path.c_str(), ""};
  const char *none[] = {missing.c_str(), ""};
  // The command declares its argument as const char * but expects the address of an array of
  // strings with the path first, hence the cast.
  auto read = [](const char **pair) { return qelAgentReadParametersCommand(nullptr, reinterpret_cast<const char *>(pair)); };
  EXPECT_EQ(read(good), 1);
  EXPECT_EQ(cacheText(AGENT_CACHE_serverGUID), "guid-17");
  EXPECT_EQ(read(none), 0);
  zeltest::writeFile(dir_ + "/params.properties", "not a property line\n");
  EXPECT_EQ(read(good), 0);
}

TEST_F(ServerParameters, DownloadCommandResults) {
  std::string body = "HTTP/1.0 200 OK\r\n\r\n";
  for (const auto &[k, v] : valid()) body += k + "=" + v + "\r\n";
  body += "<response:0,0,0:OK>";
  struct Case {
    std::string reply;
    int result;
    bool applied, reset;
  };
  // The second reply arrives intact but lacks the required catalog version, so the pass fails and
  // "x" is not stored. Control reply -9 counts as success and queues the cache reset, while -4
  // only fails.
  const Case kCases[] = {
      {body, 1, true, false},
      {"HTTP/1.0 200 OK\r\n\r\nserverGUID=x\r\n<response:0,0,0:OK>", 0, false, false},
      {commtest::control(-9), 1, false, true},
      {commtest::control(-4), 0, false, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.reply);
    setAgentCacheCharValue(AGENT_CACHE_serverGUID, "old");
    dequeueCommand(qelAgentResetCacheCommand, nullptr);
    commtest::Server server({c.reply});
    ASSERT_TRUE(server.peer.running()) << server.peer.describe();
    // The configuration is written after the server starts, because its port is known only then.
    ASSERT_TRUE(commtest::loadAgentIni(*tmp_, server.peer.port(), 9443, 9444));
    int polling = -1;
    ASSERT_EQ(initCommunication(&polling), 0);
    EXPECT_EQ(qelAgentDownloadParametersCommand(nullptr, nullptr), c.result);
    EXPECT_EQ(cacheText(AGENT_CACHE_serverGUID), c.applied ? "guid-17" : "old");
    EXPECT_EQ(isCommandScheduled(qelAgentResetCacheCommand), c.reset ? 1 : 0);
    // Communication is closed while the server still exists, as that is destroyed at the end of
    // each iteration, and the configuration is dropped so that the next port can be loaded.
    closeCommunication();
    deleteConfigurationVariables();
  }
  ASSERT_TRUE(commtest::loadAgentIni(*tmp_, zeltest::freeLoopbackPort(), 9443, 9444));
  int polling = -1;
  ASSERT_EQ(initCommunication(&polling), 0);
  // No server was started on this port. An unreachable server gives 3, distinct from the 0 for a
  // reply that was received but refused.
  EXPECT_EQ(qelAgentDownloadParametersCommand(nullptr, nullptr), 3);
  closeCommunication();
  deleteConfigurationVariables();
}

}  // namespace
}  // namespace coretest
