// Filters: the wildcard match, the level filter, the message-id filter's modes, patterns and
// repeat window, and filters placed between a logger and its handler.
#include "vlg_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "bry_memory.h"
#include "vlg_filter_fixture.h"
#include "vlg_log.h"

using vlg_test::gSeen;
using vlg_test::setCfg;
using vlg_test::timedEvent;

namespace {

// A star stands for a run of characters, possibly empty, and the literal parts around it may not
// share characters. KAR*E takes KARE with an empty run, but KARE*E refuses it, because the one E
// cannot end both parts; *AB*AB refuses AB for the same reason.
TEST(PatternMatch, Table) {
  struct Case {
    const char *pattern, *text;
    int want;
  };
  // Case counts (a* refuses A), and a pattern without a star must cover the whole text (A refuses
  // AB).
  const Case kCases[] = {
      {"*W", "KARAG071W", 1},   {"*W", "KARAG071E", 0},      {"KARAG*", "KARAG071E", 1},
      {"KARAG*", "XKARAG", 0},  {"KAR*E", "KARAG071E", 1},   {"KAR*E", "KARAG071W", 0},
      {"KAR*E", "KARE", 1},     {"KAR*E", "KAR", 0},         {"KARE*E", "KARE", 0},
      {"*05*", "ABC05X", 1},    {"*05*", "ABC5X", 0},        {"*", "", 1},
      {"**", "anything", 1},    {"", "", 1},                 {"A*", "", 0},
      {"*E", "E", 1},           {"A", "A", 1},               {"A", "AB", 0},
      {"a*", "A", 0},           {"A*B*C", "AxxBxxC", 1},     {"A*B*C", "AxxCxxB", 0},
      {"*AB*AB", "ABAB", 1},    {"*AB*AB", "AB", 0},         {"A*A", "A", 0},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(VlgPatternMatch(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
  // Null is not treated as an empty string: the star accepts "" in the table but refuses null
  // here.
  EXPECT_EQ(VlgPatternMatch(nullptr, "x"), 0);
  EXPECT_EQ(VlgPatternMatch("*", nullptr), 0);
}

TEST(MsgIdFilterWords, SplitAndMatch) {
  // Blanks, tabs, CR and LF all separate words, and a run of them counts as one break, so neither
  // the CR LF pair nor the blanks at both ends add an empty word.
  VlgStringList words = VlgMsgIdFilterGetStringList("  *W\t*I\r\nKAR* ");
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->count, 3);
  EXPECT_STREQ(VlgStringListGetIndex(words, 2), "KAR*");
  EXPECT_EQ(VlgMsgIdFilterMatchMsgId(words, "KARAG071E"), 1);
  EXPECT_EQ(VlgMsgIdFilterMatchMsgId(words, "VLG0051E"), 0);
  EXPECT_EQ(VlgMsgIdFilterMatchMsgId(words, nullptr), 0);
  VlgFreeStringList(words);
  // Null input gives an empty list rather than null, and the caller must free it too.
  VlgStringList empty = VlgMsgIdFilterGetStringList(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  VlgFreeStringList(empty);
}

class Filters : public vlg_test::FilterToolkit {
 protected:
  // Whether the filter lets an event at level with default text through, at time timeMs.
  int passes(VlgObject filter, int level, const char *text, uint64_t timeMs = 1000) {
    // Events share the time 1000 unless a test chooses another, so the time matters only where a
    // repeat window is configured.
    return askAt(vlgIntlIsLoggableByFilter, filter, level, timeMs, text);
  }
  VlgObject filter(const char *name, const char *cls) { return hold(VlgGetObject(name, cls)); }
};

TEST_F(Filters, LevelFilterThresholds) {
  // Without a level property nothing is held back, not even the most detailed debug level.
  VlgObject none = filter("f.none", "vlg_levelfilter");
  for (int level : {VLG_LEVEL_DEBUG_MAX, VLG_LEVEL_INFO, VLG_LEVEL_NONE})
    EXPECT_EQ(passes(none, level, "x"), 1) << level;

  setCfg("f.warn", "level", "WARN");
  VlgObject warn = filter("f.warn", "vlg_levelfilter");
  struct Case {
    int level, want;
  };
  const Case kCases[] = {{VLG_LEVEL_INFO, 0}, {VLG_LEVEL_WARN, 1}, {VLG_LEVEL_FATAL, 1},
                         {VLG_LEVEL_NONE, 1}, {VLG_LEVEL_DEBUG_MIN, 0}};
  for (const auto &c : kCases) EXPECT_EQ(passes(warn, c.level, "x"), c.want) << c.level;
  EXPECT_EQ(reportedKeys().size(), 0u);

  // The value is reported under key 4 and WARN does not survive it: INFO now passes while
  // DEBUG_MIN is still refused, unlike the unconfigured filter above.
  VlgSetObjProp(warn, "level", "");
  EXPECT_EQ(reportedKeys(), std::vector<int>{4});
  EXPECT_EQ(passes(warn, VLG_LEVEL_INFO, "x"), 1);
  EXPECT_EQ(passes(warn, VLG_LEVEL_DEBUG_MIN, "x"), 0);
}

TEST_F(Filters, MsgIdFilterDefaultsBlockWarningsAndInfos) {
  // Neither mode nor msgIds is set here, so the built-in patterns decide. An event whose text
  // carries no id has nothing to match and passes.
  VlgObject f = filter("f.ids", "vlg_msgidfilter");
  EXPECT_EQ(passes(f, VLG_LEVEL_WARN, "KARAG071W something"), 0);
  EXPECT_EQ(passes(f, VLG_LEVEL_INFO, "KARAG071I something"), 0);
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG071E something"), 1);
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "no id at all"), 1);
}

TEST_F(Filters, MsgIdFilterModes) {
  // The mode is read without regard to case, since this lower-case spelling takes effect and
  // nothing is reported.
  setCfg("f.pass", "mode", "passthru");
  setCfg("f.pass", "msgIds", "KARAG071E");
  VlgObject f = filter("f.pass", "vlg_msgidfilter");
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG071E x"), 1);
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG072E x"), 0);
  // PASSTHRU lets through only listed ids, so text without an id is refused, the reverse of the
  // blocking mode.
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "plain text"), 0);
  EXPECT_EQ(reportedKeys().size(), 0u);

