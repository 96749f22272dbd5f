// Scanner runs against the stand-in scanner programs: the exit-status table for every ScanType,
// the hardware change test with its checksums, the argument vectors (with a BEXcfgDir holding a
// blank and a double quote), skipped and failed runs, the cache reset, and an upload running
// while a large result is copied.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_startup.h"
#include "qel_scan.h"
#include "qel_scanfiles.h"
#include "qel_upload.h"
#include "scan_test_env.h"
#include "qel_trace.h"
#include "vlg_object.h"
#include "vlg_toolkit.h"

namespace coretest {
namespace {

// Indexed by ScanType. Types 5 and 6 take no configuration file, and the array ends at 7, so 8 and
// 9 must not be looked up here.
const char *const kConfigs[] = {"zel_hw_config_default.xml",        "zel_fullhw_config_default.xml",
                                "zel_local_sw_config_default.xml",  "zel_remote_sw_config_default.xml",
                                "zel_use_config_default.xml",       nullptr,
                                nullptr,                            "zel_dep_config_default.xml"};
// Indexed by ScanType 0 to 9. Several types share one program, so an exit status set for a program
// holds for all of its types until it is set again.
const char *const kPrograms[] = {"bxscanhw",  "bxscanhw",  "bxscansw",  "bxscansw",  "bxscanuse",
                                 "bxscanuse", "bxscanuse", "bxscannet", "bxscannet", "bxscannet"};

class Scan : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    shipDefault("zel_hw_config_default.xml");
    shipDefault("zel_fullhw_config_default.xml");
    for (int t : {2, 3, 4, 7})
      zeltest::writeFile(std::string(scannerDefaultDir) + "/" + kConfigs[t], "<config/>\n");
    // One catalog per operating system of the remote list.
    for (const char *os : {"Solaris", "Linux", "HPUX", "VRO"}) {
      // Version 1.0 in the cache has to match the catalog_1.0.zip written below; a version without
      // its file makes building the catalog list fail.
      setAgentCacheIntValue(getCatalogMajorVersionCacheID(os), 1);
      setAgentCacheIntValue(getCatalogMinorVersionCacheID(os), 0);
      zeltest::writeFile(scanner(std::string(os) + "/catalog_1.0.zip"), "zip");
    }
  }
};

