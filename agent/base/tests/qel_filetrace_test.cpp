// Legacy file trace: record headers, levels, size-limited rotation through numbered copies.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_filetrace.h"
#include "zel_tempdir.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The channels in loggers_ are global and outlive a test, so each test stops the trace when it
// ends, even after a failed ASSERT. tmp_ is a member and is destroyed after TearDown, when the
// trace file is already closed.
class FileTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    base_ = dir_ + "/trace";
  }
  void TearDown() override {
    stopTrace();
  }
  // The suffix selects a numbered copy: log("-1") is base-1.log, and without one it is the current
  // file.
  std::string log(const char *suffix = "") const { return base_ + suffix + ".log"; }
  // One record large enough to bring the file to the smallest maximum size.
  void writeBig(char mark) {
    // 70000 characters exceed 65536, so a single record fills the file whatever its header adds.
    const std::string big(70000, mark);
    traceWrite("big.cpp", 1, 8, 13, "%s", big.c_str());
  }

  zeltest::TempDir tmp_{"agentbase-trace"};
  std::string dir_, base_;
};

TEST_F(FileTrace, RecordsCarryTheFullOrTheShortHeader) {
  // A start sets the defaults checked here: 1048576 bytes for each file and six files in all.
  ASSERT_EQ(startTrace(0, base_.c_str()), 0);
  EXPECT_EQ(loggers_[0].maxSize, 1048576);
  EXPECT_EQ(loggers_[0].numFiles, 6);
  EXPECT_EQ(loggers_[0].active, 1);
  // traceWrite does not ask for the level: after a start only level 0 is active, and this record
  // is written all the same.
  traceWrite("agent.cpp", 42, 1, 5, "value %d of %s", 7, "x");
  outputTrace("other.cpp", 9, "plain");
  // Switches channel 0 to the short header for the records that follow; the two already written
  // keep theirs.
  setTraceFormatter(0, 1);
  traceWrite("agent.cpp", 43, 1, 5, "short");
  stopTrace();  // flushes what the 3-byte buffer still holds
  const std::string text = zeltest::readFile(log());
  const std::regex full(
      "Time: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} \\*\\* Thread:  0x[0-9a-f]{8} \\*\\* "
      "File: agent\\.cpp \\*\\* Line: 42\n Component: NETWORK - \\[WARNING\\]\n  value 7 of x\n\n"
      "Time: [^\n]+ \\*\\* File: other\\.cpp \\*\\* Line: 9\n Component: GENERAL - \\[TBR\\]\n  plain\n\n"
      "Time: \\w{3} [^\n*]+\nshort\n\n");
  // The whole text must match, so an extra record or a stray byte between records fails as well.
  EXPECT_TRUE(std::regex_match(text, full)) << text;
  EXPECT_EQ(loggers_[0].active, 0);
}

TEST_F(FileTrace, LevelsOfTheChannelAndItsSubcomponents) {
  ASSERT_EQ(startTrace(0, base_.c_str()), 0);
  EXPECT_EQ(traceActive(0), 1);
  EXPECT_EQ(traceActive(1), 0);
  // traceActive looks at the overall level, which accepts 20, while traceIsActive looks at the
  // level of one subcomponent, which stays below 1 here.
  setTraceLevel(0, 20);  // out of the subcomponents' range: the overall level only
  EXPECT_EQ(traceActive(20), 1);
  EXPECT_EQ(traceIsActive(3, 1), 0);
  setTraceLevel(0, 5);
  for (int sub = 0; sub < kTraceSubcomponents; ++sub) EXPECT_EQ(loggers_[0].subLevels[sub], 5);
  // A level counts as active up to and including the one set: 5 passes and 6 does not.
  EXPECT_EQ(traceIsActive(3, 5), 1);
  EXPECT_EQ(traceIsActive(3, 6), 0);
  // A subcomponent number outside the table is inactive even for level 0.
  EXPECT_EQ(traceIsActive(99, 0), 0);
  setTraceLevel(1, 9);  // the other channel leaves channel 0 alone
  EXPECT_EQ(traceActive(6), 0);
  // The channels are 0 and 1, so 2 is refused.
  EXPECT_EQ(startTrace(2, nullptr), -1);
  ASSERT_EQ(startTrace(0, nullptr), 0);  // no file: inactive
  EXPECT_EQ(traceActive(0), 0);
}

