// The agent's i18n start-up picks its code sets from the installed tables; Error hands its
// arguments on twice and returns its logger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "qel_dirs.h"
#include "qel_trace.h"
#include "ruv_cs.h"

TEST(QelTrace, LocalizationInitUsesTheTablesUnderRuvDir) {
  setenv("LC_ALL", "C", 1);
  std::snprintf(ruvDir, sizeof ruvDir, "%s", ZEL_DATA_DIR);
  std::snprintf(nlsDir, sizeof nlsDir, "%s/nls/%%L/%%N.cat", ZEL_DATA_DIR);
  EXPECT_EQ(qelLocalizationInit(), 1);
  ASSERT_NE(default_codeset, nullptr);
  EXPECT_EQ(default_codeset, ruv_get_def_cs());
  EXPECT_STREQ(ruv_get_cs_name(default_codeset), "ANSIX341968");
  EXPECT_EQ(utf8_codeset, utf8_cs);
  EXPECT_STREQ(std::getenv("NLSPATH"), nlsDir);
  qelLocalizationFree();
  EXPECT_EQ(default_codeset, nullptr);
}

TEST(QelTrace, ErrorWithoutBoundLoggersGoesNowhere) {
  EXPECT_EQ(Error(nullptr, __FILE__, "f", __LINE__, "value %d", VLG_PARM_INT, 3, VLG_PARM_END), nullptr);
}

TEST(QelTrace, BindingWithoutAnOpenToolkitLeavesTheLoggersEmpty) {
  assignAgentComponentHandlers();
  for (VlgObject logger : traceLoggers) EXPECT_EQ(logger, nullptr);
  EXPECT_EQ(messageLogger, nullptr);
  EXPECT_EQ(logCustomComponent("agentLogger.custom"), nullptr);
}
