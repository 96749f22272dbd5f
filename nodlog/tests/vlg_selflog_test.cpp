// Self-reporting: what reaches the sink, the typed parameters, platform errors and the
// re-entry guard.
#include "vlg_selflog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_parm.h"
#include "vlg_selflog_intl.h"

namespace {

// Holds copies of everything one delivery passed to the sink, so a test can compare the values
// after the delivery has returned, when the caller's parameter list may be gone.
struct Report {
  std::string catalog;
  int level;
  int key;
  std::string text;
  std::vector<std::string> parms;  // "marker:value"
};

// The sink is a plain function pointer with no context argument, so what it collects has to live
// in file-level variables. SetUp resets both of them before each test that uses the fixture.
std::vector<Report> gReports;
int gNestedCalls = 0;

// The marker decides which member of the value is read, so a parameter stored under the wrong
// marker shows up as a wrong string. BOOL and CHAR share the byte member: 'x' comes out as
// "506:120". Markers not listed are read as strings.
std::string parmText(const VlgParm *p) {
  std::string v;
  switch (p->marker) {
    case VLG_PARM_BOOL:
    case VLG_PARM_CHAR:
      v = std::to_string(p->value.byteValue);
      break;
    case VLG_PARM_INT:
      v = std::to_string(p->value.intValue);
      break;
    case VLG_PARM_LONG:
      v = std::to_string(p->value.longValue);
      break;
    case VLG_PARM_FLOAT:
      v = std::to_string(p->value.floatValue);
      break;
    case VLG_PARM_DOUBLE:
      v = std::to_string(p->value.doubleValue);
      break;
    default:
      v = p->value.stringValue != nullptr ? p->value.stringValue : "(null)";
  }
  return std::to_string(p->marker) + ":" + v;
}

void record(const char *catalog, int level, int key, const char *text, VlgParmList parms) {
  // A std::string cannot be built from a null pointer, hence the substitute for a missing text.
  Report r{catalog, level, key, text != nullptr ? text : "(null)", {}};
  for (VlgParmListIter it = vlgIntlParmListIterator(parms); it != nullptr; it = it->next)
    r.parms.push_back(parmText(it->element));
  gReports.push_back(r);
}

// A sink that reports again from inside its delivery, as a failing error handler would.
void reentering(const char *catalog, int level, int key, const char *text, VlgParmList parms) {
  // Recording comes before the nested reports, so the outer report is the first entry in gReports.
  // Both nested calls would come back into this function if the guard let them through, and each
  // such entry would raise gNestedCalls.
  record(catalog, level, key, text, parms);
  ++gNestedCalls;
  vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
  VlgReportPlatformErr(CxStatus{CX_STATUS_PLATFORM, ENOMEM});
}

class SelfLog : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    gNestedCalls = 0;
    // The sink that was active is kept and put back by TearDown. A test may install another sink
    // in between and ignore the returned one, because previous_ still holds the original.
    previous_ = vlgIntlSetSelfLogSink(record);
  }
  void TearDown() override { vlgIntlSetSelfLogSink(previous_); }

 private:
  VlgSelfLogSink previous_ = nullptr;
};

}  // namespace

TEST_F(SelfLog, ReportsCarryCatalogKeyLevelAndTypedParameters) {
  // The argument list carries no count: it is a run of marker and value pairs, and VLG_PARM_END
  // tells the reader where to stop.
  vlgIntlLogVA(VLG_LEVEL_ERROR, 61, kVlgMessages[61], VLG_PARM_STRING, "obj", VLG_PARM_STRING,
               "vlg_basiclogger", VLG_PARM_STRING, "vlg_filehandler", VLG_PARM_END);
  // Variadic arguments are promoted, so 'x' and the BOOL value travel as int and the FLOAT value
  // as double. The value 5000000000 does not fit in 32 bits, which shows that LONG is not narrowed
  // on the way.
  vffdcIntlLogVA(VLG_LEVEL_WARN, 10, kVffdcMessages[10], VLG_PARM_INT, -5, VLG_PARM_LONG, 5000000000L,
                 VLG_PARM_CHAR, 'x', VLG_PARM_BOOL, 1, VLG_PARM_DOUBLE, 2.5, VLG_PARM_FLOAT, 0.5,
                 VLG_PARM_STRING, static_cast<const char *>(nullptr), VLG_PARM_END);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[0].catalog, "vlgmsg");
  EXPECT_EQ(gReports[0].level, VLG_LEVEL_ERROR);
  EXPECT_EQ(gReports[0].key, 61);
  EXPECT_EQ(gReports[0].text, kVlgMessages[61]);
  EXPECT_EQ(gReports[0].parms,
            (std::vector<std::string>{"507:obj", "507:vlg_basiclogger", "507:vlg_filehandler"}));
  EXPECT_EQ(gReports[1].catalog, "vffdcmsg");
  // std::to_string writes six decimals, which gives 2.500000 and 0.500000. A null string stays in
  // the list as a parameter of its own instead of ending it.
  EXPECT_EQ(gReports[1].parms,
            (std::vector<std::string>{"502:-5", "503:5000000000", "506:120", "501:1", "505:2.500000",
                                      "504:0.500000", "507:(null)"}));
}

