// The file handler on a real file system in a fresh directory: the file name rules, rollover
// into generations, reopening, permissions, encoding and the messages about bad properties.
#include "vlg_filehandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bry_string.h"
#include "zel_tempdir.h"
#include "vlg_handler_fixture.h"
#include "zel_envguard.h"

namespace {

namespace fs = std::filesystem;
using vlg_hand_test::HandlerToolkit;
using vlg_hand_test::makeEvent;

// Records are the bound text and a line end; the header and trailer are marked.
char *plainFormat(VlgObject, VlgEvent event) {
  char *text = VlgBindEventMsg(event, vlgIntlBindI18Msg);
  // A null text becomes an empty record, a line end alone. The bound text is freed here, and the
  // returned copy belongs to the caller.
  std::string out = std::string(text != nullptr ? text : "") + "\n";
  BryMemoryFree(text);
  return BryStringDup(out.c_str());
}
// Fixed marks make each opening and closing of a file visible in its contents.
char *plainHeader(VlgObject) { return BryStringDup("<head>\n"); }
char *plainTrailer(VlgObject) { return BryStringDup("<tail>\n"); }


// Sets up two formatters that differ only in header and trailer. Tests that count bytes use
// t.plain, where a record is its text plus one byte; tests about opening and closing use t.framed.
class FileHandler : public HandlerToolkit {
 protected:
  void SetUp() override {
    HandlerToolkit::SetUp();
    VlgAddFormatterClass("test_plain", nullptr, nullptr, nullptr, nullptr, plainFormat, nullptr,
                         nullptr, vlgIntlBindI18Msg);
    VlgAddFormatterClass("test_framed", nullptr, nullptr, nullptr, nullptr, plainFormat,
                         plainHeader, plainTrailer, vlgIntlBindI18Msg);
    vlg_hand_test::setCfg("t.plain", "className", "test_plain");
    vlg_hand_test::setCfg("t.framed", "className", "test_framed");
  }

  // The list is taken by value, so adding the formatter name does not touch the caller's copy. The
  // object is always called t.file.
  VlgObject handler(std::vector<std::pair<std::string, std::string>> props,
                    const char *formatter = "t.plain") {
    props.insert(props.begin(), {"formatterName", formatter});
    return object("t.file", "vlg_filehandler", props);
  }
  // Valid only for objects of the vlg_filehandler class, whose classVars have this type.
  static VlgFileHandlerVars *vars(VlgObject h) {
    return static_cast<VlgFileHandlerVars *>(h->classVars);
  }
  // Generation 0 is the active file, and higher numbers are older ones. The generated name is an
  // owned string, freed after copying.
  static std::string generation(VlgObject h, int n) {
    char *name = vlgFileHandlerGenerationName(vars(h), n);
    std::string out = name;
    BryMemoryFree(name);
    return out;
  }
  // Calls the handler directly under the lock, with no logger in between. The event stays with
  // this helper, which frees it after the call.
  static void log(VlgObject h, const std::string &text) {
    VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, text.c_str(), VLG_PARM_END);
    underLock([&] { VlgFileHandlerFProcess(h, e); });
    VlgFreeEvent(e);
  }

  zeltest::TempDir dir_;
};

TEST_F(FileHandler, GenerationNames) {
  struct Case {
    std::string fileName, active, first, second;
  };
  const std::string d = dir_.path();
  const Case cases[] = {
      {d + "/trace1.log", d + "/trace1_.log", d + "/trace1_1.log", d + "/trace1_2.log"},
      {d + "/trace.log", d + "/trace.log", d + "/trace1.log", d + "/trace2.log"},
      {d + "/run7", d + "/run7_", d + "/run7_1", d + "/run7_2"},
      // A dot in a directory name is no extension, and a digit before it no digit rule.
      {d + "/v2.d/app", d + "/v2.d/app", d + "/v2.d/app1", d + "/v2.d/app2"},
      {d + "/v2.d/app.txt", d + "/v2.d/app.txt", d + "/v2.d/app1.txt", d + "/v2.d/app2.txt"},
      {d + "\\sub\\n.log", d + "/sub/n.log", d + "/sub/n1.log", d + "/sub/n2.log"},
      {"/top.log", "/top.log", "/top1.log", "/top2.log"},
  };
  // One handler takes all the names in turn; nothing is logged, so no file is created for them.
  VlgObject h = handler({});
  for (const auto &c : cases) {
    VlgSetObjProp(h, "fileName", c.fileName.c_str());
    EXPECT_EQ(generation(h, 0), c.active) << c.fileName;
    EXPECT_EQ(generation(h, 1), c.first) << c.fileName;
    EXPECT_EQ(generation(h, 2), c.second) << c.fileName;
  }
}

