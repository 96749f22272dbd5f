// The logging entry points: what reaches a logger's listeners at each level, the source
// position of trace lines, the basic logger's "level" property, and the loggability test that
// takes no lock.
#include "vlg_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vlg_object_fixture.h"

using vlg_test::gSeen;
using vlg_test::setCfg;

namespace {

// Sends events through the logger app.log to the recording handler app.out and checks what
// arrived. The fixture writes the configurations before it asks for the logger, since the object
// is built from them, and releases the logger before the toolkit goes down. whichPass clears the
// shared record gSeen, makes one call of each kind and returns the texts that got through in order
// of arrival. Tests steer the logger by its properties and then read the events by recorder name,
// with problem reports arriving under test.errors.
class Logging : public vlg_test::Toolkit {
 protected:
  void SetUp() override {
    vlg_test::Toolkit::SetUp();
    setCfg("app.log", "className", "vlg_basiclogger");
    setCfg("app.log", "listenerNames", "app.out");
    setCfg("app.out", "className", "test_recorder");
    logger_ = VlgGetObject("app.log", nullptr);
    ASSERT_NE(logger_, nullptr);
  }
  void TearDown() override {
    // Must come first, while the toolkit that owns the object is still up.
    VlgReleaseObject(logger_);
    vlg_test::Toolkit::TearDown();
  }

  // Which of the eight calls reached the handler, as their names.
  std::vector<std::string> whichPass() {
    // The record grows across calls, so without this each row of the table would also see the
    // events of the rows before it.
    gSeen.clear();
    VlgLogMsg(logger_, "c", 2, 1, "msg", VLG_PARM_END);
    VlgLogInfo(logger_, "c", 2, 1, "info", VLG_PARM_END);
    VlgLogWarn(logger_, "c", 2, 1, "warn", VLG_PARM_END);
    VlgLogError(logger_, "c", 2, 1, "error", VLG_PARM_END);
    VlgLogFatal(logger_, "c", 2, 1, "fatal", VLG_PARM_END);
    VlgLogDebugMin(logger_, "f.cpp", "fn", 1, "min", VLG_PARM_END);
    VlgLogDebugMid(logger_, "f.cpp", "fn", 1, "mid", VLG_PARM_END);
    VlgLogDebugMax(logger_, "f.cpp", "fn", 1, "max", VLG_PARM_END);
    VlgLogText(logger_, "text", VLG_PARM_END);
    std::vector<std::string> out;
    for (const auto &s : seenBy("app.out")) out.push_back(s.text);
    return out;
  }

  VlgObject logger_ = nullptr;
};

}  // namespace

TEST_F(Logging, LevelsTable) {
  struct Case { const char *level; std::vector<std::string> pass; };
  // The debug, info, warn, error and fatal calls pass when their level is not below the logger's:
  // at WARN (5000) warn passes and info (4000) does not. VlgLogMsg and VlgLogText are not held
  // back by the level, so both appear even in the OFF row. An unknown name lets through the same
  // calls as DEBUG_MAX.
  const Case kCases[] = {
      {"DEBUG_MIN", {"msg", "info", "warn", "error", "fatal", "min", "text"}},
      {"WARN", {"msg", "warn", "error", "fatal", "text"}},
      {"OFF", {"msg", "text"}},
      {"DEBUG_MAX", {"msg", "info", "warn", "error", "fatal", "min", "mid", "max", "text"}},
      {"nonsense", {"msg", "info", "warn", "error", "fatal", "min", "mid", "max", "text"}},
  };
  EXPECT_EQ(whichPass(), kCases[0].pass) << "a new logger is at DEBUG_MIN";
  for (const auto &c : kCases) {
    VlgSetObjProp(logger_, "level", c.level);
    EXPECT_EQ(whichPass(), c.pass) << c.level;
  }
  // Disabling is stronger than level OFF, which still lets two of the calls through.
  VlgSetObjProp(logger_, "logging", "false");
  EXPECT_TRUE(whichPass().empty()) << "a disabled logger takes nothing, not even VlgLogMsg";
}

TEST_F(Logging, AnEmptyLevelIsReportedAndGivesInfo) {
  VlgSetObjProp(logger_, "level", "");
  // Empty text is handled apart from an unknown name: it gives INFO, while "nonsense" above lets
  // everything pass.
  EXPECT_EQ(logger_->level, VLG_LEVEL_INFO);
  auto reports = seenBy("test.errors");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].key, 4);
  EXPECT_EQ(reports[0].level, VLG_LEVEL_WARN);
  // The report carries the property name first and the object name second, each recorded as type
  // marker, colon and value.
  EXPECT_EQ(reports[0].parms, (std::vector<std::string>{"507:level", "507:app.log"}));
}

