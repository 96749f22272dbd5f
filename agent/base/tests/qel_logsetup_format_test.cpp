// The agent's formatter classes on real events: the terminal's bare message and the
// minimalistic record with its time, and no text for what is not a formatter.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "bry_memory.h"
#include "qel_logsetup.h"
#include "qel_logsetup_format.h"
#include "vlg_event.h"
#include "vlg_level.h"
#include "vlg_object.h"

namespace {

// The arguments after the text are pairs of a type tag and a value, closed by VLG_PARM_END, as the
// calling test shows. The caller owns the event and ends it with VlgFreeEvent.
VlgEvent makeEvent(const char *text, ...) {
  va_list ap;
  va_start(ap, text);
  VlgEvent e = VlgVaAllocEvent(VLG_LEVEL_INFO, nullptr, 0, 0, text, ap);
  va_end(ap);
  return e;
}

// Takes over the formatter's text and frees it once copied. Null becomes "(null)", since building
// a std::string from a null pointer is undefined, so a missing text shows up as an ordinary
// mismatch.
std::string take(char *text) {
  std::string out = text != nullptr ? text : "(null)";
  BryMemoryFree(text);
  return out;
}

TEST(QelLogFormat, RecordsOfTheTwoClasses) {
  ASSERT_EQ(loggerConfiguration(nullptr, QEL_LOG_MODE_INSTALL), 0);
  VlgObject console = VlgGetObject("agentConsoleFormatter", "zelFormatter");
  VlgObject minimal = VlgGetObject("agentMinimal", "zelMinimalisticFormatter");
  VlgObject logger = VlgGetObject("agentLogger.agentMessageLogger", nullptr);
  ASSERT_NE(console, nullptr);
  ASSERT_NE(minimal, nullptr);
  VlgEvent e = makeEvent("a%s", VLG_PARM_STRING, "bc", VLG_PARM_END);
  ASSERT_NE(e, nullptr);

  EXPECT_EQ(take(ZelFormat(console, e)), "abc\n");
  const std::string record = take(ZelMinimalisticFormat(minimal, e));
  const std::string millis = "Millis=" + std::to_string(VlgGetEventTime(e)) + " (";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(record.rfind(millis, 0), 0u) << record;
  EXPECT_NE(record.find(")\nabc\n\n"), std::string::npos) << record;
  // Six characters: the newline ending the time line, "abc" and two newlines.
  EXPECT_EQ(record.substr(record.size() - 6), "\nabc\n\n");
  // The date between the parentheses is the toolkit's default form: 2026-12-15 07:23:37.045+01:00.
  const size_t open = record.find('('), close = record.find(')');
  // Only the length, 29 characters, is compared, because the time differs with each run.
  EXPECT_EQ(close - open - 1, std::string("2026-12-15 07:23:37.045+01:00").size()) << record;

  // One real object of another kind and one null: both formatters must answer null for either.
  for (VlgObject notFormatter : {logger, static_cast<VlgObject>(nullptr)}) {
    EXPECT_EQ(ZelFormat(notFormatter, e), nullptr);
    EXPECT_EQ(ZelMinimalisticFormat(notFormatter, e), nullptr);
  }
  EXPECT_EQ(ZelFormat(console, nullptr), nullptr);
  EXPECT_EQ(ZelMinimalisticFormat(minimal, nullptr), nullptr);

  VlgFreeEvent(e);
  VlgReleaseObject(logger);
  VlgReleaseObject(minimal);
  VlgReleaseObject(console);
  shutDownLogger(0);
}

}  // namespace