// The relative name is made absolute when it is set, so changing back to the old directory does
// not move the file. The default name is resolved in the same way, here after the change back.
TEST_F(FileHandler, RelativeNameFixedAtTheWorkingDirectoryOfTheMoment) {
  std::string before = fs::current_path().string();
  fs::current_path(dir_.path());
  VlgObject h = handler({{"fileName", "rel.log"}});
  fs::current_path(before);
  // canonical resolves links in the temporary path, as the current directory is reported with
  // links already resolved.
  EXPECT_EQ(generation(h, 0), fs::canonical(dir_.path()).string() + "/rel.log");
  VlgObject d = object("t.default", "vlg_filehandler");
  EXPECT_EQ(generation(d, 0), fs::current_path().string() + "/default.log");
}

// Each record takes 11 bytes, so ten records make 110 and reach the limit of 100. Forty records
// fill four files, and as three are kept, records 010 to 039 remain in app2.log, app1.log and
// app.log.
TEST_F(FileHandler, RolloverKeepsContiguousGenerations) {
  VlgObject h = handler({{"fileName", dir_ / "logs/app.log"}, {"maxFileBytes", "100"}});
  std::string all;
  for (int i = 0; i < 40; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "record %03d", i);
    log(h, text);
    all += std::string(text) + "\n";
  }
  // The plain formatter has no trailer, so closing adds no bytes to the sizes checked below.
  underLock([&] { VlgFileHandlerFClose(h); });
  std::string g2 = zeltest::readFile(dir_ / "logs/app2.log"), g1 = zeltest::readFile(dir_ / "logs/app1.log");
  std::string g0 = zeltest::readFile(dir_ / "logs/app.log");
  EXPECT_FALSE(fs::exists(dir_ / "logs/app3.log"));
  // A rolled generation reached the limit with its last record and holds no more than that.
  for (const std::string *g : {&g2, &g1}) {
    EXPECT_GE(g->size(), 100u);
    EXPECT_LT(g->size(), 100u + 11u);
  }
  EXPECT_LT(g0.size(), 100u + 11u);
  // Joined from oldest to newest, the files must equal the end of everything logged. A record
  // lost, doubled or out of order at a rollover would break the match.
  std::string kept = g2 + g1 + g0;
  ASSERT_GE(all.size(), kept.size());
  EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
  // The oldest kept file begins with a whole record, so none was split between two files.
  EXPECT_EQ(kept.substr(0, 7), "record ");
}

// The size found on disk counts: 2,000,000 bytes are over 1,048,576, so the old file is rolled
// first and the new one holds only the first record.
TEST_F(FileHandler, OversizedFileRolledBeforeTheFirstRecord) {
  std::string path = dir_ / "big.log";
  std::ofstream(path, std::ios::binary) << std::string(2000000, 'x');
  VlgObject h = handler({{"fileName", path}});
  vars(h)->maxFileBytes = 1048576;  // the initial limit, as before any maxFileBytes
  log(h, "first");
  EXPECT_EQ(fs::file_size(dir_ / "big1.log"), 2000000u);
  EXPECT_EQ(zeltest::readFile(path), "first\n");
}

// Even an empty limit is reached by whatever was written before, so each record gets its own file.
// With three files kept, "a" is gone after "d".
TEST_F(FileHandler, LimitZeroRollsAtEveryEvent) {
  VlgObject h = handler({{"fileName", dir_ / "z.log"}, {"maxFileSize", "0"}});
  for (const char *t : {"a", "b", "c", "d"}) log(h, t);
  EXPECT_EQ(zeltest::readFile(dir_ / "z.log"), "d\n");
  EXPECT_EQ(zeltest::readFile(dir_ / "z1.log"), "c\n");
  EXPECT_EQ(zeltest::readFile(dir_ / "z2.log"), "b\n");
}

