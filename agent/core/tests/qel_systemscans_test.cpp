// System, use and dependency scans against the stand-in scanners: mobility, the use setup,
// snapshot and report chain, the dependency counter and its count, and the two parameter
// groups with the queue they leave.
#include <gtest/gtest.h>

#include <map>

#include "agent_startup.h"
#include "qel_catalog.h"
#include "qel_commands.h"
#include "qel_scanfiles.h"
#include "qel_systemscans.h"
#include "param_list.h"
#include "scan_test_env.h"

namespace coretest {
namespace {


// The download service of these tests: the server sends the version it holds for the kind (by
// default the one asked for), stored as xml; each request is recorded as <prefix><FileVersion>.
std::vector<std::string> downloads;
std::map<int, std::string> serverHolds;
// Records the version asked for but writes the file under the version held. When 0.0 is asked for
// and 4.0 is held, downloads gets zel_use_config_0.0 while zel_use_config_4.0.xml is written and
// 4.0 is reported back through the output list.
int echoDownload(int, void *input, void *output, int) {
  auto *in = static_cast<PropList *>(input);
  auto *out = static_cast<PropList *>(output);
  const int kind = std::stoi(getPropValueNoTrace(in, "fileType"));
  const std::string asked = getPropValueNoTrace(in, "FileVersion");
  const std::string version = serverHolds.count(kind) ? serverHolds[kind] : asked;
  char prefix[kQelPathSize];
  getDownloadedFileName(kind, prefix);
  downloads.push_back(std::string(prefix) + asked);
  zeltest::writeFile(std::string(getPropValueNoTrace(in, "fileDestinationPath")) + "/" + prefix + version + ".xml",
                     "<config/>\n");
  addPropToList(&out, "FileVersion", version.c_str());
  return 0;
}

// Runs the real commands against stub scanners, which log every start and exit with the code given
// to setExit. Tests therefore judge a command by its result, the cache and the number of logged
// runs.
class SystemScans : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    newQueue();
    shipDefault("zel_hw_config_default.xml");
    shipDefault("zel_fullhw_config_default.xml");
    // Versions 3.0 and 2.0 match the versions 3 and 2 that tests write straight into the cache, so
    // those tests find a configuration without any download.
    for (const char *f : {"zel_use_config_3.0.xml", "zel_dep_config_2.0.xml"}) zeltest::writeFile(scanner(f), "<config/>\n");
    // Both containers are globals, so entries from an earlier test would otherwise show up in this
    // one.
    downloads.clear();
    serverHolds.clear();
    downloadService = echoDownload;
  }
  void TearDown() override {
    downloadService = saved_;
    // Cleared here as well as in the test, because a failed ASSERT returns early and would leave
    // the hold in force for later tests.
    mobility_pending = 0;
    ScanTest::TearDown();
  }
  // Counts the log lines that begin with the program name and a space. The space keeps a longer
  // program name with the same beginning from being counted.
  int runs(const std::string &program) const {
    int n = 0;
    for (const std::string &l : stubLog()) n += l.rfind(program + " ", 0) == 0;
    return n;
  }
  DownloadServiceFn saved_ = downloadService;
};