TEST_F(Scan, ExitStatusesSetTheBitsAndResultsOfTheirRows) {
  // "signal": the scanner kills itself; 7 stands for any other exit status.
  const std::vector<std::string> statuses = {"0", "2", "3", "9", "51", "55", "7", "signal"};
  // Both tables are indexed by ScanType: this one for exit status 2, the next for the other
  // failing statuses. A zero means that the type sets no bit, and type 4 has the same bit, 0x400,
  // in both.
  const uint32_t corrupted[] = {0x80, 0x20, 0x8000, 0x1000, 0x400, 0, 0, 0, 0, 0};
  const uint32_t failed[] = {0x40, 0x10, 0x2000, 0x800, 0x400, 0x200, 0x100, 0, 0, 0};
  for (int type = 0; type <= 9; ++type)
    for (const std::string &status : statuses) {
      SCOPED_TRACE("ScanType " + std::to_string(type) + ", exit " + status);
      setExit(kPrograms[type], status);
      // All bits are cleared first, so the status read after the run holds only what this run set.
      unsetAgentErrors(0xffffffff);
      // These start values differ from what exit status 51 leaves behind: 0 in useScanPerformed
      // for types 5 and 6, -1 in the counter for types 8 and 9. Every other combination must keep
      // 1 and 5.
      setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 1);
      setAgentCacheIntValue(AGENT_CACHE_dependencyScanCounter, 5);
      // With a stored checksum, an unchanged hardware result would be skipped with 4 instead of
      // being copied with 1.
      setAgentCacheCharValue(AGENT_CACHE_hwScanChecksum, "");
      // Exit status 2 makes a type 4 run delete this file, so it is written again before each run.
      if (type == 4) zeltest::writeFile(std::string(scannerDefaultDir) + "/" + kConfigs[4], "<config/>\n");

      int wantResult = 0;
      uint32_t wantBits = 0;
      // The order of the branches matters. Status 51 is harmless for types 5, 6, 8 and 9 but an
      // ordinary failure for the rest: type 0 expects 0x40, type 5 expects 0, and type 5 with
      // status 9 expects 0x200. A scanner ended by a signal gives result 0 without any bit.
      if (status == "0") wantResult = 1;
      else if (status == "55") wantResult = 13;
      else if (status == "2") wantBits = corrupted[type];
      else if (status == "3") wantBits = 0x4000;
      else if (status == "51" && type >= 5 && type != 7) wantBits = 0;
      else if (status != "signal") wantBits = failed[type];

      EXPECT_EQ(runBEXtask(type, 0), wantResult);
      EXPECT_EQ(getAgentStatus(), wantBits);
      EXPECT_EQ(cacheInt(AGENT_CACHE_useScanPerformed), status == "51" && (type == 5 || type == 6) ? 0 : 1);
      EXPECT_EQ(cacheInt(AGENT_CACHE_dependencyScanCounter), status == "51" && (type == 8 || type == 9) ? -1 : 5);
      if (type == 4) {
        EXPECT_EQ(fileExists((std::string(scannerDefaultDir) + "/" + kConfigs[4]).c_str()), status == "2" ? 0 : 1);
      }
    }
  // Each result-giving ScanType copied its one successful result, named <prefix><T>-.gz.
  const auto names = uploads();
  // Ten types succeeded once each, but only 0, 1, 2, 3, 6 and 9 give a result file. The prefixes
  // stand in alphabetical order, and the index-by-index comparison relies on uploads() listing the
  // names that way.
  ASSERT_EQ(names.size(), 6u);
  const char *const prefixes[] = {"zel_dep_", "zel_fullhw_", "zel_hw_", "zel_local_sw_", "zel_remote_sw_", "zel_use_"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].rfind(prefixes[i], 0), 0u) << names[i];
    EXPECT_EQ(names[i].substr(names[i].size() - 4), "-.gz") << names[i];
  }
}

TEST_F(Scan, HardwareResultIsCopiedOnlyWhenItOrTheCapacityFileChanged) {
  EXPECT_EQ(runBEXtask(0, 0), 1);
  const std::string first = cacheText(AGENT_CACHE_hwScanChecksum);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
  EXPECT_EQ(runBEXtask(0, 0), 4);  // identical output
  EXPECT_EQ(uploads().size(), 1u);
  // Emptying the directory lets the next count show what the next run alone copied.
  for (const std::string &f : uploads()) fs::remove(upload(f));

  // The second argument forces the copy although the checksum still matches.
  EXPECT_EQ(runBEXtask(0, 1), 1);  // forced
  EXPECT_EQ(uploads().size(), 1u);
  for (const std::string &f : uploads()) fs::remove(upload(f));

  // The capacity file alone changes: both are copied, under one suffix, and both sums stored.
  zeltest::writeFile(std::string(confDir) + "/zelsubcapacity.cfg", "<capacity cores=\"4\"/>\n");
  EXPECT_EQ(runBEXtask(0, 0), 1);
  const auto names = uploads();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].substr(0, 7), "zel_hw_");
  // The suffix is what remains without the 7 characters of "zel_hw_" and the 3 of ".gz". For
  // "zel_hw_1-.gz", 12 characters long, substr(7, 2) gives "1-", so the partner is
  // "zel_subcapacity_1-.cfg".
  EXPECT_EQ(names[1], "zel_subcapacity_" + names[0].substr(7, names[0].size() - 7 - 3) + ".cfg");
  EXPECT_EQ(zeltest::readFile(upload(names[1])), "<capacity cores=\"4\"/>\n");
  // The hardware sum is the same as before, so the capacity file alone caused this copy.
  EXPECT_EQ(cacheText(AGENT_CACHE_hwScanChecksum), first);
  EXPECT_EQ(cacheText(AGENT_CACHE_zelSubcapacityChecksum).size(), 32u);
  EXPECT_EQ(runBEXtask(0, 0), 4);  // nothing changed since
  EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(Scan, SuccessWithoutOutputFailsAndMissingSoftwareConfigurationSkips) {
  fs::remove(bex("bxscanhw"));
  // This scanner reports success but writes no output file; the run must fail, store no checksum
  // and copy nothing.
  zeltest::writeFile(bex("bxscanhw"), "#!/bin/sh\nexit 0\n");
  fs::permissions(bex("bxscanhw"), fs::perms::owner_all);
  EXPECT_EQ(runBEXtask(0, 0), 0);
  EXPECT_EQ(cacheText(AGENT_CACHE_hwScanChecksum), "");
  EXPECT_TRUE(uploads().empty());

  for (int t : {2, 3}) fs::remove(std::string(scannerDefaultDir) + "/" + kConfigs[t]);
  // A software scan without its configuration is skipped with 4 before any scanner starts, hence
  // the empty log.
  EXPECT_EQ(runBEXtask(2, 0), 4);
  EXPECT_EQ(runBEXtask(3, 0), 4);
  EXPECT_TRUE(stubLog().empty());
}