  // The id list outlives the bad mode and now works the other way round: KARAG071E is refused and
  // KARAG072E passes.
  VlgSetObjProp(f, "mode", "SOMETIMES");
  EXPECT_EQ(reportedKeys(), std::vector<int>{76});
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG071E x"), 0);  // back to BLOCK
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG072E x"), 1);
}

TEST_F(Filters, MsgIdFilterKeepsAnIdTheEventAlreadyHas) {
  setCfg("f.pass", "mode", "PASSTHRU");
  setCfg("f.pass", "msgIds", "*E");
  VlgObject f = filter("f.pass", "vlg_msgidfilter");
  // The id in the text ends in W and would fail *E, so a pass can only come from the id set on the
  // event. The helper passes() builds its own event, hence the explicit lock here.
  VlgEvent e = timedEvent(VLG_LEVEL_ERROR, 5, "KARAG071W text", VLG_PARM_END);
  VlgSetEventMessageId(e, "OWN001E");
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(vlgIntlIsLoggableByFilter(f, e), 1);
  vlgAPIMutexUnlock();
  VlgFreeEvent(e);
}

TEST_F(Filters, RepeatWindowIsExclusiveAndNotExtendedBySuppressedEvents) {
  setCfg("f.rep", "msgIds", "*W");
  setCfg("f.rep", "msgIdRepeatTime", "60000");
  VlgObject f = filter("f.rep", "vlg_msgidfilter");
  // This base does not fit in 32 bits, so the window is computed on full 64-bit times.
  const uint64_t t = 1'700'000'000'000ULL;
  struct Case {
    uint64_t at;
    const char *text;
    int want;
  };
  // The window runs from the last event let through. After the pass at t, the ones at +30,000 and
  // +59,999 are suppressed without restarting it, so +60,000 passes, being exactly one window
  // later. That pass starts the next window: +119,999 is 59,999 later and suppressed, +120,000
  // passes. KARAG072E has a window of its own, and KARAG071W is stopped by the *W pattern.
  const Case kCases[] = {
      {t, "KARAG071E a", 1},           {t + 30'000, "KARAG071E b", 0},
      {t + 59'999, "KARAG071E c", 0},  {t + 59'999, "KARAG072E other id", 1},
      {t + 60'000, "KARAG071E d", 1},  {t + 60'001, "no id: never suppressed", 1},
      {t + 60'002, "no id: never suppressed", 1}, {t + 119'999, "KARAG071E e", 0},
      {t + 120'000, "KARAG071E f", 1}, {t + 120'000, "KARAG071W blocked", 0},
  };
  // The filter remembers earlier passes between calls, so the rows depend on each other and must
  // stay in time order.
  for (const auto &c : kCases)
    EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, c.text, c.at), c.want) << c.text << " at +" << c.at - t;

  VlgSetObjProp(f, "msgIdRepeatTime", "soon");  // unreadable: unchanged
  // Event f passed at +120,000, so this one comes 1 ms later and is refused only if the 60,000
  // window is still in force.
  EXPECT_EQ(passes(f, VLG_LEVEL_ERROR, "KARAG071E g", t + 120'001), 0);
}

TEST_F(Filters, FiltersBetweenLoggerAndHandler) {
  // The listenerNames properties build the chain: logger, level filter, id filter, recorder. An
  // event must pass both filters to be recorded.
  setCfg("app.log", "className", "vlg_basiclogger");
  setCfg("app.log", "listenerNames", "app.level");
  setCfg("app.level", "className", "vlg_levelfilter");
  setCfg("app.level", "level", "WARN");
  setCfg("app.level", "listenerNames", "app.ids");
  setCfg("app.ids", "className", "vlg_msgidfilter");
  setCfg("app.ids", "listenerNames", "app.out");
  setCfg("app.out", "className", "test_recorder");
  VlgObject logger = hold(VlgGetObject("app.log", nullptr));
  ASSERT_NE(logger, nullptr);
  // Each of the first two events fails at a different filter: this one has an acceptable id but is
  // below WARN, and the next is logged as an error but has an id ending in W, which the default
  // patterns block.
  VlgLogInfo(logger, "c", 1, 1, "KARAG001E info", VLG_PARM_END);
  VlgLogError(logger, "c", 1, 1, "KARAG002W warning text", VLG_PARM_END);
  VlgLogError(logger, "c", 1, 1, "KARAG003E passes", VLG_PARM_END);
  VlgObject ids = hold(VlgGetObject("app.ids", nullptr));
  // A disabled filter stops events instead of waving them through: KARAG004E would pass both
  // filters otherwise, yet only KARAG003E is recorded.
  VlgSetObjectEnabled(ids, 0);
  VlgLogError(logger, "c", 1, 1, "KARAG004E disabled filter", VLG_PARM_END);
  auto seen = seenBy("app.out");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "KARAG003E passes");
}

}  // namespace