TEST_F(Logging, MessagesAndTracesCarryWhatTheCallGave) {
  VlgLogWarn(logger_, "zelagt", 2, 17, "disk %s at %d%%", VLG_PARM_STRING, "/var", VLG_PARM_INT,
             91, VLG_PARM_END);
  VlgLogDebugMin(logger_, "src/a.cpp", "run", 42, "step %d", VLG_PARM_INT, 3, VLG_PARM_END);
  VlgLogDebugMin(logger_, nullptr, "run", 42, "no file", VLG_PARM_END);
  VlgLogText(logger_, "plain", VLG_PARM_END);
  auto seen = seenBy("app.out");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].isMessage, 1);
  EXPECT_EQ(seen[0].catalog, "zelagt");
  EXPECT_EQ(seen[0].set, 2);
  EXPECT_EQ(seen[0].key, 17);
  EXPECT_EQ(seen[0].level, VLG_LEVEL_WARN);
  // Parameters keep the order of the call, and VLG_PARM_END is not recorded as one.
  EXPECT_EQ(seen[0].parms, (std::vector<std::string>{"507:/var", "502:91"}));
  EXPECT_EQ(seen[1].isMessage, 0);
  EXPECT_EQ(seen[1].catalog, "");
  // The format is stored unbound, with %d still in it; putting the parameters in is left to
  // whoever formats the event.
  EXPECT_EQ(seen[1].text, "step %d");
  EXPECT_EQ(seen[1].props, (std::map<std::string, std::string>{{kVlgPropSrcFile, "src/a.cpp"},
                                                               {kVlgPropSrcLine, "42"},
                                                               {kVlgPropSrcFunction, "run"}}));
  // Without a file name the line number is dropped too, although 42 was given, because it means
  // nothing alone.
  EXPECT_EQ(seen[2].props, (std::map<std::string, std::string>{{kVlgPropSrcFunction, "run"}}));
  EXPECT_EQ(seen[3].level, VLG_LEVEL_NONE);
  EXPECT_TRUE(seen[3].props.empty());
}

TEST_F(Logging, ANullLoggerAndForeignObjectsTakeNothing) {
  VlgLogMsg(nullptr, "c", 1, 1, "x", VLG_PARM_END);
  VlgLogDebugMin(nullptr, "f", "g", 1, "x", VLG_PARM_END);
  EXPECT_EQ(VlgIsLoggable(nullptr, VLG_LEVEL_FATAL), 0);
  VlgObject handler = VlgGetObject("app.out", nullptr);
  // A handler is a valid toolkit object but no logger, so the call must drop the event and not
  // pass it to the handler.
  VlgLogMsg(handler, "c", 1, 1, "x", VLG_PARM_END);
  EXPECT_EQ(VlgLoggerGetFLog(handler), nullptr);
  EXPECT_EQ(VlgLoggerGetFLog(logger_), &VlgBasicObjectFLog);
  VlgSetObjectEnabled(logger_, 0);
  // The same logger gave its log function a moment ago; disabling it alone makes the lookup return
  // null.
  EXPECT_EQ(VlgLoggerGetFLog(logger_), nullptr);
  VlgReleaseObject(handler);
  EXPECT_TRUE(gSeen.empty());
}

// With the (error-checking) API lock held by this thread, any call that took it would fail;
// the loggability test and a rejected call must not try.
TEST_F(Logging, RejectedCallsTakeNoLock) {
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(VlgIsLoggable(logger_, VLG_LEVEL_DEBUG_MIN), 1);
  // The logger is still at its initial DEBUG_MIN (3000), so DEBUG_MID (2000) is turned away.
  EXPECT_EQ(VlgIsLoggable(logger_, VLG_LEVEL_DEBUG_MID), 0);
  VlgLogDebugMid(logger_, "f", "g", 1, "dropped", VLG_PARM_END);
  vlgAPIMutexUnlock();
  EXPECT_TRUE(gSeen.empty());
}

// Threads log while the level changes under them: every event is handled whole, one at a time.
TEST_F(Logging, ThreadsLogWhileTheLevelChanges) {
  // How many events get through depends on timing, so the test can only set an upper bound of 4 *
  // 300 = 1200 and check each event by itself.
  constexpr int kThreads = 4, kCalls = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < kCalls; ++i)
        VlgLogInfo(logger_, "c", 1, 1, "n=%d", VLG_PARM_INT, i, VLG_PARM_END);
    });
  // Even passes set OFF and odd ones INFO, so the last pass, 49, leaves the logger at INFO.
  for (int i = 0; i < 50; ++i) VlgSetObjProp(logger_, "level", i % 2 == 0 ? "OFF" : "INFO");
  // All writers must have finished before the record is read.
  for (auto &t : threads) t.join();
  auto seen = seenBy("app.out");
  EXPECT_LE(seen.size(), static_cast<size_t>(kThreads * kCalls));
  // Every call gives one parameter, so another count would mean an event was mixed up with another
  // or recorded half built.
  for (const auto &s : seen) ASSERT_EQ(s.parms.size(), 1u);
}