TEST_F(Scan, ArgumentVectorsOfEveryScanTypeSurviveBlanksAndQuotesInTheProgramDirectory) {
  setDirs("bex \"dir");
  // Copied after setDirs, so that the expected lines use the directories then in force.
  const std::string d = scannerDefaultDir, s = scannerDir;
  for (int type = 0; type <= 9; ++type) runBEXtask(type, 1);
  const std::vector<std::string> want = {
      "bxscanhw [-zip] [-c] [" + d + "/zel_hw_config_default.xml] [-o] [" + s + "/zel_hw_output.gz]",
      "bxscanhw [-zip] [-c] [" + d + "/zel_fullhw_config_default.xml] [-o] [" + s + "/zel_fullhw_output.gz]",
      "bxscansw [-zip] [-c] [" + d + "/zel_local_sw_config_default.xml] [-g] [" + s + "/catalog_files.txt] [-o] [" + s +
          "/zel_local_sw_output.gz]",
      "bxscansw [-zip] [-c] [" + d + "/zel_remote_sw_config_default.xml] [-g] [" + s +
          "/remote_catalog_files.txt] [-o] [" + s + "/zel_remote_sw_output.gz]",
      "bxscanuse [setup] [-i] [" + d + "/zel_use_config_default.xml] [-id] [9031-K77]",
      "bxscanuse [snapshot] [-id] [9031-K77]",
      "bxscanuse [report] [-zip] [-o] [" + s + "/zel_use_output.gz] [-id] [9031-K77]",
      "bxscannet [setup] [-zip] [-i] [" + d + "/zel_dep_config_default.xml] [-id] [9031-K77]",
      "bxscannet [snapshot] [-zip] [-id] [9031-K77]",
      "bxscannet [report] [-zip] [-o] [" + s + "/zel_dep_output.gz] [-id] [9031-K77]",
  };
  EXPECT_EQ(stubLog(), want);
  // The local list names only the Solaris catalog, although SetUp provides catalogs for four
  // systems.
  EXPECT_EQ(zeltest::readFile(s + "/catalog_files.txt"), s + "/Solaris/catalog_1.0.zip\n");
}