TEST_F(SelfLog, LevelsAndPropertiesAreSkippedAndAnUnknownMarkerEndsTheList) {
  // The level in marker position is skipped alone, and the property marker is skipped with its
  // name and its typed value. "level" is then kept, and 12345, being no known marker, stops the
  // reading before the last pair, so one parameter remains and no VLG_PARM_END is needed.
  vlgIntlLogVA(VLG_LEVEL_WARN, 4, kVlgMessages[4], VLG_LEVEL_FATAL, VLG_PARM_PROP, "name",
               VLG_PARM_STRING, "value", VLG_PARM_STRING, "level", 12345, VLG_PARM_STRING,
               "never read");
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].parms, (std::vector<std::string>{"507:level"}));
}

TEST_F(SelfLog, PlatformErrorsBecomeWarningsWithTheSystemText) {
  // A status that holds no error must leave the sink untouched.
  VlgReportPlatformErr(cxStatusOk());
  EXPECT_TRUE(gReports.empty());
  VlgReportPlatformErr(cxStatusErr(ENOENT));
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].catalog, "vlgmsg");
  EXPECT_EQ(gReports[0].level, VLG_LEVEL_WARN);
  // The text comes from strerror and not from a message table, and the report carries key 0 with
  // it.
  EXPECT_EQ(gReports[0].key, 0);
  EXPECT_EQ(gReports[0].text, std::strerror(ENOENT));
  EXPECT_TRUE(gReports[0].parms.empty());
}

TEST_F(SelfLog, CheckPtrReportsOnlyNull) {
  int x = 0;
  // The pointer comes back unchanged, so the check can be wrapped around an expression that yields
  // a pointer.
  EXPECT_EQ(vlgFFDCCheckPtr(&x), &x);
  EXPECT_TRUE(gReports.empty());
  EXPECT_EQ(vlgFFDCCheckPtr(nullptr), nullptr);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].catalog, "vffdcmsg");
  EXPECT_EQ(gReports[0].level, VLG_LEVEL_ERROR);
  EXPECT_EQ(gReports[0].key, 10);
  EXPECT_EQ(gReports[0].text, "VLGFF0010E Out of memory.");
}

TEST_F(SelfLog, ReportsFromInsideADeliveryAreDropped) {
  vlgIntlSetSelfLogSink(reentering);
  vlgIntlLogVA(VLG_LEVEL_ERROR, 1, kVlgMessages[1], VLG_PARM_STRING, "nodlog.errorLogger",
               VLG_PARM_END);
  // One delivery took place although the sink made two further reports, one through each entry
  // point. Both were dropped, not queued for later.
  EXPECT_EQ(gNestedCalls, 1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].key, 1);
  // The guard is lifted once the delivery returns.
  vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
  // The second delivery nests in the same way, so each counter rises by exactly one.
  EXPECT_EQ(gNestedCalls, 2);
  EXPECT_EQ(gReports.size(), 2u);
}

// This test does without the fixture, whose SetUp would install a recording sink. A null sink
// stands for the closed toolkit, and the test passes when both calls simply return.
TEST(SelfLogClosed, ReportsGoNowhereWhileTheToolkitIsClosed) {
  VlgSelfLogSink previous = vlgIntlSetSelfLogSink(nullptr);
  vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
  VlgReportPlatformErr(cxStatusErr(EIO));
  vlgIntlSetSelfLogSink(previous);
}