TEST_F(SystemScans, MobilityHoldsHardwareScansAndMovesTheFullScan) {
  mobility_pending = 1;
  // Result 4 comes back without a scanner start, as the run count of 0 below confirms.
  EXPECT_EQ(qelSystemConfigurationUpdateCommand(nullptr, nullptr), 4);
  EXPECT_EQ(runs("bxscanhw"), 0);

  // Through a scheduling pass, as the scheduler runs it: the command stays queued, 300 s on.
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryType, 0);
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryStart, kT);
  CommandRequest full{qelSystemFullHWScanCommand, kT, 0, 0};
  ASSERT_EQ(pushCommand(&full, 0), 0);
  schedulerSetCommandRunner(CMD_FULL_HW_SCAN, nullptr);
  passAt(kT + 1);
  EXPECT_EQ(runs("bxscanhw"), 0);
  ASSERT_EQ(isCommandScheduled(qelSystemFullHWScanCommand), 1);
  // The delay counts from the pass and not from the old start: kT + 1 + 300 = kT + 301. The cached
  // calendar start moves along, so queue and cache still agree.
  EXPECT_EQ(rec(CMD_FULL_HW_SCAN).Start, kT + 301);
  EXPECT_EQ(cacheInt(AGENT_CACHE_hwInventoryStart), kT + 301);

  mobility_pending = 0;
  EXPECT_EQ(qelSystemConfigurationUpdateCommand(nullptr, nullptr), 1);
  EXPECT_EQ(qelSystemFullHWScanCommand(nullptr, nullptr), 1);
  setExit("bxscanhw", "7");
  // Any result of the scanner reaches the caller only as success or failure: exit code 7 makes
  // both hardware commands return 0.
  EXPECT_EQ(qelSystemConfigurationUpdateCommand(nullptr, nullptr), 0);
  EXPECT_EQ(qelSystemFullHWScanCommand(nullptr, nullptr), 0);
}

TEST_F(SystemScans, UseCommandsRunTheStepsTheyLack) {
  setAgentCacheIntValue(AGENT_CACHE_useSignaturesVersion, 3);
  setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
  // A report before any snapshot runs the setup and a snapshot first.
  EXPECT_EQ(qelSystemUseReportCommand(nullptr, nullptr), 1);
  // Setup, snapshot and report make three starts, and useScanPerformed goes from 0 to 2 on the
  // way. The snapshot that follows finds 2 and skips the setup, which adds just one start.
  EXPECT_EQ(runs("bxscanuse"), 3);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useScanPerformed), 2);
  EXPECT_EQ(qelSystemUseSnapshotCommand(nullptr, nullptr), 1);
  EXPECT_EQ(runs("bxscanuse"), 4);

  // A failed setup forgets the configuration version; without one both commands leave.
  setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
  setExit("bxscanuse", "7");
  EXPECT_EQ(qelSystemUseSnapshotCommand(nullptr, nullptr), 2);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useSignaturesVersion), 0);
  setExit("bxscanuse", "0");
  // The stub would succeed again, but with the version at 0 there is no configuration to set up,
  // so the function gives -1 before starting it.
  EXPECT_EQ(useSetupExecute(), -1);
  EXPECT_EQ(qelSystemUseReportCommand(nullptr, nullptr), 2);
  // Four earlier starts plus the failed setup make 5; the two calls made with version 0 started
  // nothing.
  EXPECT_EQ(runs("bxscanuse"), 5);
}

