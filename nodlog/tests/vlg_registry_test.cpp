// The class registry: lookups by name, the name groups per kind in registration order, and
// the toolkit logger's presence.
#include "vlg_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bry_memory.h"

namespace {

// Plain bytes stand in for class records: the registry never looks into one.
unsigned char gRecords[4];
// Elements of one array have distinct addresses, so the handles can be told apart by comparing
// pointers. They must never be dereferenced as real classes, and i has to stay within 0 to 3.
VlgObjClass record(int i) { return reinterpret_cast<VlgObjClass>(&gRecords[i]); }

// Drains a name group into a vector in iteration order; each name is a separate buffer, freed once
// copied.
std::vector<std::string> names(VlgStringGroupIter it) {
  std::vector<std::string> out;
  for (; VlgStringGroupIterHasNext(it); it = VlgStringGroupIterNext(it)) {
    char *s = VlgStringGroupIterGet(it);
    out.emplace_back(s);
    BryMemoryFree(s);
  }
  return out;
}

class Registry : public ::testing::Test {
 protected:
  // The registry is global, so it is emptied after every test, even one that has already freed it.
  void TearDown() override { vlgToolkitFreeClassRegistry(); }
};

}  // namespace

TEST_F(Registry, ClassesByNameAndKind) {
  EXPECT_EQ(vlgToolkitGetClassDef("fmt"), nullptr);
  EXPECT_EQ(VlgGetFormatterClasses(), nullptr);
  // "fmt.b" goes in before "fmt.a", so the group check below would fail if names came back sorted.
  vlgToolkitAddClassDefOfKind("fmt.b", record(0), VLG_KIND_FORMATTER);
  vlgToolkitAddClassDefOfKind("log", record(1), VLG_KIND_LOGGER);
  vlgToolkitAddClassDefOfKind("fmt.a", record(2), VLG_KIND_FORMATTER);
  // A null record or a null name registers nothing: neither the lookup nor the formatter group
  // shows a trace of these two calls.
  vlgToolkitAddClassDefOfKind("nothing", nullptr, VLG_KIND_FORMATTER);
  vlgToolkitAddClassDefOfKind(nullptr, record(3), VLG_KIND_FORMATTER);
  // A kind outside the known ones still makes the class findable by name, but no group lists it
  // and fetching names for 99 gives null.
  vlgToolkitAddClassDefOfKind("odd", record(3), 99);

  EXPECT_EQ(vlgToolkitGetClassDef("fmt.a"), record(2));
  EXPECT_EQ(vlgToolkitGetClassDef("odd"), record(3));
  EXPECT_EQ(vlgToolkitGetClassDef("nothing"), nullptr);
  EXPECT_EQ(vlgToolkitGetClassDef("FMT.A"), nullptr);
  EXPECT_EQ(names(VlgGetFormatterClasses()), (std::vector<std::string>{"fmt.b", "fmt.a"}));
  EXPECT_EQ(names(VlgGetLoggerClasses()), (std::vector<std::string>{"log"}));
  EXPECT_TRUE(names(VlgGetFilterClasses()).empty());
  EXPECT_TRUE(names(VlgGetHandlerClasses()).empty());
  EXPECT_EQ(vlgToolkitFetchClassnames(99), nullptr);

  // A second registration of a name replaces the record and keeps its one place.
  vlgToolkitAddClassDefOfKind("fmt.b", record(3), VLG_KIND_FORMATTER);
  EXPECT_EQ(vlgToolkitGetClassDef("fmt.b"), record(3));
  EXPECT_EQ(names(vlgToolkitFetchClassnames(VLG_KIND_FORMATTER)),
            (std::vector<std::string>{"fmt.b", "fmt.a"}));
}

TEST_F(Registry, FreeClearsTheRegistryAndLeavesRecordsAlone) {
  // A marker byte: it must still be 42 after the free, since the registry only refers to records
  // and does not own them.
  gRecords[0] = 42;
  vlgToolkitAddClassDefOfKind("h", record(0), VLG_KIND_HANDLER);
  // The registration above has already set the registry up, and creating it again still reports
  // success.
  EXPECT_EQ(vlgToolkitCreateClassRegistry(), 1);
  vlgToolkitFreeClassRegistry();
  EXPECT_EQ(VLG_TK_CLASSES, nullptr);
  EXPECT_EQ(VLG_TK_HANDLER_CLASSNAMES, nullptr);
  EXPECT_EQ(vlgToolkitGetClassDef("h"), nullptr);
  EXPECT_EQ(gRecords[0], 42);
  vlgToolkitFreeClassRegistry();  // twice is harmless
}

TEST(ToolkitLogger, OnlyWhileOpen) {
  auto *fake = reinterpret_cast<VlgObject>(&gRecords[0]);
  VLG_TK_ERROR_LOG = fake;
  // The pointer alone is not enough; the logger is handed out only while VLG_TK_ISOPEN is set.
  EXPECT_EQ(vlgToolkitLogger(), nullptr);
  VLG_TK_ISOPEN = 1;
  EXPECT_EQ(vlgToolkitLogger(), fake);
  // These globals have no fixture to reset them, so the fake pointer is removed by hand.
  VLG_TK_ISOPEN = 0;
  VLG_TK_ERROR_LOG = nullptr;
}
