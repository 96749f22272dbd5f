// The file-copy capture handler: files copied into the capture directory of a triggering
// event, its settings, and archives made by the real zip program and listed with unzip.
#include "vlg_filecopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "bry_memory.h"
#include "vlg_ffdc_fixture.h"
#include "vlg_log.h"
#include "vlg_filecopy_intl.h"
#include "zel_tempdir.h"

using vlg_test::exists;
using vlg_test::gSeen;
using vlg_test::setCfg;

namespace {

constexpr const char *kZip = "/usr/bin/zip";


// Gives back standard output only. The exit status is dropped, and a command that cannot be
// started yields an empty string.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

// Follows the local date, as the handler's directory names do; the buffer holds ten characters and
// the terminator.
std::string today() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char date[11];
  strftime(date, sizeof date, "%Y.%m.%d", &tm);
  return date;
}

class FileCopy : public vlg_test::FFDCToolkit {
 protected:
  void SetUp() override {
    vlg_test::FFDCToolkit::SetUp();
    setCfg("app", "className", "vlg_basiclogger");
    // This name is what ties the logger to the handler; events reach the handler through it and
    // not by a direct call.
    setCfg("app", "listenerNames", "filecopyhandler");
    setCfg("cap.filter", "className", "vlg_levelfilter");
    setCfg("cap.filter", "level", "ERROR");
    setCfg("filecopyhandler", "className", "vlg_ffdc_filecopy_handler");
    setCfg("filecopyhandler", "triggerFilter", "cap.filter");
    setCfg("filecopyhandler", "baseDir", base_.c_str());
    // Ten minutes, so a second error within a test is held back unless the test lowers the value.
    setCfg("filecopyhandler", "triggerRepeatTime", "600000");
  }
  void write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Creates both objects from the stored settings, so setCfg calls belong before it. The handler
  // is fetched as well so that tests can change it later.
  VlgObject start() {
    logger_ = hold(VlgGetObject("app", nullptr));
    handler_ = hold(VlgGetObject("filecopyhandler", nullptr));
    return logger_;
  }
  void fail(const char *text = "KARAG071E Something failed") {
    VlgLogError(logger_, "c", 1, 1, text, VLG_PARM_END);
  }
  // Ends in a slash, so file names are appended directly.
  std::string capture() { return base_ + "/" + today() + "/"; }

  VlgObject logger_ = nullptr;
  VlgObject handler_ = nullptr;
};

TEST_F(FileCopy, CopiesListedFilesQuotedNamesAndReportsMissingOnesTwice) {
  ASSERT_EQ(mkdir((tmp_ / "my dir").c_str(), 0700), 0);
  write(tmp_ / "my dir/with blank.txt", "blank\n");
  write(tmp_ / "plain.log", "plain\n");
  // The quotes keep the path with blanks together as one entry; the other entries are separated by
  // blanks.
  const std::string files = "\"" + (tmp_ / "my dir/with blank.txt") + "\" " + (tmp_ / "plain.log") +
                            " " + (tmp_ / "missing.txt");
  setCfg("filecopyhandler", "filesToCopy", files.c_str());
  start();
  // The filter refuses a warning, and then not even the dated directory is made.
  VlgLogWarn(logger_, "c", 1, 1, "KARAG070W below the trigger level", VLG_PARM_END);
  EXPECT_FALSE(exists(capture()));
  fail();
  EXPECT_EQ(zeltest::readFile(capture() + "with blank.txt"), "blank\n");
  EXPECT_EQ(zeltest::readFile(capture() + "plain.log"), "plain\n");
  struct stat st {};
  ASSERT_EQ(stat((capture() + "plain.log").c_str(), &st), 0);
  // The copy can be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Both messages come from the single capture above and concern the one missing file.
  EXPECT_EQ(reportedKeys(), (std::vector<int>{162, 162}));

  // Within the repeat time nothing is captured again.
  write(tmp_ / "plain.log", "changed\n");
  fail();
  EXPECT_EQ(zeltest::readFile(capture() + "plain.log"), "plain\n");
}

