// The shared handler operations and the console-type handlers, with the real basic formatter
// and one formatter of the test's own that has a header and a trailer.
#include "vlg_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bry_string.h"
#include "vlg_handler_fixture.h"

namespace {

using vlg_hand_test::HandlerToolkit;
using vlg_hand_test::makeEvent;

// Called under the API lock through the class's format operation. The result is a BryStringDup
// copy because whoever asked for the record frees it with BryMemoryFree; an event without text
// still gives "rec:" and a newline.
char *framedFormat(VlgObject, VlgEvent event) {
  char *text = VlgBindEventMsg(event, vlgIntlBindI18Msg);
  std::string out = std::string("rec:") + (text != nullptr ? text : "") + "\n";
  BryMemoryFree(text);
  return BryStringDup(out.c_str());
}
// Header and trailer are fresh copies on each call, since the caller frees them as it does a
// record.
char *framedHeader(VlgObject) { return BryStringDup("HEAD\n"); }
char *framedTrailer(VlgObject) { return BryStringDup("TAIL\n"); }

// Records the events it is given, as a listener behind a console handler.
int gListened = 0;
void listenerProcess(VlgObject, VlgEvent) { ++gListened; }

class Handlers : public HandlerToolkit {
 protected:
  // The base TearDown frees the class registry, so the test's own classes must be registered again
  // for each test. The counter is global and would otherwise carry over from the test before.
  void SetUp() override {
    HandlerToolkit::SetUp();
    gListened = 0;
    VlgAddFormatterClass("test_framed", nullptr, nullptr, nullptr, nullptr, framedFormat,
                         framedHeader, framedTrailer, vlgIntlBindI18Msg);
    VlgAddHandlerClass("test_listener", nullptr, nullptr, nullptr, nullptr, listenerProcess,
                       nullptr, nullptr);
  }

  // Runs FProcess of handler on one trace event of text, under the lock.
  static void process(VlgObject handler, const char *text) {
    // The text becomes the event's default text with no parameters, so it should hold no format
    // directives. The handler's process operation is called directly, with no logger in between.
    VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, text, VLG_PARM_END);
    underLock([&] { handler->cls->handler.fProcess(handler, e); });
    VlgFreeEvent(e);
  }
};

TEST_F(Handlers, SettingAFormatterHoldsExactlyOneReference) {
  VlgObject h = object("t.console", "vlg_consolehandler");
  VlgObject f1 = object("t.fmt1", "test_framed");
  VlgObject f2 = object("t.fmt2", "test_framed");
  // The fixture already holds references to both formatters, so the counts are compared with these
  // starting values and not with fixed numbers.
  unsigned base1 = f1->refCount, base2 = f2->refCount;
  VlgHandlerSetFormatter(h, f1);
  EXPECT_EQ(f1->refCount, base1 + 1);
  VlgHandlerSetFormatter(h, f1);  // the same again: still one reference
  EXPECT_EQ(f1->refCount, base1 + 1);
  VlgHandlerSetFormatter(h, f2);
  EXPECT_EQ(f1->refCount, base1);
  EXPECT_EQ(f2->refCount, base2 + 1);
  // The getter hands out a reference of its own. Without the release below, f2 would stay one
  // above base2 after the formatter is cleared.
  VlgObject got = VlgHandlerGetFormatter(h);
  EXPECT_EQ(got, f2);
  VlgReleaseObject(got);
  VlgHandlerSetFormatter(h, nullptr);
  EXPECT_EQ(f2->refCount, base2);
  EXPECT_EQ(VlgHandlerGetFormatter(h), nullptr);
}

TEST_F(Handlers, RequestsNeedAHandlerWithAFormatter) {
  VlgObject h = object("t.console", "vlg_consolehandler");
  VlgObject f = object("t.fmt", "test_framed");
  VlgObject other = object("t.other", "vlg_consolehandler");
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "x", VLG_PARM_END);
  EXPECT_EQ(VlgHandlerDoFmt(f, e), nullptr);  // a formatter is no handler
  EXPECT_EQ(VlgHandlerGetFormatter(f), nullptr);
  VlgHandlerSetFormatter(h, other);  // a handler as formatter: kind not examined on set
  EXPECT_EQ(VlgHandlerDoFmt(h, e), nullptr);
  EXPECT_EQ(VlgHandlerGetFmtHeader(h), nullptr);
  // Putting a real formatter in place of the wrong one makes all three requests work again; each
  // returns text that the caller must free.
  VlgHandlerSetFormatter(h, f);
  char *text = VlgHandlerDoFmt(h, e);
  EXPECT_STREQ(text, "rec:x\n");
  BryMemoryFree(text);
  char *head = VlgHandlerGetFmtHeader(h);
  char *tail = VlgHandlerGetFmtTrailer(h);
  EXPECT_STREQ(head, "HEAD\n");
  EXPECT_STREQ(tail, "TAIL\n");
  BryMemoryFree(head);
  BryMemoryFree(tail);
  VlgHandlerSetFormatter(h, nullptr);
  VlgFreeEvent(e);
}

