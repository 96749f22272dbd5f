// Events from typed argument lists: parameters, named properties, level changes, the 63-item
// cap and bad markers; the accessors and the binder hand-over.
#include "vlg_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bry_string.h"
#include "vlg_object_fixture.h"

using vlg_test::describe;

namespace {

// Checks how a variable list of type markers and values is read into an event and what the event
// gives back afterwards. Most tests build an event with make, flatten it with describe into a
// level, parameter strings and a property map, and free it themselves. Faults in a list do not
// fail the call; they appear as message keys, so tests compare reportedKeys as well as the
// contents. The binder test gets its result through a global that its callback fills.
class Events : public vlg_test::Toolkit {};

// The list must end with VLG_PARM_END, as nothing else tells the reader where it stops. The caller
// owns the event and frees it with VlgFreeEvent.
VlgEvent make(int level, const char *catalog, ...) {
  va_list ap;
  va_start(ap, catalog);
  VlgEvent e = VlgVaAllocEvent(level, catalog, 1, 5, "text", ap);
  va_end(ap);
  return e;
}

// The binder receives only the message, so a global carries the locale back to the test.
ruv_loc_t *gBoundLocale = nullptr;
// Returns a fresh copy because the test releases the bound text with BryMemoryFree.
char *recordLocale(VlgI18Msg msg) {
  gBoundLocale = msg->locale;
  return BryStringDup("bound");
}

}  // namespace

// A level marker takes no value and replaces the level passed to make. If it comes between a
// property name and its value, the name is dropped: "tag", VLG_LEVEL_ALL, then a long gives the
// plain parameter "503:5000000000" and no property. The values of five thousand million do not fit
// in 32 bits, so a cut to int would show.
TEST_F(Events, MarkerListsTable) {
  struct Case {
    VlgEvent event;
    int level;
    std::vector<std::string> parms;
    std::map<std::string, std::string> props;
  };
  // Typed as a pointer so that the variadic call passes a full pointer, which a plain 0 would not
  // guarantee.
  const char *null = nullptr;
  Case cases[] = {
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_INT, 7, VLG_PARM_END), VLG_LEVEL_INFO, {"502:7"}, {}},
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_PROP, "tag", VLG_PARM_STRING, "text", VLG_PARM_END),
       VLG_LEVEL_INFO, {}, {{"tag", "text"}}},
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_PROP, "flag", VLG_PARM_BOOL, 1, VLG_PARM_END),
       VLG_LEVEL_INFO, {}, {{"flag", "true"}}},
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_INT, 1, VLG_LEVEL_ERROR, VLG_PARM_STRING, "x", VLG_PARM_END),
       VLG_LEVEL_ERROR, {"502:1", "507:x"}, {}},
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_PROP, "tag", VLG_LEVEL_ALL, VLG_PARM_LONG, 5000000000L,
            VLG_PARM_END),
       VLG_LEVEL_ALL, {"503:5000000000"}, {}},
      {make(VLG_LEVEL_INFO, "c", VLG_PARM_PROP, "tag", VLG_PARM_LONG, -5000000000L, VLG_PARM_STRING,
            null, VLG_PARM_END),
       VLG_LEVEL_INFO, {"507:(null)"}, {{"tag", "-5000000000"}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto seen = describe("-", cases[i].event);
    EXPECT_EQ(seen.level, cases[i].level) << i;
    EXPECT_EQ(seen.parms, cases[i].parms) << i;
    EXPECT_EQ(seen.props, cases[i].props) << i;
    VlgFreeEvent(cases[i].event);
  }
  EXPECT_TRUE(reportedKeys().empty());
}