// Copies carry only the base name, so two files called same.txt collide and the later one in the
// list wins.
TEST_F(FileCopy, SameNamesReplaceAndNothingWhenNoListedFileExists) {
  ASSERT_EQ(mkdir((tmp_ / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tmp_ / "b").c_str(), 0700), 0);
  write(tmp_ / "a/same.txt", "first\n");
  write(tmp_ / "b/same.txt", "second\n");
  const std::string both = (tmp_ / "a\\same.txt") + " " + (tmp_ / "b/same.txt");
  setCfg("filecopyhandler", "filesToCopy", both.c_str());
  start();
  fail();
  EXPECT_EQ(zeltest::readFile(capture() + "same.txt"), "second\n");

  VlgSetObjProp(handler_, "filesToCopy", (tmp_ / "gone.txt").c_str());
  // With 1 ms between captures and the 5 ms sleep below, the next error triggers again. When no
  // listed file exists the key comes once, not twice as in a capture that copies others.
  VlgSetObjProp(handler_, "triggerRepeatTime", "1");
  std::remove((capture() + "same.txt").c_str());
  gSeen.clear();
  usleep(5000);
  fail();
  EXPECT_EQ(reportedKeys(), std::vector<int>{162});
  EXPECT_FALSE(exists(capture() + "gone.txt"));
}

// The base directory itself stays absent, so a handler switched off leaves no trace on disk.
TEST_F(FileCopy, DisabledHandlerCapturesNothing) {
  write(tmp_ / "plain.log", "plain\n");
  setCfg("filecopyhandler", "filesToCopy", (tmp_ / "plain.log").c_str());
  setCfg("filecopyhandler", "logging", "off");
  start();
  fail();
  EXPECT_FALSE(exists(base_));
}

TEST_F(FileCopy, ArchiveAndProgramSettings) {
  start();
  struct Case {
    const char *value, *want;
  };
  // The extension is added unless the name already ends in it, in either letter case. One in the
  // middle does not count: "a.zip.txt" becomes "a.zip.txt.zip". An empty value clears the name.
  const Case kZipNames[] = {{"capture", "capture.zip"}, {"CAPTURE.ZIP", "CAPTURE.ZIP"},
                            {"a.zip.txt", "a.zip.txt.zip"}, {"", "(none)"}};
  for (const auto &c : kZipNames) {
    VlgSetObjProp(handler_, "zipFileName", c.value);
    char *got = VlgFileCopyHandlerGetZipFile(handler_);
    EXPECT_STREQ(got != nullptr ? got : "(none)", c.want) << c.value;
    BryMemoryFree(got);
  }

  const std::string semicolon = tmp_ / "zip;rm";
  // The file is created so that its absence cannot be the reason for the refusal.
  write(semicolon, "");
  // A semicolon in the name, a bare program name, a path to nothing and a relative path are each
  // refused with key 165, and the setting stays unset.
  const char *kRefused[] = {semicolon.c_str(), "zip", "/usr/bin/no-such-zip", "../bin/zip"};
  for (const char *path : kRefused) VlgSetObjProp(handler_, "zipCmdPath", path);
  EXPECT_EQ(reportedKeys(), (std::vector<int>{165, 165, 165, 165}));
  EXPECT_EQ(VlgFileCopyHandlerGetZipCmdPath(handler_), nullptr);
  VlgSetObjProp(handler_, "zipCmdPath", kZip);
  char *path = VlgFileCopyHandlerGetZipCmdPath(handler_);
  EXPECT_STREQ(path, kZip);
  BryMemoryFree(path);

  struct SafeCase {
    const char *text;
    int unsafe;
  };
  // Blanks, backslashes and colons are accepted, since ordinary paths contain them. Characters
  // that a shell would act on, and a line break, are not.
  const SafeCase kSafety[] = {{"", 0}, {"C:\\Program Files\\zip.exe", 0}, {"/a/b-c_d.e~f@g=h", 0},
                              {"a;b", 1}, {"a|b", 1}, {"$(x)", 1}, {"a`b`", 1}, {"a\nb", 1}};
  for (const auto &c : kSafety) EXPECT_EQ(vlgIsFilenameUnsafe(c.text), c.unsafe) << c.text;
  EXPECT_EQ(vlgIsFilenameUnsafe(nullptr), 0);
}

