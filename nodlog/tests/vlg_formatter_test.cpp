// The basic formatter's record and its date pattern.
#include "vlg_formatter.h"

#include <gtest/gtest.h>

#include <string>

#include "vlg_date.h"
#include "vlg_handler_fixture.h"

namespace {

using vlg_hand_test::HandlerToolkit;
using vlg_hand_test::makeEvent;

class BasicFormatter : public HandlerToolkit {
 protected:
  static std::string format(VlgObject f, VlgEvent e) {
    return formatted(VlgBasicFormatterFFormat, f, e);
  }
};

TEST_F(BasicFormatter, DateBlankTextWithoutProperties) {
  VlgObject f = object("t.basic", "vlg_basicformatter");
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "hello %s", VLG_PARM_STRING, "world",
                         VLG_PARM_END);
  // The expected date comes from the event's own time, so the moment of the run does not matter.
  // Absent source fields leave no extra separators, just one blank between date and text.
  EXPECT_EQ(format(f, e), date(f, e) + " hello world\n");
  VlgFreeEvent(e);
}

TEST_F(BasicFormatter, SeparatorBetweenSourceFieldsAndText) {
  VlgObject f = object("t.basic", "vlg_basicformatter", {{"separator", "|"}});
  // Each property is a name followed by a typed value. The record puts file, function, line and
  // component between date and text, and the integer 120 is written as plain digits.
  VlgEvent e = makeEvent(VLG_LEVEL_DEBUG_MIN, nullptr, 0, "text", VLG_PARM_PROP, kVlgPropSrcFile,
                         VLG_PARM_STRING, "file.cpp", VLG_PARM_PROP, kVlgPropSrcFunction,
                         VLG_PARM_STRING, "func", VLG_PARM_PROP, kVlgPropSrcLine, VLG_PARM_INT,
                         120, VLG_PARM_PROP, "component", VLG_PARM_STRING, "comp", VLG_PARM_END);
  EXPECT_EQ(format(f, e), date(f, e) + "|file.cpp|func|120|comp|text\n");
  VlgFreeEvent(e);
}

TEST_F(BasicFormatter, PatternReplacesTheWholeDate) {
  VlgObject f = object("t.basic", "vlg_basicformatter", {{"dateTimeFormat", "%Y/%m/%d"}});
  char *d = VlgBasicFormatterFormatDate(f, 1797315817045ULL);
  std::string text = d;
  BryMemoryFree(d);
  // The instant is 15 December 2026, about 06:23 UTC, so the local day depends on the time zone.
  // Only year and month are compared; the length of 10 shows that nothing follows the day.
  ASSERT_EQ(text.size(), 10u);
  EXPECT_EQ(text.substr(0, 8), "2026/12/");
  VlgSetObjProp(f, "dateTimeFormat", nullptr);
  EXPECT_EQ(f->dateTimeFormat, nullptr);
}

TEST_F(BasicFormatter, NoRecordWithoutEventOrFromAnotherKind) {
  VlgObject f = object("t.basic", "vlg_basicformatter");
  VlgObject h = object("t.console", "vlg_consolehandler");
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "x", VLG_PARM_END);
  EXPECT_EQ(format(f, nullptr), "<none>");
  // The format operation is called directly with a handler, so the refusal comes from the
  // operation itself.
  EXPECT_EQ(format(h, e), "<none>");
  VlgFreeEvent(e);
}

}  // namespace