// No wait is needed here, unlike for a moved file: the very next record finds the file gone. The
// header shows that it was opened as a new one.
TEST_F(FileHandler, DeletedFileIsCreatedAgainWithItsHeader) {
  VlgObject h = handler({{"fileName", dir_ / "d.log"}}, "t.framed");
  log(h, "one");
  fs::remove(dir_ / "d.log");
  log(h, "two");
  EXPECT_EQ(zeltest::readFile(dir_ / "d.log"), "<head>\ntwo\n");
}

// A file moved away keeps what was written to it; the path is looked up again at most 100 ms
// later and a new active file takes its place.
TEST_F(FileHandler, MovedAwayFileIsReplacedAfterTheNextPathCheck) {
  VlgObject h = handler({{"fileName", dir_ / "mv.log"}}, "t.framed");
  log(h, "one");
  fs::rename(dir_ / "mv.log", dir_ / "moved.log");
  // Longer than the 100 ms between path checks, so the next record is sure to look the path up
  // again.
  usleep(150 * 1000);
  log(h, "two");
  // The trailer reaches the moved file because the handler closes the one it still holds open
  // before it creates the new one.
  EXPECT_EQ(zeltest::readFile(dir_ / "moved.log"), "<head>\none\n<tail>\n");
  EXPECT_EQ(zeltest::readFile(dir_ / "mv.log"), "<head>\ntwo\n");
}

// With appending off, reopening empties the file in place. It is not rolled, so "old" is lost and
// no p1.log appears.
TEST_F(FileHandler, PropertyChangeClosesAndTruncatingReopenStartsEmpty) {
  VlgObject h = handler({{"fileName", dir_ / "p.log"}, {"appending", "false"}}, "t.framed");
  log(h, "old");
  VlgSetObjProp(h, "maxFiles", "3");  // closes: trailer written
  EXPECT_EQ(zeltest::readFile(dir_ / "p.log"), "<head>\nold\n<tail>\n");
  log(h, "new");
  EXPECT_EQ(zeltest::readFile(dir_ / "p.log"), "<head>\nnew\n");
  EXPECT_FALSE(fs::exists(dir_ / "p1.log"));
}

TEST_F(FileHandler, AppendingContinuesAnExistingFile) {
  std::ofstream(dir_ / "a.log") << "kept\n";
  VlgObject h = handler({{"fileName", dir_ / "a.log"}});
  log(h, "more");
  EXPECT_EQ(zeltest::readFile(dir_ / "a.log"), "kept\nmore\n");
}

TEST_F(FileHandler, FileAndDirectoryModes) {
  // The umask belongs to the process and can take bits away from new files. It is fixed here so
  // that the runner's own does not decide the result, and restored at the end.
  mode_t old = umask(022);
  VlgObject h = handler({{"fileName", dir_ / "m/n/f.log"},
                         {"filePermission", "0640"},
                         {"dirPermission", "0750"}});
  log(h, "x");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "m/n/f.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dir_ / "m/n").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  vlg_hand_test::gReports.clear();
  // Not an octal number, so key 74 is reported and the earlier 0640 stays in force.
  VlgSetObjProp(h, "filePermission", "rw-r");
  EXPECT_EQ(reportedKeys(), std::vector<int>{74});
  EXPECT_EQ(vars(h)->filePermission, 0640u);
  umask(old);
}

// A byte limit of 0 or below becomes 1024 with key 78, and text that is no number becomes 1024
// silently. Bad file counts end at 3, while a maxFileSize of -1 is stored as it is. In the table a
// key of -1 means that no message is expected.
TEST_F(FileHandler, BadSizesAndCountsAreReported) {
  struct Case {
    const char *property, *value;
    int key;
    int32_t maxFileBytes, maxFiles;
  };
  const Case cases[] = {
      {"maxFileBytes", "0", 78, 1024, 3},   {"maxFileBytes", "-5", 78, 1024, 3},
      {"maxFileBytes", "junk", -1, 1024, 3}, {"maxFiles", "0", 77, 5000, 3},
      {"maxFiles", "x", -1, 5000, 3},        {"maxFileSize", "-1", -1, -1, 3},
  };
  for (const auto &c : cases) {
    VlgObject h = handler({{"fileName", dir_ / "s.log"}});
    // A start value different from 1024 shows whether the property changed the limit or left it
    // alone.
    vars(h)->maxFileBytes = 5000;
    vlg_hand_test::gReports.clear();
    VlgSetObjProp(h, c.property, c.value);
    EXPECT_EQ(reportedKeys(), c.key < 0 ? std::vector<int>{} : std::vector<int>{c.key})
        << c.property << "=" << c.value;
    EXPECT_EQ(vars(h)->maxFileBytes, c.maxFileBytes) << c.property << "=" << c.value;
    EXPECT_EQ(vars(h)->maxFiles, c.maxFiles) << c.property << "=" << c.value;
  }
}