TEST_F(FileTrace, ThreeFilesRotateThroughTwoCopies) {
  ASSERT_EQ(startTrace(0, base_.c_str()), 0);
  // Three files mean the current one and two copies. The full file of 'a' becomes copy 1, "after
  // a" with 'b' becomes copy 2, and "after b" with 'c' replaces copy 1.
  setNumFiles(0, 3);
  setTraceSize(0, 65536);
  writeBig('a');
  // The size is checked before a record is written, so a file may grow past its maximum by one
  // record, and the next record opens the new file.
  traceWrite("f.cpp", 2, 8, 13, "after a");  // at the maximum: rotates first
  EXPECT_EQ(loggers_[0].rotationIndex, 1);
  writeBig('b');
  traceWrite("f.cpp", 3, 8, 13, "after b");
  EXPECT_EQ(loggers_[0].rotationIndex, 2);
  writeBig('c');
  traceWrite("f.cpp", 4, 8, 13, "after c");
  EXPECT_EQ(loggers_[0].rotationIndex, 1);  // base-1.log again
  stopTrace();
  const std::string first = zeltest::readFile(log("-1")), second = zeltest::readFile(log("-2"));
  EXPECT_NE(first.find("after b"), std::string::npos);  // copy 1 was taken again for the third
  EXPECT_NE(first.find("cccc"), std::string::npos);
  EXPECT_NE(second.find("after a"), std::string::npos);
  EXPECT_NE(second.find("bbbb"), std::string::npos);
  EXPECT_EQ(second.find("aaaa"), std::string::npos);
  EXPECT_FALSE(exists(log("-3")));
  const std::string current = zeltest::readFile(log());
  EXPECT_NE(current.find("after c"), std::string::npos);
  EXPECT_EQ(current.find("cccc"), std::string::npos);
}

TEST_F(FileTrace, SizeOutOfRangeKeepsTheMaximumButStillRotates) {
  ASSERT_EQ(startTrace(0, base_.c_str()), 0);
  setTraceSize(0, 65536);
  writeBig('a');
  // 4096 is below the smallest size allowed, so the maximum stays, but the call still moves the
  // full file to copy 1 and leaves an empty current file.
  setTraceSize(0, 4096);
  EXPECT_EQ(loggers_[0].maxSize, 65536);
  EXPECT_TRUE(exists(log("-1")));
  EXPECT_EQ(zeltest::readFile(log()), "");
  // One byte above the largest size is refused, and the largest itself is accepted below.
  setTraceSize(0, 16777217);
  EXPECT_EQ(loggers_[0].maxSize, 65536);
  setTraceSize(0, 16777216);
  EXPECT_EQ(loggers_[0].maxSize, 16777216);
}

TEST_F(FileTrace, FewerFilesRestartTheCopiesAndOneFileIsRecreated) {
  ASSERT_EQ(startTrace(0, base_.c_str()), 0);
  setTraceSize(0, 65536);
  // Three full files take copies 1 to 3, which the default of six files allows.
  for (char mark : {'a', 'b', 'c'}) {
    writeBig(mark);
    setTraceSize(0, 65536);  // rotates the full file
  }
  EXPECT_EQ(loggers_[0].rotationIndex, 3);
  traceWrite("f.cpp", 1, 8, 13, "kept");
  // Two files leave room for copy 1 only. The current file moves there although it is far from
  // full, replacing the file of 'a'.
  setNumFiles(0, 2);  // index 3 is past the count: restart at copy 1
  EXPECT_EQ(loggers_[0].rotationIndex, 1);
  EXPECT_EQ(zeltest::readFile(log("-1")).substr(0, 5), "Time:");
  EXPECT_NE(zeltest::readFile(log("-1")).find("kept"), std::string::npos);
  // With a single file there is nowhere to rotate to: the full file is started afresh and its 'd'
  // record is lost.
  setNumFiles(0, 1);
  writeBig('d');
  traceWrite("f.cpp", 2, 8, 13, "alone");
  stopTrace();
  EXPECT_EQ(zeltest::readFile(log()).find("dddd"), std::string::npos);
  EXPECT_NE(zeltest::readFile(log()).find("alone"), std::string::npos);
  EXPECT_NE(zeltest::readFile(log("-1")).find("kept"), std::string::npos);  // copies untouched with one file
}

TEST_F(FileTrace, NewFileAndStopLeaveNothingOpen) {
  // A channel started without a file is inactive until setTraceFile opens one.
  ASSERT_EQ(startTrace(0, nullptr), 0);
  EXPECT_EQ(setTraceFile(0, base_.c_str()), 0);
  EXPECT_EQ(loggers_[0].active, 1);
  traceWrite("f.cpp", 1, 0, 0, "first");
  const std::string longName(kTraceBaseNameMax + 1, 'n');
  // The result is 0 although the name is one character too long, so the refusal shows only in the
  // unchanged base name.
  EXPECT_EQ(setTraceFile(0, longName.c_str()), 0);  // refused: the open file stays
  EXPECT_STREQ(loggers_[0].baseName, base_.c_str());
  stopTrace();
  // Writing after the stop is allowed and drops the record without reopening the file.
  traceWrite("f.cpp", 2, 0, 0, "dropped");
  EXPECT_EQ(loggers_[0].stream, nullptr);
  const std::string text = zeltest::readFile(log());
  EXPECT_NE(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