// 999 is no marker, so the int after it is not read. In the second list a property name is
// followed by another property marker instead of a value; the 5 read before that stays. One key 71
// for each list gives {71, 71}.
TEST_F(Events, ABadMarkerIsReportedOnceAndStopsTheReading) {
  VlgEvent e = make(VLG_LEVEL_INFO, "c", 999, VLG_PARM_INT, 5, VLG_PARM_END);
  EXPECT_TRUE(describe("-", e).parms.empty());
  VlgFreeEvent(e);
  e = make(VLG_LEVEL_INFO, "c", VLG_PARM_INT, 5, VLG_PARM_PROP, "tag", VLG_PARM_PROP, VLG_PARM_END);
  EXPECT_EQ(describe("-", e).parms, std::vector<std::string>{"502:5"});
  VlgFreeEvent(e);
  EXPECT_EQ(reportedKeys(), (std::vector<int>{71, 71}));
  EXPECT_EQ(seenBy("test.errors")[0].level, VLG_LEVEL_ERROR);
}

// Lists of 62, 63 and 70 int parameters: 63 items are the most that are read, and a list that
// has not ended by then is reported even when its end marker comes next.
TEST_F(Events, AtMost63ItemsAreRead) {
  struct Case { int count; size_t kept; bool reported; };
  const Case kCases[] = {{62, 62, false}, {63, 63, true}, {70, 63, true}};
  for (const auto &c : kCases) {
    // Drops the messages of the previous count, so the keys checked below belong to this list
    // alone.
    vlg_test::gSeen.clear();
    // 71 slots of (marker, value) pairs: the list, then ends.
    int items[2 * 72];
    for (int i = 0; i < 72; ++i) {
      items[2 * i] = i < c.count ? VLG_PARM_INT : VLG_PARM_END;
      items[2 * i + 1] = i;
    }
#define I(k) items[2 * (k)], items[2 * (k) + 1]
#define I8(k) I(k), I(k + 1), I(k + 2), I(k + 3), I(k + 4), I(k + 5), I(k + 6), I(k + 7)
    VlgEvent e = make(VLG_LEVEL_INFO, "c", I8(0), I8(8), I8(16), I8(24), I8(32), I8(40), I8(48),
                      I8(56), I8(64), VLG_PARM_END);
#undef I8
#undef I
    auto seen = describe("-", e);
    EXPECT_EQ(seen.parms.size(), c.kept) << c.count;
    if (!seen.parms.empty()) {
      EXPECT_EQ(seen.parms.back(), "502:" + std::to_string(c.kept - 1));
    }
    EXPECT_EQ(reportedKeys(), c.reported ? std::vector<int>{70} : std::vector<int>{}) << c.count;
    VlgFreeEvent(e);
  }
}

TEST_F(Events, AccessorsAndTheBinder) {
  VlgEvent e = make(VLG_LEVEL_WARN, nullptr, VLG_PARM_END);
  EXPECT_EQ(VlgGetEventIsMessage(e), 0) << "no catalog";
  // The bound is in milliseconds; a time in seconds would be about a thousand times too small to
  // pass.
  EXPECT_GT(VlgGetEventTime(e), 1600000000000u);
  VlgSetEventMessageId(e, "KMV0001E");
  char *id = VlgGetEventMessageId(e);
  EXPECT_STREQ(id, "KMV0001E");
  BryMemoryFree(id);
  VlgSetEventMessageId(e, nullptr);
  EXPECT_EQ(VlgGetEventMessageId(e), nullptr);
  EXPECT_EQ(VlgBindEventMsg(e, nullptr), nullptr);
  // The variable's own address serves as a distinct non-null pointer. It is only compared, never
  // followed.
  ruv_loc_t *locale = reinterpret_cast<ruv_loc_t *>(&locale);
  vlgSetEventLocale(e, locale);
  char *text = VlgBindEventMsg(e, recordLocale);
  EXPECT_STREQ(text, "bound");
  EXPECT_EQ(gBoundLocale, locale);
  BryMemoryFree(text);
  VlgSetEventPropInt(e, "n", 12);
  uint8_t valid = 0;
  EXPECT_EQ(VlgGetEventPropLong(e, "n", &valid), 12);
  EXPECT_EQ(valid, 1);
  VlgFreeEvent(e);
  EXPECT_EQ(VlgGetEventLevel(nullptr), VLG_LEVEL_NONE);
  EXPECT_EQ(VlgGetEventTime(nullptr), 0u);
  EXPECT_EQ(VlgSetEventProp(nullptr, "n", "v"), 0);
}
