// The log manager's configuration tree: parents by dotted names, take-over of descendants,
// re-parenting on removal, inherited properties and the order configurations are applied in.
#include "vlg_logmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vlg_object_fixture.h"

using vlg_test::gCfgChanges;
using vlg_test::setCfg;

namespace {

// Builds small trees of dotted names and checks who is whose parent, what is inherited and what
// reaches an object when its configuration is applied. A parent is the nearest registered
// ancestor, which need not be the direct prefix. The helpers look a configuration up by name, read
// one relation as plain strings and release their reference, so a test can ask again after each
// change. The toolkit fixture registers some configurations of its own, which also appear when all
// names are listed.
class LogMgr : public vlg_test::Toolkit {};

std::string parentOf(const char *name) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  const char *p = vlgObjCfgParentName(cfg);
  // Copied before the release below, because the name belongs to the configuration and may go with
  // it.
  std::string out = p != nullptr ? p : "";
  VlgReleaseObjCfg(cfg);
  return out;
}

std::vector<std::string> childrenOf(const char *name) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  std::vector<std::string> out;
  for (VlgStringGroupIter it = VlgObjCfgChildrenNames(cfg); it != nullptr; it = VlgStringGroupIterNext(it)) {
    char *s = VlgStringGroupIterGet(it);
    out.emplace_back(s);
    BryMemoryFree(s);
  }
  VlgReleaseObjCfg(cfg);
  return out;
}

std::string inherited(const char *name, const char *prop) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  uint8_t found = 0;
  char *v = VlgGetInheritedObjCfgProp(cfg, prop, &found);
  std::string out = found != 0 ? v : "<none>";
  BryMemoryFree(v);
  VlgReleaseObjCfg(cfg);
  return out;
}

}  // namespace

TEST_F(LogMgr, TheRootAndNullAreNoConfigurations) {
  EXPECT_EQ(VlgLogMgrGetCfg("/"), nullptr);
  EXPECT_EQ(VlgLogMgrGetCfg(nullptr), nullptr);
  EXPECT_EQ(VlgLogMgrHasCfg("/"), 0);
  EXPECT_EQ(VlgLogMgrApplyCfg(errorLogger_, "/"), 0);
}

TEST_F(LogMgr, AConfigurationInsertedBetweenTakesOverTheDescendants) {
  setCfg("a", "colour", "red");
  setCfg("a.b.c", "size", "1");
  setCfg("a.x", "size", "2");
  // "a.b" is not registered yet, so the search goes on up to "a".
  EXPECT_EQ(parentOf("a.b.c"), "a");
  EXPECT_EQ(childrenOf("a"), (std::vector<std::string>{"a.b.c", "a.x"}));
  setCfg("a.b", "colour", "blue");
  EXPECT_EQ(parentOf("a.b.c"), "a.b");
  // "a.b.c" has left this list and "a.b" was added at the end, which is why "a.x" now comes first.
  EXPECT_EQ(childrenOf("a"), (std::vector<std::string>{"a.x", "a.b"}));
  EXPECT_EQ(childrenOf("a.b"), std::vector<std::string>{"a.b.c"});
  // The nearest value wins: "a.b" hides the red of "a" for its own descendants, while "a.x" still
  // sees red.
  EXPECT_EQ(inherited("a.b.c", "colour"), "blue");
  EXPECT_EQ(inherited("a.x", "colour"), "red");
}

TEST_F(LogMgr, RemovalMovesTheChildrenToTheParent) {
  setCfg("a", "colour", "red");
  setCfg("a.b", "colour", "blue");
  setCfg("a.b.c", "size", "1");
  VlgObjCfg b = VlgLogMgrGetCfg("a.b");
  VlgLogMgrRemCfg(b);
  EXPECT_EQ(VlgLogMgrHasCfg("a.b"), 0);
  // The reference held here keeps the removed configuration readable, but it is cut off from the
  // tree.
  EXPECT_EQ(vlgObjCfgParentName(b), nullptr);
  VlgReleaseObjCfg(b);
  EXPECT_EQ(parentOf("a.b.c"), "a");
  EXPECT_EQ(childrenOf("a"), std::vector<std::string>{"a.b.c"});
  EXPECT_EQ(inherited("a.b.c", "colour"), "red");
  std::vector<std::string> names;
  for (VlgStringGroupIter it = VlgLogMgrConfigNames(); it != nullptr; it = VlgStringGroupIterNext(it)) {
    char *s = VlgStringGroupIterGet(it);
    names.emplace_back(s);
    BryMemoryFree(s);
  }
  // Names come in the order of registration. The first three stem from the fixture, and "a.b" is
  // gone without disturbing the rest.
  EXPECT_EQ(names, (std::vector<std::string>{"nodlog.errorLogger", "test.errors",
                                             "nodlog.defaultFormatter", "a", "a.b.c"}));
}

