// The properties reader over files written in a fresh directory: the format's cases read into a
// property list, and the log manager's split of keys into configuration and property.
#include "vlg_propreader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bry_memory.h"
#include "zel_tempdir.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps the bytes as given, which the CRLF cases depend on. The temporary stream is
// destroyed at the end of its statement, so the content is flushed and the file closed before a
// reader opens the path.
std::string write(const zeltest::TempDir &dir, const std::string &content) {
  std::string path = dir / "test.properties";
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Copies the entries in list order, so the comparison checks order as well as content.
Pairs pairsOf(CxPropList &list) {
  Pairs out;
  for (int i = 0; i < list.count; ++i) out.emplace_back(list.pairs[i].key, list.pairs[i].value);
  return out;
}

// One file content with the expected return value and entries; want is compared for failing reads
// too.
struct ReadCase {
  const char *name;
  std::string content;
  int ok;
  Pairs want;
};

const ReadCase kReadCases[] = {
    {"comments and blank lines only", "# one\n  ! two\n\n   \n", 1, {}},
    {"last line without line end", "a=1\nb = 2", 1, {{"a", "1"}, {"b", "2"}}},
    {"continuation", "k=abc\\\n  def\n", 1, {{"k", "abcdef"}}},
    {"continuation over a blank line", "k=abc\\\n\n   def\n", 1, {{"k", "abcdef"}}},
    {"escape right after the separator", "k=\\ lead\n", 1, {{"k", " lead"}}},
    {"two unicode escapes", "k=\\u00e9\\U0041x\n", 1, {{"k", "\xc3\xa9" "Ax"}}},
    {"mixed-case hex digits", "k=\\u00fF\n", 1, {{"k", "\xc3\xbf"}}},
    {"blanks and value without separator", "key   value here  \n", 1, {{"key", "value here  "}}},
    {"colon and blanks around it", "k  :  v\n", 1, {{"k", "v"}}},
    {"empty value as first entry", "k=\nj:x\n", 1, {{"k", ""}, {"j", "x"}}},
    {"escaped key bytes", "a\\=b\\:c\\ d=v\n", 1, {{"a=b:c d", "v"}}},
    {"line starting with a separator", "=k=v\n", 1, {{"=k", "v"}}},
    {"comment mark inside a value", "k=a#b!c\n", 1, {{"k", "a#b!c"}}},
    {"quotes and backslash escaped", "k=\\\"\\'\\\\\n", 1, {{"k", "\"'\\"}}},
    {"later entry replaces earlier", "k=1\nk=2\n", 1, {{"k", "2"}}},
    {"CRLF like LF", "a=1\r\nb=two words\r\n\r\nc=x\\\r\n  y\r\n", 1,
     {{"a", "1"}, {"b", "two words"}, {"c", "xy"}}},
    {"key and line end", "lonely\nk=v\n", 0, {}},
    {"key, blanks and line end", "lonely   \nk=v\n", 0, {}},
    {"separator after leading blanks", "  =v\n", 0, {}},
    {"bad escape in key", "a\\nb=v\n", 0, {}},
    {"short unicode escape", "k=\\u00g1\n", 0, {}},
    {"entries before an error stay", "a=1\nb=\\q\nc=3\n", 0, {{"a", "1"}}},
};

TEST(PropReader, FormatCasesIntoAList) {
  for (const auto &c : kReadCases) {
    zeltest::TempDir dir;
    CxPropList list{};
    // Failing cases may print, and capturing keeps that out of the test log. Each capture must be
    // ended by GetCapturedStderr before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CxPropListRead(write(dir, c.content).c_str(), &list), c.ok) << c.name;
    testing::internal::GetCapturedStderr();
    // A failed read keeps what came before the error: "a=1\nb=\\q\nc=3\n" returns 0 with a=1 in
    // the list, and c is never added.
    EXPECT_EQ(pairsOf(list), c.want) << c.name;
    CxPropListDiscard(&list);
  }
}

// Only a bad backslash in a value prints VLG0052E, naming the key read so far.
TEST(PropReader, BadValueEscapeNamesTheKey) {
  struct Case {
    std::string content;
    bool printed;
  };
  // The first two fail inside the value. The others fail at the key, through a missing separator
  // or a bad escape, and must stay silent.
  const Case cases[] = {{"my.key=abc\\n\n", true}, {"my.key=\\t\n", true},
                        {"my.key\n", false},       {"my\\qkey=v\n", false}};
  for (const auto &c : cases) {
    zeltest::TempDir dir;
    CxPropList list{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(CxPropListRead(write(dir, c.content).c_str(), &list), 0) << c.content;
    std::string err = testing::internal::GetCapturedStderr();
    if (c.printed) {
      EXPECT_NE(err.find("VLG0052E"), std::string::npos) << err;
      // The key is complete before its value begins, so it can be named even when the escape is
      // the first thing in the value.
      EXPECT_NE(err.find("'my.key'"), std::string::npos) << err;
      EXPECT_EQ(err.back(), '\n');
    } else {
      EXPECT_EQ(err, "") << c.content;
    }
    CxPropListDiscard(&list);
  }
}

TEST(PropReader, MissingFileAndNullList) {
  zeltest::TempDir dir;
  CxPropList list{};
  EXPECT_EQ(CxPropListRead((dir / "absent").c_str(), &list), 0);
  // The file itself is well formed, so the null list alone makes this read fail.
  EXPECT_EQ(CxPropListRead(write(dir, "a=1\n").c_str(), nullptr), 0);
  // A directory opens but cannot be read: that is a failure, not an empty file.
  EXPECT_EQ(CxPropListRead(dir.path().c_str(), &list), 0);
  EXPECT_EQ(list.count, 0);
}

class PropReaderLogMgr : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without an initialised
  // manager.
  void SetUp() override { ASSERT_EQ(vlgInitLogMgr(), 1); }
  void TearDown() override { vlgCloseLogMgr(); }

  // Looks a property up through the log manager. Asking VlgLogMgrHasCfg first keeps a missing
  // configuration distinct from a missing property, and the configuration fetched is released
  // again before returning.
  static std::string prop(const char *cfgName, const char *name) {
    if (VlgLogMgrHasCfg(cfgName) == 0) return "<no cfg>";
    VlgObjCfg cfg = VlgLogMgrGetCfg(cfgName);
    uint8_t found = 0;
    char *v = VlgGetObjCfgProp(cfg, name, &found);
    // The found flag decides whether v is used, so an absent property never reaches the string as
    // a null pointer.
    std::string out = found != 0 ? v : "<absent>";
    BryMemoryFree(v);
    VlgReleaseObjCfg(cfg);
    return out;
  }
};

TEST_F(PropReaderLogMgr, KeysSplitAtTheirLastDot) {
  zeltest::TempDir dir;
  // "nodlog.errorLogger.level" becomes configuration "nodlog.errorLogger" with property "level",
  // so configuration names may contain dots themselves. For the repeated key the later value wins.
  EXPECT_EQ(VlgLogMgrReadProps(write(dir, "nodlog.errorLogger.level=WARN\n"
                                          "app.handler.fileName = /x/y.log\n"
                                          "app.handler.fileName = /x/z.log\n")
                                   .c_str()),
            1);
  EXPECT_EQ(prop("nodlog.errorLogger", "level"), "WARN");
  EXPECT_EQ(prop("app.handler", "fileName"), "/x/z.log");
  VlgObjCfg cfg = VlgLogMgrGetCfg("app.handler");
  EXPECT_EQ(VlgObjCfgIsFromFile(cfg), 1);
  VlgReleaseObjCfg(cfg);
}

TEST_F(PropReaderLogMgr, KeyWithoutObjectOrPropertyFailsTheRead) {
  // In turn: no dot at all, nothing before the dot, nothing after it.
  for (const char *bad : {"nodot=1\n", ".level=1\n", "obj.=1\n"}) {
    zeltest::TempDir dir;
    EXPECT_EQ(VlgLogMgrReadProps(write(dir, std::string("first.p=1\n") + bad).c_str()), 0) << bad;
    // The good line ahead of the bad one stays in effect although the read as a whole reports
    // failure.
    EXPECT_EQ(prop("first", "p"), "1") << bad;
  }
  // The same key is fine in a plain list.
  zeltest::TempDir dir;
  // The need for a dot comes from the log manager's use of the keys, not from the file format.
  CxPropList list{};
  EXPECT_EQ(CxPropListRead(write(dir, "nodot=1\n").c_str(), &list), 1);
  CxPropListDiscard(&list);
}

}  // namespace
