// Objects: get-or-create by name and class, reference counting and destruction, listeners,
// the properties every object understands and the reports of failed look-ups.
#include "vlg_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vlg_log.h"
#include "vlg_object_fixture.h"

using vlg_test::gClosed;
using vlg_test::gSeen;
using vlg_test::gCfgChanges;
using vlg_test::setCfg;

namespace {

class Objects : public vlg_test::Toolkit {};

// Gives the names in listener order. Each object taken from the iterator is a counted reference,
// and one left unreleased would make the check in TearDown fail.
std::vector<std::string> listenerNames(VlgObject obj) {
  std::vector<std::string> out;
  for (VlgListenerGroupIter it = VlgGetListeners(obj); VlgListenerGroupIterHasNext(it) != 0;
       it = VlgListenerGroupIterNext(it)) {
    VlgObject l = VlgListenerGroupIterGet(it);
    char *name = VlgGetObjectName(l);
    out.emplace_back(name);
    BryMemoryFree(name);
    VlgReleaseObject(l);
  }
  return out;
}

}  // namespace

TEST_F(Objects, SameNameSameObjectAndDestroyWhenOnlyTheRegistryHoldsIt) {
  VlgObject a = VlgGetObject("app.out", "test_recorder");
  VlgObject b = VlgGetObject("app.out", "test_recorder");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(VlgAreObjectsEqual(a, b), 1);
  EXPECT_EQ(a->refCount, 3u) << "registry and two holders";
  // One set belongs to test.errors, which the fixture created, and one to app.out; the second
  // look-up of app.out allocated none.
  EXPECT_EQ(vlg_test::gVarsAlive, 2) << "the error handler's variables and these";
  VlgReleaseObject(a);
  EXPECT_TRUE(gClosed.empty());
  // The registry is read directly here, so the test must take the API lock itself. The object
  // found carries a new reference, which is why it is released below.
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  VlgObject again = vlgToolkitGetObjInstance("app.out");
  vlgAPIMutexUnlock();
  EXPECT_EQ(again, b);
  VlgReleaseObject(again);
  VlgReleaseObject(b);
  // The count went 3, 2 after releasing a, 3 with the registry look-up, then 2 and 1. At 1 only
  // the registry is left, and the object is closed and removed.
  EXPECT_EQ(gClosed, std::vector<std::string>{"app.out"});
  EXPECT_EQ(vlg_test::gVarsAlive, 1);
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(vlgToolkitGetObjInstance("app.out"), nullptr);
  vlgAPIMutexUnlock();
}

TEST_F(Objects, ANewHandlerGetsTheDefaultFormatter) {
  VlgObject h = VlgGetObject("app.out", "test_recorder");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->formatter, nullptr);
  EXPECT_STREQ(h->formatter->name, "nodlog.defaultFormatter");
  VlgObject f = VlgGetObject("nodlog.defaultFormatter", nullptr);
  // Compares pointers: the look-up by name must give the very formatter the handler holds.
  EXPECT_EQ(f, h->formatter);
  VlgReleaseObject(f);
  VlgReleaseObject(h);
}

TEST_F(Objects, ClassMismatchAndMissingClassesAreReported) {
  VlgObject logger = VlgGetObject("app.log", "vlg_basiclogger");
  ASSERT_NE(logger, nullptr);
  // The name is found first and the class compared afterwards. The result is a mismatch report,
  // although the fixture registers no vlg_filehandler.
  EXPECT_EQ(VlgGetObject("app.log", "vlg_filehandler"), nullptr);
  EXPECT_EQ(VlgGetObject("app.none", nullptr), nullptr);
  EXPECT_EQ(VlgGetObject("app.other", "no_such_class"), nullptr);
  setCfg("app.bad", "className", "also_missing");
  EXPECT_EQ(VlgGetObject("app.bad", nullptr), nullptr);
  // In order: 61 for the class mismatch, 63 for a name without any class, then 62 twice for an
  // unknown class, once passed by the caller and once read from the configuration.
  EXPECT_EQ(reportedKeys(), (std::vector<int>{61, 63, 62, 62}));
  auto reports = seenBy("test.errors");
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].catalog, "vlgmsg");
  EXPECT_EQ(reports[0].set, 1);
  EXPECT_EQ(reports[0].level, VLG_LEVEL_ERROR);
  EXPECT_EQ(reports[0].isMessage, 1);
  // The parameters follow the positions in the text of message 61: object, its actual class,
  // requested class. The number before each colon is the marker that parmText adds.
  EXPECT_EQ(reports[0].parms,
            (std::vector<std::string>{"507:app.log", "507:vlg_basiclogger", "507:vlg_filehandler"}));
  EXPECT_EQ(reports[1].parms, (std::vector<std::string>{"507:app.none"}));
  EXPECT_EQ(reports[3].parms, (std::vector<std::string>{"507:also_missing", "507:app.bad"}));
  VlgReleaseObject(logger);
}

