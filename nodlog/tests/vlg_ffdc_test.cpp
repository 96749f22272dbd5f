// The capture trigger handler: its settings and their acceptance rules, the trigger decision
// with its inclusive repeat bound, the dated directories and the disk quota with its clean-up.
#include "vlg_ffdc.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "bry_memory.h"
#include "vlg_ffdc_fixture.h"

using vlg_test::exists;
using vlg_test::makeAgedFile;
using vlg_test::setCfg;
using vlg_test::timedEvent;

namespace {

// Exercises the capture trigger handler on real files in a temporary directory, with event times
// chosen by the tests instead of waiting. Settings are stored with setCfg before the handler is
// fetched, or changed on the live object with VlgSetObjProp. Opening resolves the filter and
// creates the base directory, which the trigger decision then depends on. Opening, closing, making
// directories and checking space are called with the API mutex held. The quota tests build on the
// same helpers and add a tree of aged files and links.
class Trigger : public vlg_test::FFDCToolkit {
 protected:
  // Stores only the class name; other settings wanted from the start must already be stored under
  // the same name.
  VlgObject trigger(const char *name = "cap") {
    setCfg(name, "className", "vlg_ffdc_trigger_handler");
    return hold(VlgGetObject(name, nullptr));
  }
  // Takes over the string: copies it, frees it, and shows null as "(none)".
  std::string text(char *owned) {
    std::string s = owned != nullptr ? owned : "(none)";
    BryMemoryFree(owned);
    return s;
  }
  // The time is passed in milliseconds as the event's own, so repeat intervals are tested without
  // sleeping.
  int should(VlgObject h, uint64_t at, const char *msg = "KARAG071E x") {
    return askAt(vlgShouldFFDCActionOccur, h, VLG_LEVEL_ERROR, at, msg);
  }
  void open(VlgObject h) {
    ASSERT_EQ(vlgAPIMutexLock(), 1);
    VlgFFDCTriggerHandlerFOpen(h);
    vlgAPIMutexUnlock();
  }
};

TEST_F(Trigger, DefaultsAndAcceptanceRules) {
  VlgObject h = trigger();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VlgFFDCTriggerHandlerGetMaxDisk(h), 10485760);
  // 0.75 of 10,485,760 bytes is 7,864,320, and 0.9 of it is 9,437,184; the getters return the
  // fractions, not bytes.
  EXPECT_DOUBLE_EQ(VlgFFDCTriggerHandlerGetFirstWarning(h) * 10485760, 7864320.0);
  EXPECT_DOUBLE_EQ(VlgFFDCTriggerHandlerGetSecondWarning(h) * 10485760, 9437184.0);
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetQuotaPolicy(h)), "QUOTA_AUTODELETE");
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetBaseDir(h)), "(none)");
  EXPECT_EQ(VlgFFDCTriggerHandlerGetInterval(h), 0);

  struct Case {
    const char *prop, *value;
  };
  // Refused values leave the setting as it was and report no message. The fractions 0 and 1 are
  // themselves refused, and policy names must match in letter case.
  const Case kIgnored[] = {{"firstWarning", "1"},   {"firstWarning", "0"},
                           {"firstWarning", "-0.5"}, {"firstWarning", "half"},
                           {"maxDiskSpace", "0"},   {"maxDiskSpace", "-5"},
                           {"triggerRepeatTime", "0"}, {"quotaPolicy", "quota_suspend"},
                           {"quotaPolicy", "QUOTA_NEVER"}};
  for (const auto &c : kIgnored) VlgSetObjProp(h, c.prop, c.value);
  EXPECT_DOUBLE_EQ(VlgFFDCTriggerHandlerGetFirstWarning(h), 0.75);
  EXPECT_EQ(VlgFFDCTriggerHandlerGetMaxDisk(h), 10485760);
  EXPECT_EQ(VlgFFDCTriggerHandlerGetInterval(h), 0);
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetQuotaPolicy(h)), "QUOTA_AUTODELETE");

  // The second warning may lie below the first: 0.25 is taken beside 0.5. Backslashes in baseDir
  // are turned into slashes.
  const Case kTaken[] = {{"firstWarning", "0.5"},    {"secondWarning", "0.25"},
                         {"maxDiskSpace", "5000"},  {"triggerRepeatTime", "60000"},
                         {"quotaPolicy", "QUOTA_SUSPEND"}, {"baseDir", "C:\\ffdc\\dir"},
                         {"triggerFilter", "cap.filter"}};
  for (const auto &c : kTaken) VlgSetObjProp(h, c.prop, c.value);
  EXPECT_DOUBLE_EQ(VlgFFDCTriggerHandlerGetFirstWarning(h), 0.5);
  EXPECT_DOUBLE_EQ(VlgFFDCTriggerHandlerGetSecondWarning(h), 0.25);
  EXPECT_EQ(VlgFFDCTriggerHandlerGetMaxDisk(h), 5000);
  EXPECT_EQ(VlgFFDCTriggerHandlerGetInterval(h), 60000);
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetQuotaPolicy(h)), "QUOTA_SUSPEND");
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetBaseDir(h)), "C:/ffdc/dir");
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetFilterName(h)), "cap.filter");

  // A name of 300 characters is cut to 255 without a message.
  VlgSetObjProp(h, "baseDir", std::string(300, 'd').c_str());
  EXPECT_EQ(text(VlgFFDCTriggerHandlerGetBaseDir(h)).size(), 255u);
  EXPECT_TRUE(reportedKeys().empty());
}

