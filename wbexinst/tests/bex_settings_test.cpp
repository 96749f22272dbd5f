// Installer settings: the initial values the flows rely on and the single-user switch.
#include "bex_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BexSettings, InitialValuesAndUpgradeTable) {
  EXPECT_EQ(dxpFileRoot, "dxp/");
  EXPECT_EQ(logstream, stdout);
  EXPECT_STREQ(bexBuildString, "13/06/17bex_2.7.0.2031");
  EXPECT_EQ(fileScannerMode, "provider_cache");
  EXPECT_EQ(bxscancfgExe, "bxscancfg");
  // The table carries no length; a row with a null key ends it. Counting up to that row gives 27,
  // so the valid indexes are 0 to 26.
  size_t rows = 0;
  while (BexPropertiesUpdate[rows].key != nullptr) ++rows;
  EXPECT_EQ(rows, 27u);
  EXPECT_STREQ(BexPropertiesUpdate[0].key, "vpdscanner.default_config_file");
  EXPECT_STREQ(BexPropertiesUpdate[9].value,
               "$(BEX_DestinationDir)$(FileSeparator)cache_data$(FileSeparator)bxscanuse");
  EXPECT_STREQ(BexPropertiesUpdate[26].key, "swscanner.firsttimeonly");
  // An empty value does not end the table, since only the key is tested.
  EXPECT_STREQ(BexPropertiesUpdate[25].value, "");
}

TEST(BexSettings, SingleUserMode) {
  const unsigned modes[] = {LogDirMode, CommonLogDirMode, CacheDirRootMode, EtcDirMode, OrvaneCommonDirMode};
  for (unsigned m : modes) EXPECT_EQ(m, 0777u);
  EXPECT_EQ(globalFilesUmask, 0u);
  setSingleUserModeSettings();
  EXPECT_EQ(globalFilesUmask, 022u);
  // The variables are listed afresh because modes holds copies taken before the switch. 0755 is
  // 0777 with the 022 umask bits cleared.
  for (unsigned m : {LogDirMode, CommonLogDirMode, CacheDirRootMode, EtcDirMode}) EXPECT_EQ(m, 0755u);
  EXPECT_EQ(OrvaneCommonDirMode, 0777u) << "the common directory keeps its mode";
  // These are process-wide globals, so they are put back for later tests or a repeated run.
  globalFilesUmask = 0;
  LogDirMode = CommonLogDirMode = CacheDirRootMode = EtcDirMode = 0777;
}

}  // namespace