TEST_F(Handlers, FormatterNameSetsOrClearsTheFormatter) {
  vlg_hand_test::setCfg("t.fmt", "className", "test_framed");
  // The test only configures t.fmt and never asks for it; setting the property on the handler is
  // what obtains the formatter.
  VlgObject h = object("t.console", "vlg_consolehandler", {{"formatterName", "t.fmt"}});
  ASSERT_NE(h->formatter, nullptr);
  EXPECT_STREQ(h->formatter->name, "t.fmt");
  // A name that cannot be had leaves no formatter, not the previous one.
  VlgSetObjProp(h, "formatterName", "t.nowhere");
  EXPECT_EQ(h->formatter, nullptr);
}

TEST_F(Handlers, ConsoleHeaderOncePerOpenPeriod) {
  VlgObject h = object("t.console", "vlg_consolehandler");
  VlgObject f = object("t.fmt", "test_framed");
  VlgHandlerSetFormatter(h, f);
  testing::internal::CaptureStdout();
  process(h, "one");
  process(h, "two");
  // Closing writes the trailer and ends the open period. The next event opens the handler again,
  // which is why HEAD appears a second time before "three".
  underLock([&] { VlgConsoleHandlerFClose(h); });
  process(h, "three");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "HEAD\nrec:one\nrec:two\nTAIL\nHEAD\nrec:three\n");
  testing::internal::CaptureStdout();
  // The handler is still open after "three", yet taking its formatter away writes no trailer to
  // standard output.
  VlgHandlerSetFormatter(h, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Handlers, StderrHandlerWritesOnlyStandardError) {
  VlgObject h = object("t.err", "vlg_stderrhandler");
  VlgObject f = object("t.fmt", "test_framed");
  VlgHandlerSetFormatter(h, f);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  process(h, "e");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "HEAD\nrec:e\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The handler is still open here, so whatever the removal writes is captured and dropped; the
  // test asserts nothing about it.
  testing::internal::CaptureStderr();
  VlgHandlerSetFormatter(h, nullptr);
  testing::internal::GetCapturedStderr();
}

TEST_F(Handlers, BasicFormatterRecordPerEventAndListenersWithoutFormatter) {
  vlg_hand_test::setCfg("t.listener", "className", "test_listener");
  VlgObject h = object("t.console", "vlg_consolehandler", {{"listenerNames", "t.listener"}});
  ASSERT_NE(h->formatter, nullptr);  // nodlog.defaultFormatter
  testing::internal::CaptureStdout();
  process(h, "alpha");
  process(h, "beta");
  std::string out = testing::internal::GetCapturedStdout();
  // The blank before "alpha" is the basic formatter's default separator after the date. Two
  // newlines in all mean one line per event, with no header or trailer lines.
  EXPECT_NE(out.find(" alpha\n"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_EQ(gListened, 2);

  // Output and listeners are independent: without a formatter nothing is printed, but the event
  // still reaches the listener, taking the count from 2 to 3.
  VlgHandlerSetFormatter(h, nullptr);
  testing::internal::CaptureStdout();
  process(h, "gamma");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(gListened, 3);

  // Disabling the handler also cuts off its listeners, so the count stays at 3.
  VlgSetObjectEnabled(h, 0);
  process(h, "delta");
  EXPECT_EQ(gListened, 3);
}

TEST_F(Handlers, LongRecordCutTo4095Bytes) {
  VlgObject h = object("t.console", "vlg_consolehandler");
  // The 5000 characters exceed the limit by themselves, and the date in front of them counts
  // toward the 4095 bytes as well.
  std::string text(5000, 'x');
  testing::internal::CaptureStdout();
  process(h, text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 4095u);
}

}  // namespace
