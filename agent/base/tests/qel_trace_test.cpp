// The agent's i18n start-up picks its code sets from the installed tables; Error hands its
// arguments on twice and returns its logger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <sstream>
#include <string>

#include "zel_tempdir.h"
#include "zel_envguard.h"
#include "qel_dirs.h"
#include "vlg_toolkit.h"
#include "qel_trace.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "vlg_object.h"

// Puts back the variables the start-up sets and ends the i18n library it starts.
struct LocalizationStateGuard {
  zeltest::EnvGuard env{"LC_ALL", "NLSPATH", "RUVDIR"};
  ~LocalizationStateGuard() { ruv_uninit(); }
};

TEST(QelTrace, LocalizationInitUsesTheTablesUnderRuvDir) {
  LocalizationStateGuard state;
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

// An installation that already exports RUVDIR lets the library's own start-up load a default
// table; the agent's start-up replaces that handle and must release it (the sanitizer build
// reports it otherwise).
TEST(QelTrace, LocalizationInitReleasesTheDefaultItReplaces) {
  LocalizationStateGuard state;
  setenv("LC_ALL", "C", 1);
  setenv("RUVDIR", ZEL_DATA_DIR, 1);
  std::snprintf(ruvDir, sizeof ruvDir, "%s", ZEL_DATA_DIR);
  std::snprintf(nlsDir, sizeof nlsDir, "%s/nls/%%L/%%N.cat", ZEL_DATA_DIR);
  ruv_init();
  ruv_cs_t *first = ruv_get_def_cs();
  ASSERT_NE(ruv_cs_table(first, nullptr), nullptr) << "the library's start-up found no table";
  EXPECT_EQ(qelLocalizationInit(), 1);
  ASSERT_NE(default_codeset, nullptr);
  EXPECT_NE(default_codeset, first);
  EXPECT_EQ(ruv_get_def_cs(), default_codeset);
  EXPECT_STREQ(ruv_get_cs_name(default_codeset), "ANSIX341968");
  qelLocalizationFree();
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

namespace {

std::string contentOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(QelTrace, ErrorWritesTheSameRecordToTheTraceAndTheErrorTraceFile) {
  zeltest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Both handlers share one formatter whose date is a fixed text, so the two records of the
  // two logging calls can be compared byte for byte.
  const std::string props = dir.file("zellog.properties");
  zeltest::writeFile(props,
            "fixed.className=vlg_basicformatter\n"
            "fixed.dateTimeFormat=DATE\n"
            "fixed.separator=|\n"
            "traceFile.className=vlg_filehandler\n"
            "traceFile.formatterName=fixed\n"
            "traceFile.fileName=" + dir.file("trace.log") + "\n"
            "errorFile.className=vlg_filehandler\n"
            "errorFile.formatterName=fixed\n"
            "errorFile.fileName=" + dir.file("error.log") + "\n"
            "agentLogger.className=vlg_pdlogger\n"
            "agentLogger.level=DEBUG_MIN\n"
            "agentLogger.agentTraceLogger.SYSTEM.listenerNames=traceFile\n"
            "agentLogger.agentTraceErrorLogger.listenerNames=errorFile\n");
  ASSERT_EQ(VlgOpenToolkit(props.c_str()), 1);
  assignAgentComponentHandlers();
  ASSERT_NE(traceLoggers[TRACE_SYSTEM], nullptr);
  ASSERT_NE(traceErrorLogger, nullptr);
  EXPECT_EQ(Error(traceLoggers[TRACE_SYSTEM], "qel_file.cpp", "openIt", 77, "cannot open %s: %d", VLG_PARM_STRING,
                  "/x", VLG_PARM_INT, 13, VLG_PARM_END),
            traceLoggers[TRACE_SYSTEM]);
  for (VlgObject &logger : traceLoggers) {
    VlgReleaseObject(logger);
    logger = nullptr;
  }
  for (VlgObject *logger : {&messageLogger, &consoleLogger, &traceErrorLogger}) {
    VlgReleaseObject(*logger);
    *logger = nullptr;
  }
  EXPECT_EQ(VlgCloseToolkit(0), 0);

  const std::string trace = contentOf(dir.file("trace.log"));
  EXPECT_NE(trace.find("DATE|qel_file.cpp|openIt|77|"), std::string::npos) << trace;
  EXPECT_NE(trace.find("cannot open /x: 13\n"), std::string::npos) << trace;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
  EXPECT_EQ(contentOf(dir.file("error.log")), trace);
}
