// The capture file list: log generations, directory trees made with the standard tools, and
// entries that do not fit left out whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bry_memory.h"
#include "qel_fileutil_testdir.h"
#include "qel_logsetup.h"
#include "qel_logsetup_capture.h"
#include "vlg_object.h"

namespace {

using QelLogCaptureTree = qel_test::TempDir;

TEST(QelLogCapture, LoggerFileGroups) {
  struct Case {
    int n;
    const char *path, *base, *want;
  };
  const Case kCases[] = {
      {3, "/v/KAR/logs/agent/trace/trace.log", "trace",
       " \"/v/KAR/logs/agent/trace/trace.log\" \"/v/KAR/logs/agent/trace/trace1.log\""
       " \"/v/KAR/logs/agent/trace/trace2.log\""},
      {1, "/v/t/trace.log", "error_CLI", " \"/v/t/error_CLI.log\""},
      {0, "/v/t/trace.log", "trace", ""},
      {-2, "/v/t/trace.log", "trace", ""},
      {2, "plain", "msg", " \"plain/msg.log\" \"plain/msg1.log\""},  // no "/": the whole path
  };
  for (const auto &c : kCases) {
    char list[512] = "";
    computeLoggerFiles(nullptr, list, sizeof list, c.n, c.path, c.base);
    EXPECT_STREQ(list, c.want) << c.n << " " << c.path;
  }
}

TEST(QelLogCapture, EntriesThatDoNotFitAreLeftOutWhole) {
  // " \"/d/trace.log\"" is 15 characters: two fit in 31 bytes with the terminator, not three.
  char list[32] = "";
  computeLoggerFiles(nullptr, list, 31, 3, "/d/x", "trace");
  EXPECT_STREQ(list, " \"/d/trace.log\"");  // the second needs 31 bytes with the terminator
  std::memset(list, 0, sizeof list);
  computeLoggerFiles(nullptr, list, 32, 3, "/d/x", "trace");
  EXPECT_STREQ(list, " \"/d/trace.log\" \"/d/trace1.log\"");
}

TEST_F(QelLogCaptureTree, DirectoryTreesDepthFirst) {
  ASSERT_EQ(sh("mkdir -p up/a/b up/empty && echo 1 > up/top && echo 2 > up/a/mid && echo 3 > up/a/b/deep"
               " && mkfifo up/a/fifo && ln -s top up/link && ln -s missing up/dangling"),
            0);
  char list[4096] = "";
  computeDirFiles(at("up").c_str(), list, sizeof list);
  const std::string got = list;
  // Every file, the FIFO and the link once; the dangling link cannot be examined; no directories.
  for (const char *name : {"up/top", "up/a/mid", "up/a/b/deep", "up/a/fifo", "up/link"})
    EXPECT_NE(got.find(" \"" + at(name) + "\""), std::string::npos) << name;
  EXPECT_EQ(got.find("dangling"), std::string::npos);
  EXPECT_EQ(got.find("\"" + at("up/a") + "\""), std::string::npos);
  EXPECT_EQ(got.find("empty"), std::string::npos);
  // Depth first: the files below a/ stand together.
  const size_t mid = got.find(at("up/a/mid")), deep = got.find(at("up/a/b/deep")), top = got.find(at("up/top"));
  EXPECT_TRUE((top < mid && top < deep) || (top > mid && top > deep)) << got;

  // A missing directory adds nothing; a full list takes nothing more.
  char none[64] = "";
  computeDirFiles(at("nothing").c_str(), none, sizeof none);
  EXPECT_STREQ(none, "");
  char small[8] = "x";
  computeDirFiles(at("up").c_str(), small, sizeof small);
  EXPECT_STREQ(small, "x");
}

TEST(QelLogCapture, TheListGoesToTheCaptureHandlerAndATailThatDoesNotFitIsLeftOut) {
  // The shipped configuration, without placing the logs: nothing is opened or written.
  ASSERT_EQ(loggerConfiguration(ZEL_DATA_DIR "/zellog.properties", QEL_LOG_MODE_DAEMON), 0);
  ASSERT_EQ(setFFDCProperties(nullptr, nullptr, "\"/etc/zelagent.ini\""), 0);
  std::string list = getFilesToCopy();
  EXPECT_EQ(list.substr(list.size() - 20), " \"/etc/zelagent.ini\"");
  VlgObject handler = VlgGetObject("filecopyhandler", nullptr);
  uint8_t found = 0;
  char *handed = VlgGetObjProp(handler, "filesToCopy", &found);
  EXPECT_STREQ(handed, getFilesToCopy());
  BryMemoryFree(handed);

  const std::string huge(kQelFilesToCopySize - list.size() + 20, 'x');
  ASSERT_EQ(setFFDCProperties(nullptr, nullptr, huge.c_str()), 0);
  list = getFilesToCopy();
  EXPECT_EQ(list.find('x'), std::string::npos);
  EXPECT_EQ(list.substr(list.size() - 26), " \"/etc/zelsubcapacity.cfg\"");
  VlgReleaseObject(handler);
  shutDownLogger(0);
}

}  // namespace