TEST_F(LogMgr, RemovingATopConfigurationLeavesItsChildrenWithoutParent) {
  setCfg("a", "colour", "red");
  setCfg("a.b", "size", "1");
  VlgObjCfg a = VlgLogMgrGetCfg("a");
  VlgLogMgrRemCfg(a);
  VlgReleaseObjCfg(a);
  // "a" had no parent to hand its child to, so "a.b" ends up without one and loses the inherited
  // colour.
  EXPECT_EQ(parentOf("a.b"), "");
  EXPECT_EQ(inherited("a.b", "colour"), "<none>");
  EXPECT_EQ(VlgLogMgrHasCfg("a"), 0) << "the removed name does not come back";
}

TEST_F(LogMgr, ADescendantRegisteredFirstFindsItsAncestorWhenApplied) {
  setCfg("q.r.s", "className", "test_recorder");
  setCfg("q", "colour", "green");
  EXPECT_EQ(parentOf("q.r.s"), "") << "descendants of the root are not taken over";
  EXPECT_EQ(inherited("q.r.s", "colour"), "<none>");
  // Getting the object applies its configuration, and the ancestor is looked for again at that
  // point. This is what links "q.r.s" to "q", which was registered later.
  VlgObject h = VlgGetObject("q.r.s", nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(parentOf("q.r.s"), "q");
  EXPECT_EQ(inherited("q.r.s", "colour"), "green");
  VlgReleaseObject(h);
}

TEST_F(LogMgr, ApplyingSetsTheFarthestAncestorFirst) {
  setCfg("x", "className", "test_filter");
  setCfg("x", "level", "WARN");
  setCfg("x.y", "level", "ERROR");
  setCfg("x.y", "tag", "t");
  VlgObject f = VlgGetObject("x.y", nullptr);
  ASSERT_NE(f, nullptr);
  // Both levels are applied, WARN from "x" and then ERROR from "x.y". In the opposite order the
  // farther value would overwrite the nearer one.
  EXPECT_EQ(f->level, VLG_LEVEL_ERROR);
  char *level = VlgGetObjProp(f, "level", nullptr);
  EXPECT_STREQ(level, "ERROR");
  BryMemoryFree(level);
  VlgReleaseObject(f);
  // The recording handler class sees each property; the filter class is checked by its level.
  setCfg("r", "className", "test_recorder");
  setCfg("r", "level", "WARN");
  setCfg("r.s", "level", "ERROR");
  // Leaves only the changes that creating "r.s" brings about.
  gCfgChanges.clear();
  VlgObject h = VlgGetObject("r.s", nullptr);
  // All changes are recorded under the object being built, wherever the property came from. The
  // two equal level entries are WARN from "r" followed by ERROR from "r.s".
  EXPECT_EQ(gCfgChanges, (std::vector<std::pair<std::string, std::string>>{
                             {"r.s", "className"}, {"r.s", "level"}, {"r.s", "level"}}));
  VlgReleaseObject(h);
}

TEST_F(LogMgr, PropertiesFromAFileMarkNewConfigurations) {
  // vlgLogMgrAddCfgFromFile is called with the API lock held by the caller. The lock is given back
  // before setCfg and the lookups, which are ordinary public calls.
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(vlgLogMgrAddCfgFromFile("f.one", "k", "v"), 1);
  EXPECT_EQ(vlgLogMgrAddCfgFromFile("", "k", "v"), 0);
  EXPECT_EQ(vlgLogMgrAddCfgFromFile("f.two", "", "v"), 0);
  EXPECT_EQ(vlgLogMgrAddCfgFromFile("f.two", "k", nullptr), 0);
  vlgAPIMutexUnlock();
  setCfg("f.three", "k", "v");
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  // The property is added, but a configuration that already existed keeps its mark as not coming
  // from a file.
  EXPECT_EQ(vlgLogMgrAddCfgFromFile("f.three", "k2", "v2"), 1);
  vlgAPIMutexUnlock();
  VlgObjCfg one = VlgLogMgrGetCfg("f.one");
  VlgObjCfg three = VlgLogMgrGetCfg("f.three");
  EXPECT_EQ(VlgObjCfgIsFromFile(one), 1);
  EXPECT_EQ(VlgObjCfgIsFromFile(three), 0);
  // The refused calls must not leave an empty configuration behind.
  EXPECT_EQ(VlgLogMgrHasCfg("f.two"), 0);
  uint8_t valid = 0;
  // Too large for 32 bits, so a detour through int on either the way in or the way out would
  // change it.
  VlgSetObjCfgPropLong(three, "n", -7000000000LL);
  EXPECT_EQ(VlgGetObjCfgPropLong(three, "n", &valid), -7000000000LL);
  EXPECT_EQ(valid, 1);
  VlgReleaseObjCfg(one);
  VlgReleaseObjCfg(three);
}

TEST_F(LogMgr, TypedPropertiesAreStoredAsTextAndInherited) {
  // Nothing has set up these names before, so the lookup itself registers them. Tests for absence
  // therefore use VlgLogMgrHasCfg.
  VlgObjCfg a = VlgLogMgrGetCfg("t");
  VlgObjCfg b = VlgLogMgrGetCfg("t.u");
  VlgSetObjCfgPropBool(a, "on", 1);
  VlgSetObjCfgPropInt(a, "i", -12);
  VlgSetObjCfgPropLong(a, "l", 5000000000LL);
  VlgSetObjCfgPropFloat(a, "f", 0.5f);
  VlgSetObjCfgPropDouble(a, "d", 0.25);
  VlgSetObjCfgPropInt(b, "i", 7);
  struct TextCase { const char *prop, *want; };
  // Floating values are stored with six decimals. 0.5 and 0.25 are exact in binary, so they
  // survive the way through text and can be compared for equality below.
  const TextCase kTexts[] = {{"on", "true"}, {"i", "7"}, {"l", "5000000000"}, {"f", "0.500000"},
                             {"d", "0.250000"}, {"none", "<none>"}};
  for (const auto &c : kTexts) EXPECT_EQ(inherited("t.u", c.prop), c.want) << c.prop;
  uint8_t valid = 0;
  EXPECT_EQ(VlgGetObjCfgPropBool(b, "on", &valid), 1);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(VlgGetObjCfgPropInt(b, "i", &valid), 7) << "the own value hides the parent's";
  EXPECT_EQ(VlgGetObjCfgPropInt(a, "i", &valid), -12);
  EXPECT_EQ(VlgGetObjCfgPropLong(b, "l", &valid), 5000000000LL);
  EXPECT_EQ(VlgGetObjCfgPropFloat(b, "f", &valid), 0.5f);
  EXPECT_EQ(VlgGetObjCfgPropDouble(b, "d", &valid), 0.25);
  EXPECT_EQ(valid, 1);
  // The inherited text is "true". The returned 0 alone could be a real value, so callers have to
  // look at valid.
  EXPECT_EQ(VlgGetObjCfgPropInt(b, "on", &valid), 0);
  EXPECT_EQ(valid, 0) << "text that is no number";
  // Set beforehand so that the 0 expected below must have been written by the call and cannot be
  // left over from the one before.
  valid = 1;
  EXPECT_EQ(VlgGetObjCfgPropDouble(b, "none", &valid), 0.0);
  EXPECT_EQ(valid, 0);
  valid = 1;
  EXPECT_EQ(VlgGetObjCfgPropLong(nullptr, "l", &valid), 0);
  EXPECT_EQ(valid, 0);
  VlgReleaseObjCfg(a);
  VlgReleaseObjCfg(b);
}