TEST_F(SystemScans, UseParametersQueueRetimeAndRemoveTheUseCommands) {
  auto on = listOf({{"useScanEnabled", "1"}, {"useSnapshotPeriod", "600"}, {"useReportPeriod", "3600"},
                    {"useSignaturesVersion", "4"}});
  // The request below names 0.0 and not the 4 from the parameters, so without this entry
  // echoDownload would hand back 0.0.
  serverHolds[4] = "4.0";
  EXPECT_EQ(processUseScanProperties(on.get(), nullptr), 1);
  EXPECT_EQ(downloads, std::vector<std::string>{"zel_use_config_0.0"});
  EXPECT_EQ(cacheInt(AGENT_CACHE_useSignaturesVersion), 4);
  EXPECT_EQ(runs("bxscanuse"), 1);  // the new configuration's setup
  // 1 means set up but no snapshot yet; a snapshot raises it to 2, as in
  // UseCommandsRunTheStepsTheyLack.
  EXPECT_EQ(cacheInt(AGENT_CACHE_useScanPerformed), 1);
  ASSERT_EQ(isCommandScheduled(qelSystemUseSnapshotCommand), 1);
  EXPECT_EQ(rec(CMD_USE_SNAPSHOT).Start, kT);
  EXPECT_EQ(rec(CMD_USE_SNAPSHOT).Period, 600);
  // The snapshot is due at once, the first report only after one full report period.
  EXPECT_EQ(rec(CMD_USE_REPORT).Start, kT + 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useSnapshotPeriod), 600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useReportPeriod), 3600);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useScan), 1);

  // A report period change re-times a report that never ran from now.
  fakeNow = kT + 100;
  auto later = listOf({{"useScanEnabled", "1"}, {"useSnapshotPeriod", "600"}, {"useReportPeriod", "7200"},
                       {"useSignaturesVersion", "0"}});
  EXPECT_EQ(processUseScanProperties(later.get(), nullptr), 1);
  // Version 0 removes both commands.
  EXPECT_EQ(isCommandScheduled(qelSystemUseSnapshotCommand), 0);
  // The new period is stored even though version 0 has just taken the commands out of the queue.
  EXPECT_EQ(cacheInt(AGENT_CACHE_useReportPeriod), 7200);

  setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 2);
  EXPECT_EQ(processUseScanProperties(on.get(), nullptr), 1);
  EXPECT_EQ(isCommandScheduled(qelSystemUseReportCommand), 1);
  // The clock now stands at kT + 100, so the first report is due one period after that and not
  // after the original kT.
  EXPECT_EQ(rec(CMD_USE_REPORT).Start, kT + 100 + 3600);
  auto off = listOf({{"useScanEnabled", "0"}, {"useSnapshotPeriod", "bad"}});
  setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 2);
  // With the scan off, the malformed snapshot period does no harm; the same sort of bad value ends
  // in 0 further down, where the scan is on.
  EXPECT_EQ(processUseScanProperties(off.get(), nullptr), 1);
  EXPECT_EQ(isCommandScheduled(qelSystemUseSnapshotCommand), 0);
  EXPECT_EQ(isCommandScheduled(qelSystemUseReportCommand), 0);
  // Back to 0, the state in which the next snapshot or report begins with a setup.
  EXPECT_EQ(cacheInt(AGENT_CACHE_useScanPerformed), 0);
  auto bad = listOf({{"useScanEnabled", "1"}, {"useSnapshotPeriod", "-5"}});
  EXPECT_EQ(processUseScanProperties(bad.get(), nullptr), 0);
}

TEST_F(SystemScans, DependencySnapshotsLeaveTheQueueWhenTheCountIsReached) {
  struct Case {
    qel_int64 count;
    std::vector<int> results;
  };
  // A count of 1 still takes two snapshots, the first returning 1 and the second 2. A count of 3
  // is reached on the third.
  const Case cases[] = {{1, {1, 2}}, {3, {1, 1, 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    // runs() reads the whole log, so the starts of the previous case must be removed first.
    fs::remove(bex("stub.log"));
    setAgentCacheIntValue(AGENT_CACHE_dependencyScanConfigVersion, 2);
    setAgentCacheIntValue(AGENT_CACHE_dependencyScanCount, c.count);
    ASSERT_EQ(resetDependencyCounter(), 1);
    std::vector<int> got;
    for (size_t i = 0; i < c.results.size(); i++) got.push_back(qelSystemDependencyScanCommand(nullptr, nullptr));
    EXPECT_EQ(got, c.results);
    // After the counter reset, the first snapshot command also runs the setup: 2 + 1 = 3 starts
    // for a count of 1, and 3 + 1 = 4 for a count of 3.
    EXPECT_EQ(runs("bxscannet"), static_cast<int>(c.results.size()) + 1);  // one setup
    EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanCounter), static_cast<qel_int64>(c.results.size()));  // one per snapshot
    EXPECT_EQ(qelSystemDependencyReportCommand(nullptr, nullptr), 2);
  }
  // A missing prerequisite (55) delays the snapshot and a report waiting for it.
  setExit("bxscannet", "55");
  // 0 marks the setup as done, so exit code 55 meets the snapshot itself and not the setup.
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanCounter, 0);
  EXPECT_EQ(qelSystemDependencyScanCommand(nullptr, nullptr), 13);
  EXPECT_EQ(qelSystemDependencyReportCommand(nullptr, nullptr), 13);
  setExit("bxscannet", "7");
  EXPECT_EQ(dependencySetupExecute(), 0);
  // A failed setup leaves -1, which keeps it apart from 0, a finished setup with no snapshots
  // taken.
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanCounter), -1);
  // Version 0 switches the scan off and dequeues both commands.
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanConfigVersion, 0);
  setAgentCacheIntValue(AGENT_CACHE_dependencyScanEnabled, 1);
  EXPECT_EQ(qelSystemDependencyScanCommand(nullptr, nullptr), 2);
  EXPECT_EQ(qelSystemDependencyReportCommand(nullptr, nullptr), 2);
  // The command itself clears the enabled flag when it finds version 0; no parameter pass is
  // involved.
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanEnabled), 0);
}