// Opening such a handler reports both gaps at once, and afterwards it declines to act even on an
// error event.
TEST_F(Trigger, OpenWithoutFilterOrBaseDirReportsBoth) {
  VlgObject h = trigger();
  open(h);
  EXPECT_EQ(reportedKeys(), (std::vector<int>{151, 152}));
  EXPECT_EQ(should(h, 1000), 0);
}

// The trigger's bound is inclusive where the message-id filter's is exclusive: at exactly
// t + 60,000 ms the filter lets the id through again, the trigger does not act yet.
TEST_F(Trigger, RepeatBoundIsInclusiveBesideTheFiltersExclusiveOne) {
  // Both intervals are set to the same 60,000 ms, so the two bounds can differ only at exactly
  // that distance.
  setCfg("cap.filter", "className", "vlg_msgidfilter");
  setCfg("cap.filter", "msgIdRepeatTime", "60000");
  setCfg("cap", "triggerFilter", "cap.filter");
  setCfg("cap", "triggerRepeatTime", "60000");
  setCfg("cap", "baseDir", base_.c_str());
  VlgObject h = trigger();
  open(h);
  EXPECT_TRUE(reportedKeys().empty());
  EXPECT_TRUE(exists(base_));
  VlgObject filter = hold(VlgFFDCTriggerHandlerGetFilter(h));
  ASSERT_NE(filter, nullptr);

  const uint64_t t = 1'700'000'000'000ULL;
  EXPECT_EQ(should(h, t), 1);
  EXPECT_EQ(should(h, t + 59'999), 0);  // the filter suppresses the repeat
  EXPECT_EQ(should(h, t + 60'000), 0);  // the filter passes it, the trigger waits
  // A new id passes the filter, and 60,001 ms have gone by since the action at t. The refusal at t
  // + 60,000 must not have restarted the interval, or this would be 0.
  EXPECT_EQ(should(h, t + 60'001, "KARAG072E other"), 1);
  EXPECT_EQ(should(h, t + 60'002, "KARAG071W blocked by the filter"), 0);

  // Closing drops the filter; the next open resolves the name again.
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  VlgFFDCTriggerHandlerFClose(h);
  vlgAPIMutexUnlock();
  EXPECT_EQ(VlgFFDCTriggerHandlerGetFilter(h), nullptr);
  open(h);
  VlgObject again = hold(VlgFFDCTriggerHandlerGetFilter(h));
  EXPECT_EQ(again, filter);
}

// tm counts years from 1900 and months from 0. tm_isdst of -1 lets mktime work out daylight
// saving, so the result is the given wall-clock time in the local zone.
uint64_t localMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<uint64_t>(mktime(&tm)) * 1000 + ms;
}

// The two events are 1 ms apart across local midnight, so they must land in different directories.
// The first handler stores the path in the event's ffdcDir property; the second finds it there,
// returns the same path and does not create its own base directory.
TEST_F(Trigger, DatedDirectoriesByLocalDateSharedByTheHandlersOfOneEvent) {
  setCfg("cap", "baseDir", base_.c_str());
  setCfg("cap2", "baseDir", (tmp_ / "other").c_str());
  VlgObject h = trigger();
  VlgObject h2 = trigger("cap2");
  const uint64_t lastMs = localMs(2026, 12, 15, 23, 59, 59, 999);
  const uint64_t firstMs = localMs(2026, 12, 16, 0, 0, 0, 0);
  VlgEvent late = timedEvent(VLG_LEVEL_ERROR, lastMs, "x", VLG_PARM_END);
  VlgEvent early = timedEvent(VLG_LEVEL_ERROR, firstMs, "x", VLG_PARM_END);
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  char *a = vlgMakeFFDCDir(h, late);
  char *b = vlgMakeFFDCDir(h, early);
  char *c = vlgMakeFFDCDir(h2, late);  // the event already names its directory
  vlgAPIMutexUnlock();
  EXPECT_EQ(std::string(a), base_ + "/2026.12.15/");
  EXPECT_EQ(std::string(b), base_ + "/2026.12.16/");
  EXPECT_EQ(std::string(c), std::string(a));
  EXPECT_TRUE(exists(base_ + "/2026.12.15"));
  EXPECT_TRUE(exists(base_ + "/2026.12.16"));
  EXPECT_FALSE(exists(tmp_ / "other"));
  uint8_t found = 0;
  char *prop = VlgGetEventProp(late, "ffdcDir", &found);
  EXPECT_EQ(std::string(prop), std::string(a));
  // Each returned string is a separate copy owned by the test, even where the texts are equal.
  for (char *s : {a, b, c, prop}) BryMemoryFree(s);
  VlgFreeEvent(late);
  VlgFreeEvent(early);
}

class Quota : public Trigger {
 protected:
  // Twelve files of 1,000,000 bytes, file 0 the oldest, in two directories, with a link loop
  // and a link to a file outside the base directory.
  void fill() {
    // These tests do not open the handler, so the base directory is made by hand.
    ASSERT_EQ(mkdir(base_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base_ + "/d").c_str(), 0700), 0);
    // Ages run from 1000 down to 989 seconds, so no two files tie and the order of deletion is
    // fixed.
    for (int i = 0; i < 12; ++i) makeAgedFile(path(i), 1'000'000, 1000 - i);
    // Older than each file in the tree, so a clean-up that followed the link would take this one
    // first.
    makeAgedFile(tmp_ / "outside", 5'000'000, 5000);
    ASSERT_EQ(symlink(base_.c_str(), (base_ + "/d/loop").c_str()), 0);
    ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (base_ + "/old-link").c_str()), 0);
  }
  // Even numbers lie in the base directory and odd ones in d, so deleting by age has to compare
  // files across both directories.
  std::string path(int i) { return base_ + (i % 2 == 0 ? "/f" : "/d/f") + std::to_string(i); }
  VlgObject handler(const char *policy) {
    setCfg("cap", "baseDir", base_.c_str());
    setCfg("cap", "quotaPolicy", policy);
    setCfg("cap", "warnOnDiskSpace", "1");
    return trigger();
  }
  // Uses EXPECT for the lock because the fatal ASSERT form cannot be used in a function that
  // returns a value.
  int available(VlgObject h, int64_t needed) {
    EXPECT_EQ(vlgAPIMutexLock(), 1);
    int r = vlgIsFFDCSpaceAvailable(h, needed);
    vlgAPIMutexUnlock();
    return r;
  }
};

// Twelve files of 1,000,000 bytes make 12,000,000. Following the links would add the outside file
// or run round the loop. A missing directory counts as 0.
TEST_F(Quota, CountFollowsNoLinks) {
  fill();
  EXPECT_EQ(vlgCountFFDCSpaceUsed(base_.c_str()), 12'000'000);
  EXPECT_EQ(vlgCountFFDCSpaceUsed((tmp_ / "missing").c_str()), 0);
}

// 12,000,000 bytes used exceed the default limit of 10,485,760. Deleting goes on until use is
// below the first warning, 7,864,320: four files gone leave 8,000,000, still too much, and the
// fifth leaves 7,000,000. So files 0 to 4 go and 5 to 11 stay.
TEST_F(Quota, AutoDeleteRemovesTheOldestDownToTheFirstWarning) {
  fill();
  VlgObject h = handler("QUOTA_AUTODELETE");
  EXPECT_EQ(available(h, 100'000), 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(exists(path(i)), i >= 5) << path(i);
  EXPECT_EQ(vlgCountFFDCSpaceUsed(base_.c_str()), 7'000'000);
  EXPECT_TRUE(exists(tmp_ / "outside"));
  EXPECT_TRUE(exists(base_ + "/old-link"));  // not a regular file: left alone
  EXPECT_EQ(reportedKeys(), (std::vector<int>{160, 155}));
}

// The same overfull tree as for deletion, but the answer is 0 and the second key is 161 instead of
// 155.
TEST_F(Quota, SuspendRefusesAndDeletesNothing) {
  fill();
  VlgObject h = handler("QUOTA_SUSPEND");
  EXPECT_EQ(available(h, 100'000), 0);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(exists(path(i)));
  EXPECT_EQ(reportedKeys(), (std::vector<int>{160, 161}));
}

TEST_F(Quota, IgnoreAndRoomLeftLetTheCaptureGoAhead) {
  fill();
  VlgObject h = handler("QUOTA_IGNORE");
  VlgSetObjProp(h, "warnOnDiskSpace", "2");  // only exactly 1 warns
  EXPECT_EQ(available(h, 100'000), 1);
  VlgSetObjProp(h, "quotaPolicy", "QUOTA_SUSPEND");
  // 12,000,000 used and 100,000 needed fit under 20,000,000, so the suspend policy does not come
  // into play.
  VlgSetObjProp(h, "maxDiskSpace", "20000000");
  EXPECT_EQ(available(h, 100'000), 1);
  VlgSetObjProp(h, "warnOnDiskSpace", "true");  // not a number: unchanged
  // One byte too many: 12,000,000 + 8,000,001 is 20,000,001. Only 161 is reported, because the
  // warning setting is still 2.
  EXPECT_EQ(available(h, 8'000'001), 0);
  EXPECT_EQ(reportedKeys(), std::vector<int>{161});
}

}  // namespace
