// The trace-line record: field order, the level field, and the record separator kept out of
// inserted text.
#include "vlg_tracefmt.h"

#include <gtest/gtest.h>

#include <string>

#include "vlg_handler_fixture.h"

namespace {

using vlg_hand_test::HandlerToolkit;
using vlg_hand_test::makeEvent;

class TraceLine : public HandlerToolkit {
 protected:
  void SetUp() override {
    HandlerToolkit::SetUp();
    // The base SetUp has to run first, because the formatter object is created through the toolkit
    // it prepares.
    f_ = object("t.trace", "vlg_orvtraceformatter");
  }
  std::string format(VlgEvent e) { return formatted(VlgOrvTraceFormatterFFormat, f_, e); }
  // Hides the base class function of the same name and passes a null formatter. Expected lines
  // thus take their time from the event itself and not from the clock.
  static std::string date(VlgEvent e) { return HandlerToolkit::date(nullptr, e); }
  VlgObject f_ = nullptr;
};

TEST_F(TraceLine, AllFields) {
  // Each property is a marker, a name and a typed value inside the same argument list. The server
  // name is cut at its first dot, so host.example.org prints as host. With no message ID, the
  // field before the text stays empty.
  VlgEvent e = makeEvent(VLG_LEVEL_DEBUG_MIN, nullptr, 0, "text", VLG_PARM_PROP, kVlgPropSrcFile,
                         VLG_PARM_STRING, "file", VLG_PARM_PROP, kVlgPropSrcFunction,
                         VLG_PARM_STRING, "function", VLG_PARM_PROP, kVlgPropSrcLine,
                         VLG_PARM_INT, 120, VLG_PARM_PROP, "server", VLG_PARM_STRING,
                         "host.example.org", VLG_PARM_PROP, "processId", VLG_PARM_LONG, 42L,
                         VLG_PARM_PROP, "threadId", VLG_PARM_LONG, 5L, VLG_PARM_END);
  EXPECT_EQ(format(e), "\x1e[" + date(e) +
                           "] -  MIN  - host - p42:t5 - file:function(120) -  - text\n");
  VlgFreeEvent(e);
}

TEST_F(TraceLine, LevelFieldsAndMessageId) {
  struct Case {
    int level;
    const char *field;
  };
  // Each level field is five characters wide, which keeps the columns aligned. FATAL shares the
  // field of ERROR, and 4500 prints as OTHER instead of borrowing the field of a neighbouring
  // level.
  const Case cases[] = {{VLG_LEVEL_DEBUG_MAX, " MAX "}, {VLG_LEVEL_DEBUG_MID, " MID "},
                        {VLG_LEVEL_INFO, "INFO "},      {VLG_LEVEL_WARN, "WARN "},
                        {VLG_LEVEL_ERROR, "ERROR"},     {VLG_LEVEL_FATAL, "ERROR"},
                        {VLG_LEVEL_NONE, "OTHER"},      {4500, "OTHER"}};
  for (const auto &c : cases) {
    VlgEvent e = makeEvent(c.level, "vlgmsg", 20, "VLGBC0020E Out of memory.", VLG_PARM_END);
    EXPECT_EQ(format(e), "\x1e[" + date(e) + "] - " + c.field +
                             " -  -  -  - VLGBC0020E - VLGBC0020E Out of memory.\n")
        << c.level;
    VlgFreeEvent(e);
  }
}

TEST_F(TraceLine, RecordSeparatorInTextCannotStartARecord) {
  // A hex escape ends at the first character that is not a hex digit, so "h\x1eo" is h, the
  // separator and o.
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "%s", VLG_PARM_STRING,
                         "a\x1e[forged] - x", VLG_PARM_PROP, "server", VLG_PARM_STRING, "h\x1eo",
                         VLG_PARM_PROP, "threadId", VLG_PARM_LONG, 9L, VLG_PARM_END);
  std::string line = format(e);
  // The search starts at index 1 because index 0 holds the record's own separator.
  EXPECT_EQ(line.find('\x1e', 1), std::string::npos) << line;
  // The separator became a question mark, and with no process ID the thread stands alone, without
  // a colon.
  EXPECT_NE(line.find(" - h?o - t9 - "), std::string::npos) << line;
  EXPECT_NE(line.find(" - a?[forged] - x\n"), std::string::npos) << line;
  VlgFreeEvent(e);
}

}  // namespace