TEST_F(SystemScans, DependencyParametersScheduleBothCommands) {
  struct Case {
    const char *reportPeriod;
    AgentTime firstReport;
  };
  // The first report does not wait for a long period: with 30 s it is due at kT + 30, but with
  // 86400 s already at kT + 60. Later reports follow the full period.
  const Case cases[] = {{"30", kT + 30}, {"86400", kT + 60}};
  qel_int64 version = 5;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reportPeriod);
    // Each case needs a version not seen before, since periods and count are taken over only with
    // a new one. The loop ends at 6, which the block after it sends again.
    const std::string v = std::to_string(version++);
    auto p = listOf({{"dependencyScanEnabled", "yes"}, {"dependencyScanConfigVersion", v},
                     {"dependencySnapshotPeriod", "900"}, {"dependencyReportPeriod", c.reportPeriod},
                     {"dependencySnapshotCount", "3"}});
    EXPECT_EQ(processDependencyScanParameters(p.get(), nullptr), 1);
    EXPECT_EQ(downloads.back(), "zel_dep_config_" + v + ".0");
    EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanConfigVersion), std::stoll(v));
    EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanCounter), 0);  // the setup ran
    ASSERT_EQ(isCommandScheduled(qelSystemDependencyScanCommand), 1);
    EXPECT_EQ(rec(CMD_DEPENDENCY_SCAN).Start, kT);
    EXPECT_EQ(rec(CMD_DEPENDENCY_SCAN).Period, 900);
    EXPECT_EQ(rec(CMD_DEPENDENCY_REPORT).Start, c.firstReport);
    EXPECT_EQ(rec(CMD_DEPENDENCY_REPORT).Period, std::stoll(c.reportPeriod));
  }
  // The same version again: periods and count stay, whatever the server sends.
  auto same = listOf({{"dependencyScanEnabled", "yes"}, {"dependencyScanConfigVersion", "6"},
                      {"dependencySnapshotPeriod", "1"}, {"dependencyReportPeriod", "1"},
                      {"dependencySnapshotCount", "9"}});
  EXPECT_EQ(processDependencyScanParameters(same.get(), nullptr), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanPeriod), 900);
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanCount), 3);
  EXPECT_EQ(rec(CMD_DEPENDENCY_SCAN).Period, 900);
  // Off: recorded, the queued commands stay.
  auto off = listOf({{"dependencyScanEnabled", "nope"}});
  // Only the switch is supplied, so the version, periods and count are not required when the scan
  // is off.
  EXPECT_EQ(processDependencyScanParameters(off.get(), nullptr), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanEnabled), 0);
  EXPECT_EQ(isCommandScheduled(qelSystemDependencyScanCommand), 1);
  auto bad = listOf({{"dependencyScanEnabled", "maybe"}});
  EXPECT_EQ(processDependencyScanParameters(bad.get(), nullptr), 0);

  // Starts at -1 so that the 0 expected below must have been written by the call.
  int changed = -1;
  EXPECT_EQ(checkIfChangedAndUpdate(900, AGENT_CACHE_dependencyScanPeriod, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(checkIfChangedAndUpdate(901, AGENT_CACHE_dependencyScanPeriod, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanPeriod), 901);
  // 999 is not accepted as a cache entry, and the call reports this with 0.
  EXPECT_EQ(checkIfChangedAndUpdate(1, 999, &changed), 0);
}

}  // namespace
}  // namespace coretest