TEST_F(Objects, TheClassNameIsInheritedThroughTheConfigurationTree) {
  setCfg("app", "className", "vlg_basiclogger");
  // Neither app.sub.deep nor app.sub has a class name, so the one set on app applies.
  VlgObject logger = VlgGetObject("app.sub.deep", nullptr);
  ASSERT_NE(logger, nullptr);
  EXPECT_STREQ(logger->cls->name, "vlg_basiclogger");
  // Without a configured level the logger starts at DEBUG_MIN, which leaves out the more detailed
  // DEBUG_MID until the level is changed to DEBUG_MAX.
  EXPECT_EQ(logger->level, VLG_LEVEL_DEBUG_MIN);
  EXPECT_EQ(VlgIsLoggable(logger, VLG_LEVEL_DEBUG_MID), 0);
  VlgSetObjProp(logger, "level", "DEBUG_MAX");
  EXPECT_EQ(VlgIsLoggable(logger, VLG_LEVEL_DEBUG_MID), 1);
  VlgReleaseObject(logger);
}

TEST_F(Objects, ListenerNamesReplaceTheListenersAndAGroupHoldsNoDuplicates) {
  setCfg("h1", "className", "test_recorder");
  setCfg("h2", "className", "test_recorder");
  setCfg("h3", "className", "test_recorder");
  VlgObject logger = VlgGetObject("app.log", "vlg_basiclogger");
  ASSERT_NE(logger, nullptr);
  // Space, tab and newline all separate names, and those at either end produce no empty name.
  VlgSetObjProp(logger, "listenerNames", " h1\th2\n");
  EXPECT_EQ(listenerNames(logger), (std::vector<std::string>{"h1", "h2"}));
  // Of the four names two become listeners: nobody cannot be created and is skipped, and the
  // second h3 is already in the group.
  VlgSetObjProp(logger, "listenerNames", "h3 nobody h2 h3");
  EXPECT_EQ(listenerNames(logger), (std::vector<std::string>{"h3", "h2"}));
  // h2 is closed although the new list names it too. The logger held the only reference besides
  // the registry, so h2 is destroyed and then created again.
  EXPECT_EQ(gClosed, (std::vector<std::string>{"h1", "h2"}))
      << "every listener is released before the new names are looked up";
  VlgObject h2 = VlgGetObject("h2", nullptr);
  // The test's own reference keeps h2 alive after its removal, so the same object can be added
  // again below.
  VlgRemListener(logger, h2);
  VlgAddListener(logger, nullptr);
  // Adding null in the line above changed nothing.
  EXPECT_EQ(listenerNames(logger), (std::vector<std::string>{"h3"}));
  VlgAddListener(logger, h2);
  VlgAddListener(logger, h2);
  // The second add had no effect, and h2 now stands behind h3 because listeners keep the order in
  // which they were added.
  EXPECT_EQ(listenerNames(logger), (std::vector<std::string>{"h3", "h2"}));
  VlgReleaseObject(h2);
  VlgReleaseObject(logger);
  EXPECT_EQ(reportedKeys(), std::vector<int>{63}) << "nobody has no class";
}

TEST_F(Objects, LoggingPropertyAndTheDescriptionOfTheClass) {
  VlgObject a = VlgGetObject("h.a", "test_recorder");
  VlgObject b = VlgGetObject("h.b", "test_recorder");
  struct Case { const char *value; uint8_t enabled; };
  const Case kCases[] = {{"FALSE", 0}, {"maybe", 0}, {"TRUE", 1}, {"Off", 0}, {"on", 1}, {"", 1}};
  // The values go to the same handler one after another, so each row starts from the state the row
  // above left; "maybe" finds the handler disabled and leaves it so.
  for (const auto &c : kCases) {
    VlgSetObjProp(a, "logging", c.value);
    EXPECT_EQ(VlgIsObjectEnabled(a), c.enabled) << c.value;
  }
  EXPECT_EQ(VlgGetObjectDesc(a), nullptr);
  VlgSetObjProp(a, "description", "records events");
  VlgSetObjProp(a, "descriptionSet", "3");
  VlgSetObjProp(a, "descriptionKey", "x");
  // Set through a and read through b: both handlers point to one class record, so a change to
  // either shows in both.
  char *desc = VlgGetObjectDesc(b);
  EXPECT_STREQ(desc, "records events") << "the description belongs to the class";
  BryMemoryFree(desc);
  EXPECT_EQ(b->cls->description->set, 3);
  EXPECT_EQ(b->cls->description->key, 0) << "invalid text reads as 0";
  VlgReleaseObject(a);
  VlgReleaseObject(b);
}