TEST_F(Scan, WarningsFileIsAskedForOnlyWhileInventoryTracesAtDebugMax) {
  const std::string props = dir_ + "/zellog.properties";
  for (const char *level : {"DEBUG_MID", "DEBUG_MAX"}) {
    zeltest::writeFile(props, "traceFile.className=vlg_filehandler\ntraceFile.fileName=" + dir_ +
                                  "/trace.log\nagentLogger.className=vlg_pdlogger\nagentLogger.level=" + level +
                                  "\nagentLogger.agentTraceLogger.INVENTORY.listenerNames=traceFile\n");
    ASSERT_EQ(VlgOpenToolkit(props.c_str()), 1);
    // The loggers come from the toolkit just opened with this round's properties, so this has to
    // run again for each level.
    assignAgentComponentHandlers();
    EXPECT_EQ(runBEXtask(2, 0), 1);
    // The loggers are released and set to null before the toolkit closes, so the second round does
    // not start with objects from the first.
    for (VlgObject *logger : {&messageLogger, &consoleLogger, &traceErrorLogger}) {
      VlgReleaseObject(*logger);
      *logger = nullptr;
    }
    for (VlgObject &logger : traceLoggers) {
      VlgReleaseObject(logger);
      logger = nullptr;
    }
    EXPECT_EQ(VlgCloseToolkit(0), 0);
  }
  const auto lines = stubLog();
  ASSERT_EQ(lines.size(), 2u);
  // The option belongs between the catalog list and the output file. The first logged line is the
  // DEBUG_MID run, the second the DEBUG_MAX run.
  const std::string warnings = "[-e] [" + scanner("warnings_sw.xml") + "]";
  EXPECT_EQ(lines[0].find("[-e]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[-g] [" + scanner("catalog_files.txt") + "] " + warnings + " [-o]"), std::string::npos)
      << lines[1];
}

TEST_F(Scan, CacheResetRunsTheFileScannerAndReportsItsFailure) {
  EXPECT_EQ(resetBEXcache(), 0);
  setExit("bxscanfs", "1");
  EXPECT_EQ(resetBEXcache(), -1);
  // Death by signal is reported as -1 just like a non-zero exit, and all three attempts log the
  // same single argument.
  setExit("bxscanfs", "signal");
  EXPECT_EQ(resetBEXcache(), -1);
  EXPECT_EQ(stubLog(), std::vector<std::string>(3, "bxscanfs [-reset]"));
}

TEST_F(Scan, UploadDuringTheCopyOfALargeResultSendsNoPartialFile) {
  // About 24 MB of gzip output, so that copying it takes many blocks.
  std::string big;
  unsigned x = 12345;
  // Unsigned arithmetic wraps by definition, so the sequence is the same in every run. Taking the
  // top byte of each step gives data that gzip can hardly shrink, which keeps the result large.
  for (int i = 0; i < 24 * 1024 * 1024; ++i) big.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  zeltest::writeFile(bex("stub_output.bxscanhw"), big);
  serviceAnswers.assign(100000, 85);  // keep every file, so that each pass sees it again
  std::atomic<bool> done{false};
  // The uploader loops without a pause so that its passes overlap the copy made by the scan in
  // this thread.
  std::thread uploader([&] {
    while (!done) uploadData(0, uploadDir, 1);
  });
  EXPECT_EQ(runBEXtask(0, 0), 1);
  // The flag must be set before the join, or the uploader would never leave its loop. The check
  // above is an EXPECT, which does not return on failure, so this point is still reached.
  done = true;
  uploader.join();
  // One pass after the copy has finished makes sure that the file is sent at least once, even if
  // no earlier pass saw it.
  uploadData(0, uploadDir, 1);
  const std::string whole = zeltest::readFile(scanner("zel_hw_output.gz"));
  ASSERT_FALSE(serviceCalls.empty());
  for (const ServiceCall &c : serviceCalls) {
    ASSERT_EQ(c.bytes.size(), 1u);
    // A file picked up in the middle of copying would be shorter than the scanner's complete
    // output.
    EXPECT_EQ(c.bytes[0].size(), whole.size());
  }
}

}  // namespace
}  // namespace coretest
