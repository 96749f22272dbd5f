// Scanner files: the catalog list of local and remote software scans with its cache repairs,
// the configuration file's fall-back to the default, and the path builders' refusals.
#include <gtest/gtest.h>

#include "qel_scanfiles.h"
#include "scan_test_env.h"

namespace coretest {
namespace {

using ScanFilesTest = ScanTest;

void setCatalog(const char *os, qel_int64 major, qel_int64 minor) {
  setAgentCacheIntValue(getCatalogMajorVersionCacheID(os), major);
  setAgentCacheIntValue(getCatalogMinorVersionCacheID(os), minor);
}

TEST_F(ScanFilesTest, CatalogListsTakeExistingCatalogsAndLowerTheVersionPastAGap) {
  const std::string s = scannerDir;
  // 12.3 and 12.2 exist, 12.1 does not: the two are listed, the minor version becomes 0.
  setCatalog("Solaris", 12, 3);
  for (const char *f : {"catalog_12.3.zip", "catalog_12.2.zip", "catalog_12.0.zip"})
    zeltest::writeFile(scanner(std::string("Solaris/") + f), "zip");
  EXPECT_EQ(createFileWithCatalogPaths(2), -1);
  EXPECT_EQ(zeltest::readFile(scanner("catalog_files.txt")),
            s + "/Solaris/catalog_12.3.zip\n" + s + "/Solaris/catalog_12.2.zip\n");
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogMajorVersionSolaris), 12);
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogMinorVersionSolaris), 0);
  // Now 12.0 alone, which exists.
  EXPECT_EQ(createFileWithCatalogPaths(2), 0);
  EXPECT_EQ(zeltest::readFile(scanner("catalog_files.txt")), s + "/Solaris/catalog_12.0.zip\n");

  // The remote list: Linux, HPUX, VRO, Solaris; a missing 0 clears both versions of its system.
  setCatalog("Linux", 3, 1);
  setCatalog("HPUX", 2, 0);
  setCatalog("VRO", 1, -1);  // a negative minor version skips the system
  zeltest::writeFile(scanner("Linux/catalog_3.1.zip"), "zip");
  zeltest::writeFile(scanner("Linux/catalog_3.0.zip"), "zip");
  EXPECT_EQ(createFileWithCatalogPaths(3), -1);
  EXPECT_EQ(zeltest::readFile(scanner("remote_catalog_files.txt")), s + "/Linux/catalog_3.1.zip\n" + s +
                                                                      "/Linux/catalog_3.0.zip\n" + s +
                                                                      "/Solaris/catalog_12.0.zip\n");
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogMajorVersionHPUX), 0);
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogMinorVersionHPUX), 0);
  // Major version 0 stops the list with a failure.
  EXPECT_EQ(createFileWithCatalogPaths(3), -1);
  EXPECT_EQ(zeltest::readFile(scanner("remote_catalog_files.txt")),
            s + "/Linux/catalog_3.1.zip\n" + s + "/Linux/catalog_3.0.zip\n");
}

TEST_F(ScanFilesTest, ConfigurationFilesFallBackByScanType) {
  char path[1024];
  // Hardware version 7 without its file: reset to 0, the default is used.
  shipDefault("zel_hw_config_default.xml");
  setAgentCacheIntValue(AGENT_CACHE_hwScanConfigVersion, 7);
  EXPECT_EQ(getConfigFilePath(0, path, sizeof path), 0);
  EXPECT_EQ(std::string(path), std::string(scannerDefaultDir) + "/zel_hw_config_default.xml");
  EXPECT_EQ(cacheInt(AGENT_CACHE_hwScanConfigVersion), 0);
  // A downloaded version that exists is taken.
  setAgentCacheIntValue(AGENT_CACHE_hwScanConfigVersion, 8);
  zeltest::writeFile(scanner("zel_hw_config_8.0.xml"), "<c/>");
  EXPECT_EQ(getConfigFilePath(0, path, sizeof path), 0);
  EXPECT_EQ(std::string(path), scanner("zel_hw_config_8.0.xml"));
  // Full hardware without any file fails; software skips; a setup scan resets and fails.
  EXPECT_EQ(getConfigFilePath(1, path, sizeof path), -1);
  EXPECT_EQ(getConfigFilePath(2, path, sizeof path), 1);
  setAgentCacheIntValue(AGENT_CACHE_useSignaturesVersion, 4);
  EXPECT_EQ(getConfigFilePath(4, path, sizeof path), -1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_useSignaturesVersion), 0);
  for (int t : {5, 6, 8, 9, 10, -1}) EXPECT_EQ(getConfigFilePath(t, path, sizeof path), -1) << t;
}

TEST_F(ScanFilesTest, PathBuildersKnowTheirScanTypesOnly) {
  char path[1024];
  struct Case {
    int (*fn)(int, char *, int);
    int type;
    const char *want;  // null: refused
  };
  const Case cases[] = {
      {getInputFilePath, 2, "catalog_files.txt"},      {getInputFilePath, 3, "remote_catalog_files.txt"},
      {getInputFilePath, 0, nullptr},                  {getWarningFilePath, 3, "warnings_sw.xml"},
      {getWarningFilePath, 6, nullptr},                {getOutputFilePath, 9, "zel_dep_output.gz"},
      {getOutputFilePath, 1, "zel_fullhw_output.gz"},  {getOutputFilePath, 4, nullptr},
  };
  for (const Case &c : cases) {
    const int rc = c.fn(c.type, path, sizeof path);
    if (c.want == nullptr) {
      EXPECT_EQ(rc, -1) << c.type;
    } else {
      EXPECT_EQ(rc, 0) << c.type;
      EXPECT_EQ(std::string(path), scanner(c.want));
    }
  }
  char command[32] = "x";
  EXPECT_EQ(getScannerPath(10, command, sizeof command), -1);
  EXPECT_EQ(getScannerPath(0, command, sizeof command), 0);
  EXPECT_EQ(std::strlen(command), 31u);  // cut to the buffer
  EXPECT_EQ(getCatalogHashCacheID("Linux"), AGENT_CACHE_catalogHashLinux);
  EXPECT_EQ(getCatalogMajorVersionCacheID("AIX"), -1);
}

}  // namespace
}  // namespace coretest