TEST_F(Objects, TypedObjectPropertiesNotifyTheClass) {
  VlgObject h = VlgGetObject("h.a", "test_recorder");
  // The value does not fit in 32 bits, so a detour through int would show.
  VlgSetObjPropLong(h, "big", 5000000000LL);
  VlgSetObjPropDouble(h, "ratio", 0.25);
  VlgSetObjPropBool(h, "flag", 1);
  uint8_t valid = 0;
  EXPECT_EQ(VlgGetObjPropLong(h, "big", &valid), 5000000000LL);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(VlgGetObjPropDouble(h, "ratio", &valid), 0.25);
  EXPECT_EQ(VlgGetObjPropBool(h, "flag", &valid), 1);
  EXPECT_EQ(VlgGetObjPropInt(h, "missing", &valid), 0);
  // The valid flag is what tells a missing property from a stored 0.
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(VlgGetObjPropInt(nullptr, "big", &valid), 0);
  // One notification for each set, in calling order; the reads add none.
  EXPECT_EQ(gCfgChanges, (std::vector<std::pair<std::string, std::string>>{
                             {"h.a", "big"}, {"h.a", "ratio"}, {"h.a", "flag"}}));
  VlgReleaseObject(h);
}

TEST_F(Objects, ALoggerWithoutListenersReportsIt) {
  VlgObject logger = VlgGetObject("app.log", "vlg_basiclogger");
  VlgLogInfo(logger, "cat", 1, 2, "hello", VLG_PARM_END);
  // Key 1 is the message about a logger without listeners, and its one parameter is the logger's
  // name.
  EXPECT_EQ(reportedKeys(), std::vector<int>{1});
  EXPECT_EQ(seenBy("test.errors")[0].parms, std::vector<std::string>{"507:app.log"});
  VlgReleaseObject(logger);
}

TEST_F(Objects, TheErrorLoggerWithoutListenersDoesNotReportForever) {
  VlgSetObjProp(errorLogger_, "listenerNames", "");
  VlgObject logger = VlgGetObject("app.log", "vlg_basiclogger");
  VlgLogInfo(logger, "cat", 1, 2, "hello", VLG_PARM_END);
  // The report about app.log goes to an error logger that has no listeners either. Reporting that
  // in turn would never end, so the return of the call above is part of what is tested.
  EXPECT_TRUE(gSeen.empty());
  VlgReleaseObject(logger);
}

TEST_F(Objects, FiltersPassWhatTheirTestLetsThrough) {
  setCfg("app.log", "className", "vlg_basiclogger");
  setCfg("app.log", "listenerNames", "app.filter h.all");
  setCfg("app.filter", "className", "test_filter");
  setCfg("app.filter", "level", "ERROR");
  setCfg("app.filter", "listenerNames", "h.errors");
  // Both h.all and h.errors inherit the recorder class from here.
  setCfg("h", "className", "test_recorder");
  VlgObject logger = VlgGetObject("app.log", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogWarn(logger, "cat", 1, 1, "warn", VLG_PARM_END);
  VlgLogError(logger, "cat", 1, 2, "error", VLG_PARM_END);
  // The warning reaches h.all only, as the filter stops it before h.errors; the error reaches
  // both.
  EXPECT_EQ(seenBy("h.all").size(), 2u);
  ASSERT_EQ(seenBy("h.errors").size(), 1u);
  EXPECT_EQ(seenBy("h.errors")[0].text, "error");
  VlgObject filter = VlgGetObject("app.filter", nullptr);
  // A null event is not loggable, and neither is anything asked of an object that is not a filter,
  // such as the logger below.
  EXPECT_EQ(VlgIsLoggableByFilter(filter, nullptr), 0);
  EXPECT_EQ(VlgIsLoggableByFilter(logger, nullptr), 0);
  VlgReleaseObject(filter);
  VlgReleaseObject(logger);
}
