// Inventory commands against the stand-in scanners: the local and remote software scans and
// their result, command 4 on the inventory thread beside "-sw", the synchronous hardware
// commands with their plug-in and upload, and a stop during a long scan.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent_handlers.h"
#include "agent_startup.h"
#include "qel_inventory.h"
#include "qel_scanfiles.h"
#include "scan_test_env.h"

namespace coretest {
namespace {

// Scans run against stub scanners whose exit code, delay and log are files in the test's
// directories. The inventory thread and the scanning flag are globals, so TearDown resets them for
// the next test.
class Inventory : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    newQueue();
    shipDefault("zel_hw_config_default.xml");
    shipDefault("zel_fullhw_config_default.xml");
    for (const char *f : {"zel_local_sw_config_default.xml", "zel_remote_sw_config_default.xml"})
      zeltest::writeFile(std::string(scannerDefaultDir) + "/" + f, "<config/>\n");
    // Each system gets the catalog version 1.0 in the agent cache and a file whose name carries
    // the same version, so the two agree.
    for (const char *os : {"Solaris", "Linux", "HPUX", "VRO"}) {
      setAgentCacheIntValue(getCatalogMajorVersionCacheID(os), 1);
      setAgentCacheIntValue(getCatalogMinorVersionCacheID(os), 0);
      zeltest::writeFile(scanner(std::string(os) + "/catalog_1.0.zip"), "zip");
    }
  }
  void TearDown() override {
    // The thread is stopped before it is cleaned and before the base class tears down the
    // environment it works in. The null pointer lets the next test begin without a thread.
    if (inv_thread != nullptr) {
      stopQelThread(inv_thread);
      cleanQelThread(inv_thread);
      inv_thread = nullptr;
    }
    scanning = 0;
    ScanTest::TearDown();
  }
  // The bxscansw runs so far, by their "-t" word... counted by kind: local or remote.
  std::pair<int, int> swRuns() const {
    // A log line with "remote" anywhere in it counts as a remote run, other bxscansw lines as
    // local ones; the pair is {local, remote}.
    int local = 0, remote = 0;
    for (const std::string &l : stubLog()) {
      if (l.rfind("bxscansw ", 0) != 0) continue;
      (l.find("remote") != std::string::npos ? remote : local)++;
    }
    return {local, remote};
  }
  // Polls every 20 ms until the scan ends or the time is up, and returns false on a timeout. The
  // steady clock keeps the limit independent of changes to the system time.
  static bool waitIdle(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (scanning && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !scanning;
  }
  // Ids are in the order of the calls, so comparing the vectors checks the sequence too.
  std::vector<int> services() const {
    std::vector<int> ids;
    for (const ServiceCall &c : serviceCalls) ids.push_back(c.serviceId);
    return ids;
  }
};

TEST_F(Inventory, LocalThenRemoteScanGiveTheLocalResult) {
  struct Case {
    const char *name;
    bool localConfig;
    const char *exit;
    qel_int64 remote;
    int stopping;
    int want;
    qel_int64 performed;
    std::pair<int, int> runs;
  };
  // The result follows the local scan alone: skipped or failed it gives 14, even when the remote
  // scan succeeds. swScanPerformed becomes 1 when either scan succeeds. In the last row the remote
  // scan is enabled but not begun, because the agent is stopping.
  const Case cases[] = {
      {"local only", true, "0", 0, 0, 1, 1, {1, 0}},
      {"both", true, "0", 1, 0, 1, 1, {1, 1}},
      {"local skipped, remote ok", false, "0", 1, 0, 14, 1, {0, 1}},
      {"both fail", true, "7", 1, 0, 14, 0, {1, 1}},
      {"stopping", true, "0", 1, 1, 1, 1, {1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The stub log grows with each run, so it is removed for the counts to cover this case only.
    fs::remove(bex("stub.log"));
    const std::string local = std::string(scannerDefaultDir) + "/zel_local_sw_config_default.xml";
    if (c.localConfig)
      zeltest::writeFile(local, "<config/>\n");
    else
      fs::remove(local);
    setExit("bxscansw", c.exit);
    setAgentCacheIntValue(AGENT_CACHE_remoteSwScaneEnabled, c.remote);
    setAgentCacheIntValue(AGENT_CACHE_swScanPerformed, 0);
    stopping_agent = c.stopping;
    EXPECT_EQ(scanInvFunction(), c.want);
    stopping_agent = 0;
    EXPECT_EQ(cacheInt(AGENT_CACHE_swScanPerformed), c.performed);
    EXPECT_EQ(swRuns(), c.runs);
    EXPECT_EQ(isInventoryRunning(), 0);
  }
}

TEST_F(Inventory, ScheduledScanRunsOnItsThreadAndKeepsOthersOut) {
  // The delay keeps the first scan running while the next calls are made. The second scheduled
  // command is then refused with 0 and the synchronous one with 17.
  zeltest::writeFile(bex("stub_sleep.bxscansw"), "1");
  EXPECT_EQ(qelScanInventoryCommand(nullptr, nullptr), 1);
  EXPECT_EQ(isInventoryRunning(), 1);
  EXPECT_EQ(qelScanInventoryCommand(nullptr, nullptr), 0);
  EXPECT_EQ(qelScanInvFunctionSynchCommand(nullptr, nullptr), 17);
  ASSERT_TRUE(waitIdle(10));
  EXPECT_EQ(cacheInt(AGENT_CACHE_swScanPerformed), 1);
  // The thread marked itself stopped: the next command 4 starts it again.
  fs::remove(bex("stub_sleep.bxscansw"));
  // scanning is cleared before the thread reports its stop, so an idle scanner is not enough. The
  // loop waits up to about a second for the status, since command 4 can start the thread again
  // only after that.
  int status = -1;
  for (int i = 0; i < 100 && status != QEL_THREAD_STOP; i++) {
    getQelThreadStatus(inv_thread, &status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(qelScanInventoryCommand(nullptr, nullptr), 1);
  ASSERT_TRUE(waitIdle(10));
  // Two local runs in all: the refused commands started no scanner.
  EXPECT_EQ(swRuns(), std::make_pair(2, 0));
}

TEST_F(Inventory, SynchronousSoftwareScanResetsScansAndUploads) {
  // A failing cache reset ends the command with 47 before any software scan; called directly, the
  // reset reports the same failure as 7.
  setExit("bxscanfs", "1");
  EXPECT_EQ(qelScanInvFunctionSynchCommand(nullptr, nullptr), 47);
  EXPECT_EQ(swRuns(), std::make_pair(0, 0));
  EXPECT_EQ(execResetBEXcache(), 7);
  setExit("bxscanfs", "0");
  EXPECT_EQ(execResetBEXcache(), 0);

  serviceAnswers = {0};
  EXPECT_EQ(qelScanInvFunctionSynchCommand(nullptr, nullptr), 1);
  // One service call, 25, makes the upload, and after its answer 0 no upload is left waiting.
  EXPECT_EQ(services(), std::vector<int>{25});
  EXPECT_TRUE(uploads().empty());

  // A failed upload gives 16, also after a scan that failed.
  serviceCalls.clear();
  serviceAnswers = {1};
  setExit("bxscansw", "7");
  EXPECT_EQ(qelScanInvFunctionSynchCommand(nullptr, nullptr), 14);
  // With the scan succeeding again, the failed upload is what the result shows: 16 in place of the
  // 14 above.
  setExit("bxscansw", "0");
  EXPECT_EQ(qelScanInvFunctionSynchCommand(nullptr, nullptr), 16);
}

TEST_F(Inventory, HardwareCommandsStopAtTheFirstFailingStep) {
  struct Case {
    const char *name;
    CommandHandler command;
    const char *hwExit;
    std::vector<int> answers;
    int want;
    std::vector<int> services;
  };
  // Each failing step has its own result: 18 the scan, 19 the plug-in (service 2), 20 the upload
  // (service 25). The service list shows that later steps are not tried: after a failed scan it is
  // empty, after a failed plug-in just {2}.
  const Case cases[] = {
      {"-hw done", qelSyncHwScanCommand, "0", {0, 0}, 1, {2, 25}},
      {"-hw scan fails", qelSyncHwScanCommand, "7", {}, 18, {}},
      {"-hw plug-in fails", qelSyncHwScanCommand, "0", {1}, 19, {2}},
      {"-hw upload fails", qelSyncHwScanCommand, "0", {0, 1}, 20, {2, 25}},
      {"-fullhw done", qelFullHwScanCommand, "0", {0, 0}, 1, {2, 25}},
      {"-fullhw scan fails", qelFullHwScanCommand, "7", {}, 18, {}},
      {"-fullhw plug-in fails", qelFullHwScanCommand, "0", {1}, 19, {2}},
      {"-fullhw upload fails", qelFullHwScanCommand, "0", {0, 1}, 20, {2, 25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Uploads left by a case that failed on purpose would otherwise still be there for the next
    // one.
    for (const std::string &f : uploads()) fs::remove_all(upload(f));
    setExit("bxscanhw", c.hwExit);
    serviceCalls.clear();
    serviceAnswers = c.answers;
    EXPECT_EQ(c.command(nullptr, nullptr), c.want);
    EXPECT_EQ(services(), c.services);
  }
  setExit("bxscanhw", "0");
  // The core function gives plain 1 or 0 for the scan, not the step results of the commands.
  EXPECT_EQ(qelFullHwScanCoreFunction(), 1);
  setExit("bxscanhw", "7");
  EXPECT_EQ(qelFullHwScanCoreFunction(), 0);
}

TEST_F(Inventory, StopDuringALongScanEndsTheThreadWithoutCancelling) {
  // The delay of 60 is far above the 5 seconds allowed below, so the test can pass only if the
  // scan is cut short.
  zeltest::writeFile(bex("stub_sleep.bxscansw"), "60");
  setAgentCacheIntValue(AGENT_CACHE_remoteSwScaneEnabled, 1);
  ASSERT_EQ(qelScanInventoryCommand(nullptr, nullptr), 1);
  // Waits up to about 2 seconds for the scanner to appear in the log; stopping earlier could miss
  // the case of a scan in progress.
  for (int i = 0; i < 200 && swRuns().first == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(swRuns().first, 1);
  const auto t0 = std::chrono::steady_clock::now();
  // Shutdown order: stopping_agent, then the child table kills the scanner, then threads stop.
  stopping_agent = 1;
  qel_system_shutdown();
  EXPECT_EQ(stopQelThread(inv_thread), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(isInventoryRunning(), 0);
  EXPECT_EQ(swRuns(), std::make_pair(1, 0));  // no remote scan once stopping
  EXPECT_EQ(qelScanInventoryCommandStop(), 1);
}

}  // namespace
}  // namespace coretest