// With a single file there is no generation to roll into, so setting a byte limit reports key 79
// and has no effect: ten records of 11 bytes give 110, far over 20.
TEST_F(FileHandler, SingleFileGrowsWithoutLimit) {
  VlgObject h = handler({{"fileName", dir_ / "one.log"}, {"maxFiles", "1"}});
  vlg_hand_test::gReports.clear();
  VlgSetObjProp(h, "maxFileBytes", "20");
  EXPECT_EQ(reportedKeys(), std::vector<int>{79});
  for (int i = 0; i < 10; ++i) log(h, "0123456789");
  EXPECT_EQ(fs::file_size(dir_ / "one.log"), 110u);
  EXPECT_FALSE(fs::exists(dir_ / "one1.log"));
}

TEST_F(FileHandler, NameLengthLimit) {
  VlgObject h = handler({});
  std::string base = dir_.path() + "/";
  // The limit applies to the whole path: directory, padding and the four characters of ".log" make
  // exactly 255.
  std::string ok = base + std::string(255 - base.size() - 4, 'n') + ".log";
  ASSERT_EQ(ok.size(), 255u);
  vlg_hand_test::gReports.clear();
  VlgSetObjProp(h, "fileName", ok.c_str());
  EXPECT_EQ(reportedKeys(), std::vector<int>{});
  EXPECT_EQ(generation(h, 0), ok);

  std::string tooLong = base + std::string(256 - base.size() - 4, 'n') + ".log";
  VlgSetObjProp(h, "fileName", tooLong.c_str());
  EXPECT_EQ(reportedKeys(), std::vector<int>{31});
  // After a refused name the handler writes nowhere, not even to the accepted name set before it,
  // so the directory stays empty.
  log(h, "lost");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator{}), 0);

  vlg_hand_test::gReports.clear();
  // A name of blanks counts as none: key 4 is reported and default.log in the current directory is
  // used, so this handler has a file again.
  VlgSetObjProp(h, "fileName", "  ");
  EXPECT_EQ(reportedKeys(), std::vector<int>{4});
  EXPECT_EQ(generation(h, 0), fs::current_path().string() + "/default.log");
}

TEST_F(FileHandler, EncodingOfTheWrittenText) {
  zeltest::TablesEnv tables;
  VlgObject h = handler({{"fileName", dir_ / "e.log"}, {"fileEncoding", "ISO8859-1"}});
  // The two UTF-8 bytes c3 a9 are one character and come out as the single byte e9 in ISO8859-1.
  log(h, "caf\xc3\xa9");
  EXPECT_EQ(zeltest::readFile(dir_ / "e.log"), "caf\xe9\n");
  vlg_hand_test::gReports.clear();
  VlgSetObjProp(h, "fileEncoding", "NO-SUCH-CODESET");
  EXPECT_EQ(reportedKeys(), std::vector<int>{36});
  log(h, "caf\xc3\xa9");
  // With an unknown codeset the text is written unconverted, as UTF-8. The file is continued, so
  // it now holds one line in each encoding.
  EXPECT_EQ(zeltest::readFile(dir_ / "e.log"), "caf\xe9\ncaf\xc3\xa9\n");
}

// The file is not even created, so opening waits for a record that is really to be written.
TEST_F(FileHandler, DisabledHandlerWritesNothing) {
  VlgObject h = handler({{"fileName", dir_ / "off.log"}});
  VlgSetObjectEnabled(h, 0);
  log(h, "x");
  EXPECT_FALSE(fs::exists(dir_ / "off.log"));
}

}  // namespace