// An archive name without a program does not fall back to plain copies: neither the archive nor
// plain.log appears, and no message is given.
TEST_F(FileCopy, ZipWithoutProgramCapturesAndLogsNothing) {
  write(tmp_ / "plain.log", "plain\n");
  setCfg("filecopyhandler", "filesToCopy", (tmp_ / "plain.log").c_str());
  setCfg("filecopyhandler", "zipFileName", "capture");
  start();
  fail();
  EXPECT_FALSE(exists(capture() + "capture.zip"));
  EXPECT_FALSE(exists(capture() + "plain.log"));
  EXPECT_TRUE(reportedKeys().empty());
}

TEST_F(FileCopy, RealZipArchive) {
  if (access(kZip, X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "no zip";
  ASSERT_EQ(mkdir((tmp_ / "logs").c_str(), 0700), 0);
  write(tmp_ / "logs/trace.log", "trace\n");
  // A name starting with a dash could be taken for an option on the zip command line; it has to
  // arrive as a file.
  write(tmp_ / "logs/-dash.log", "dash\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The listed -dash.log is relative, so it is found only from this directory. The working
  // directory belongs to the whole process and is put back after the capture.
  ASSERT_EQ(chdir((tmp_ / "logs").c_str()), 0);
  const std::string listed = (tmp_ / "logs/trace.log") + " -dash.log nothing.log";
  setCfg("filecopyhandler", "filesToCopy", listed.c_str());
  setCfg("filecopyhandler", "zipFileName", "capture");
  setCfg("filecopyhandler", "zipCmdPath", kZip);
  start();
  fail();
  ASSERT_EQ(chdir(cwd), 0);
  const std::string archive = capture() + "capture.zip";
  ASSERT_TRUE(exists(archive));
  struct stat st {};
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Entries appear in list order under their base names, without the directories they came from.
  EXPECT_EQ(run("/usr/bin/unzip -Z1 '" + archive + "'"), "trace.log\n-dash.log\n");
  EXPECT_EQ(run("/usr/bin/unzip -p '" + archive + "' trace.log"), "trace\n");
  EXPECT_EQ(reportedKeys(), std::vector<int>{162});
}

TEST_F(FileCopy, ZipThatDoesNotEndIsKilled) {
  const std::string slow = tmp_ / "slowzip";
  // exec replaces the shell with sleep, so ending the started process ends the sleep too.
  write(slow, "#!/bin/sh\nexec sleep 30\n");
  ASSERT_EQ(chmod(slow.c_str(), 0700), 0);
  write(tmp_ / "plain.log", "plain\n");
  setCfg("filecopyhandler", "filesToCopy", (tmp_ / "plain.log").c_str());
  setCfg("filecopyhandler", "zipFileName", "capture.zip");
  setCfg("filecopyhandler", "zipCmdPath", slow.c_str());
  start();
  const int64_t saved = vlgFileCopyZipTimeoutMs;
  // A global shared by all handlers in the process, so the old value is restored right after the
  // capture.
  vlgFileCopyZipTimeoutMs = 200;
  const auto t0 = std::chrono::steady_clock::now();
  fail();
  const auto took = std::chrono::steady_clock::now() - t0;
  vlgFileCopyZipTimeoutMs = saved;
  // Five seconds lie well above the 200 ms limit and well below the 30 seconds the script would
  // take.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(reportedKeys(), std::vector<int>{164});
}

TEST_F(FileCopy, ZipProgramThatLeavesNoArchive) {
  write(tmp_ / "plain.log", "plain\n");
  setCfg("filecopyhandler", "filesToCopy", (tmp_ / "plain.log").c_str());
  setCfg("filecopyhandler", "zipFileName", "capture.zip");
  // The program exits with success but writes nothing, so the exit status alone must not count as
  // an archive made.
  setCfg("filecopyhandler", "zipCmdPath", "/bin/true");
  start();
  fail();
  EXPECT_EQ(reportedKeys(), std::vector<int>{164});
}

}  // namespace
