// Trace and message-log settings on the configuration tool's built-in objects: the ranges of
// sizes and counts, and which trace loggers a trace level reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bry_memory.h"
#include "qel_logconf.h"
#include "qel_logsetup.h"
#include "qel_trace.h"
#include "vlg_object.h"

namespace {

// Applies trace and message-log settings and reads them back from the named handlers and loggers.
// The fixture sets up the logger before each test and shuts it down afterwards, so changed
// properties are read while that configuration is in place. Tests call the conf functions or
// loggerReload, then compare object properties, and for file counts also the global variables.
class QelLogConf : public ::testing::Test {
 protected:
  // The handlers are held here: an object nobody holds goes with its properties.
  void SetUp() override {
    ASSERT_EQ(loggerConfiguration(nullptr, QEL_LOG_MODE_INSTALL), 0);
    for (const char *h : kErrorHandlers) held_.push_back(VlgGetObject(h, "vlg_multiproc_filehandler"));
    for (VlgObject h : held_) ASSERT_NE(h, nullptr);
  }
  // Gives back the references taken in SetUp before the logger is shut down.
  void TearDown() override {
    for (VlgObject h : held_) VlgReleaseObject(h);
    shutDownLogger(0);
  }

  // Returns -1 when the property has no valid integer; the tests expect positive values, so a
  // missing one cannot pass.
  static int intProp(const char *handler, const char *name) {
    VlgObject h = VlgGetObject(handler, nullptr);
    uint8_t valid = 0;
    const int v = VlgGetObjPropInt(h, name, &valid);
    VlgReleaseObject(h);
    return valid != 0 ? v : -1;
  }
  // The property text is copied into the string before it is freed, and a missing property reads
  // as "(none)". The caller keeps its hold on the object.
  static std::string prop(VlgObject object, const char *name) {
    uint8_t found = 0;
    char *v = VlgGetObjProp(object, name, &found);
    std::string out = found != 0 && v != nullptr ? v : "(none)";
    BryMemoryFree(v);
    return out;
  }

  static constexpr const char *kErrorHandlers[] = {"agentHandler.agentCliTraceErrorHandler",
                                                   "agentHandler.agentDaemonTraceErrorHandler"};
  std::vector<VlgObject> held_;
};

// The order matters: GenerationCounts expects the ordinary trace handlers at 0 and 1 and the error
// handlers at 2 and 3.
const char *const kTraceHandlers[] = {"agentHandler.agentDaemonTraceHandler", "agentHandler.agentCliTraceHandler",
                                      "agentHandler.agentCliTraceErrorHandler",
                                      "agentHandler.agentDaemonTraceErrorHandler"};
const char *const kMessageHandlers[] = {"agentHandler.agentDaemonMessageHandler",
                                        "agentHandler.agentCliMessageHandler",
                                        "agentHandler.agentInstallMessageHandler"};

TEST_F(QelLogConf, SizesOutsideTheRangeGiveOneMebibyte) {
  struct Case {
    const char *text;
    int want;
  };
  // Both limits belong to the range: 65536 and 16777216 are kept, while 65535 and 16777217 fall
  // back to 1048576. Trailing text is ignored, so "200000x" gives 200000.
  const Case kCases[] = {{"0", 1048576},     {"65535", 1048576},    {"16777217", 1048576}, {"abc", 1048576},
                         {nullptr, 1048576}, {"65536", 65536},      {"16777216", 16777216}, {"200000x", 200000}};
  for (const auto &c : kCases) {
    confTraceSize(c.text);
    for (const char *h : kTraceHandlers) EXPECT_EQ(intProp(h, "maxFileBytes"), c.want) << h << " " << c.text;
    confMsgLogSize(c.text);
    for (const char *h : kMessageHandlers) EXPECT_EQ(intProp(h, "maxFileBytes"), c.want) << h << " " << c.text;
  }
}

TEST_F(QelLogConf, GenerationCounts) {
  // The text sets the ordinary trace count and the number sets the error count. Each falls back to
  // 6 by itself: "11" gives 6 while 2 is kept, and below "3" is kept while 0 gives 6.
  confTraceNumber("11", 2);
  EXPECT_EQ(traceNumberOfFiles, 6);
  EXPECT_EQ(traceErrorNumberOfFiles, 2);
  confTraceNumber("3", 0);
  EXPECT_EQ(traceNumberOfFiles, 3);
  EXPECT_EQ(traceErrorNumberOfFiles, 6);
  EXPECT_EQ(intProp(kTraceHandlers[0], "maxFiles"), 3);
  EXPECT_EQ(intProp(kTraceHandlers[1], "maxFiles"), 3);
  EXPECT_EQ(intProp(kTraceHandlers[2], "maxFiles"), 6);
  EXPECT_EQ(intProp(kTraceHandlers[3], "maxFiles"), 6);
  confMsgLogNumber("10");
  EXPECT_EQ(messageNumberOfFiles, 10);
  confMsgLogNumber("0");
  EXPECT_EQ(messageNumberOfFiles, 6);
  for (const char *h : kMessageHandlers) EXPECT_EQ(intProp(h, "maxFiles"), 6) << h;
}

TEST_F(QelLogConf, TraceLevelReachesOnlyLoggersThatDoNotKeepTheirOwn) {
  VlgObject keeps = traceLoggers[TRACE_NETWORK], off = traceLoggers[TRACE_LICENSE];
  ASSERT_NE(keeps, nullptr);
  // With "isInherited" set to "true", a logger keeps its own level: this one stays at DEBUG_MIN
  // while TRACE_SYSTEM goes to DEBUG_MAX.
  VlgSetObjProp(keeps, "isInherited", "true");
  VlgSetObjProp(off, "isInherited", "true");
  // A logger that keeps the level DEBUG_NULL gets "logging" set to "FALSE" by confTraceLevel,
  // whereas the other one gets no such property.
  VlgSetObjProp(off, "level", "DEBUG_NULL");
  confTraceLevel("MAX");
  EXPECT_EQ(prop(traceLoggers[TRACE_SYSTEM], "level"), "DEBUG_MAX");
  EXPECT_EQ(prop(keeps, "level"), "DEBUG_MIN");
  EXPECT_EQ(prop(keeps, "logging"), "(none)");
  EXPECT_EQ(prop(off, "logging"), "FALSE");
  // The arguments are the trace level, the trace size and the message-log size; both sizes lie
  // within the range, so they arrive unchanged.
  EXPECT_EQ(loggerReload("MID", "70000", "80000"), 0);
  EXPECT_EQ(prop(traceLoggers[TRACE_INSTALL], "level"), "DEBUG_MID");
  EXPECT_EQ(intProp(kTraceHandlers[0], "maxFileBytes"), 70000);
  EXPECT_EQ(intProp(kMessageHandlers[2], "maxFileBytes"), 80000);
  // Text that names no level selects DEBUG_MIN instead of leaving the level as it was.
  confTraceLevel("anything");
  EXPECT_EQ(prop(traceLoggers[TRACE_CORE], "level"), "DEBUG_MIN");
}

}  // namespace
