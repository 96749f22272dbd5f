// The catalog compiler: the sample source compiled at build time gives, message for message,
// through the public calls, what the system's gencat and catgets give for the same source;
// POSIX deletions; errors.
#include <gtest/gtest.h>
#include <nl_types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ruv_cat.h"
#include "ruv_catfile.h"
#include "ruv_cs.h"
#include "ruv_cattest_util.h"
#include "ruv_test_env.h"
#include "zel_envguard.h"

namespace {

const std::string kCompiler = ZEL_BINARY_DIR "/tools/ruvgencat/ruvgencat";
const std::string kSampleSource = ZEL_SOURCE_DIR "/tools/ruvgencat/testdata/sample.msg";
const std::string kSampleCatalog = ZEL_DATA_DIR "/nls/C/ruvsample.cat";

// Runs a command line built from our own temporary paths; returns its exit status.
int run(const std::string &cmd) {
  int rc = std::system((cmd + " 2>/dev/null").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const char *ours(MCCatT *cat, int set, int msg) {
  MCMsgT *m = MCGetMsg(MCGetSet(cat, set, nullptr), msg);
  return m ? m->utf8 : nullptr;
}

// Through the public calls: the compiled sample found by the template search, read with the
// UTF-8 handle, against the system's catgets on the system gencat's catalog.
TEST(CatGencat, SampleAgreesWithTheSystemGencat) {
  if (run("command -v gencat >/dev/null") != 0) GTEST_SKIP() << "no gencat";
  ruvtest::ProcessStateGuard state;  // the catalog calls start the library
  zeltest::TempDir dir;
  const std::string theirs = dir.file("sample.cat");
  // The system gencat refuses this source's non-ASCII text under the POSIX locale; C.UTF-8
  // comes with the C library, so the comparison does not depend on the caller's locale.
  ASSERT_EQ(run("LC_ALL=C.UTF-8 gencat '" + theirs + "' '" + kSampleSource + "'"), 0);
  nl_catd d = catopen(theirs.c_str(), 0);
  ASSERT_NE(d, reinterpret_cast<nl_catd>(-1));
  zeltest::EnvGuard env;
  env.set("NLSPATH", ZEL_DATA_DIR "/nls/%L/%N.cat");
  MCCatT *cat = ruv_catopen("ruvsample", 0, "de_DE");  // found under C
  env.restore();
  ASSERT_NE(cat, nullptr);
  static const char kDefault[] = "\x01" "default";
  int found = 0;
  for (int set = -1; set <= 13; set++) {
    for (int msg = -1; msg <= 101; msg++) {
      const char *want = catgets(d, set, msg, kDefault);
      const char *got = ruv_catgets(cat, set, msg, kDefault, utf8_cs);
      if (want == kDefault) {
        EXPECT_EQ(got, kDefault) << set << "/" << msg;
      } else {
        found++;
        EXPECT_STREQ(got, want) << set << "/" << msg;
      }
    }
  }
  EXPECT_EQ(found, 22);
  catclose(d);
  EXPECT_EQ(ruv_catclose(cat), 0);
}

struct CompileCase {
  const char *what, *source;
  struct Want { int set, msg; const char *text; } want[4];
};

TEST(CatGencat, DeletionsAndQuoting) {
  const CompileCase kCases[] = {
      {"a number alone deletes", "1 one\n2 two\n1\n", {{1, 1, nullptr}, {1, 2, "two"}}},
      {"$delset removes the set", "$set 2\n1 a\n$set 3\n1 b\n$delset 2 gone\n", {{2, 1, nullptr}, {3, 1, "b"}}},
      {"set again adds to it", "$set 2\n1 a\n$set 3\n1 b\n$set 2\n2 c\n", {{2, 1, "a"}, {2, 2, "c"}, {3, 1, "b"}}},
      {"other quote character", "$quote '\n1 'it''s\n2 'say \\'hi\\''\n", {{1, 1, "it"}, {1, 2, "say 'hi'"}}},
      {"unknown escape keeps the character", "1 a\\qb\n", {{1, 1, "aqb"}}},
      {"CRLF line ends", "1 one\r\n2 two\r\n", {{1, 1, "one"}, {1, 2, "two"}}},
      {"continuation at the end of the file", "1 last\\", {{1, 1, "last"}}},
  };
  zeltest::TempDir dir;
  for (const auto &c : kCases) {
    const std::string src = dir.file("in.msg"), out = dir.file("out.cat");
    std::ofstream(src, std::ios::binary) << c.source;
    ASSERT_EQ(run("'" + kCompiler + "' '" + out + "' '" + src + "'"), 0) << c.what;
    MCCatT *cat = ruv_catfile_open(out.c_str());
    ASSERT_NE(cat, nullptr) << c.what;
    for (const auto &w : c.want) {
      if (!w.set) break;
      if (w.text) EXPECT_STREQ(ours(cat, w.set, w.msg), w.text) << c.what;
      else EXPECT_EQ(ours(cat, w.set, w.msg), nullptr) << c.what;
    }
    ruv_catfile_release(cat);
  }
}

TEST(CatGencat, BadSourceFailsAndKeepsTheOldCatalog) {
  const char *const kBad[] = {
      "1 one\n1 again\n",      // duplicate
      "x text\n",              // no number
      "  1 leading blank\n",   // malformed
      "1x text\n",             // no separator
      "$set 0\n1 a\n",         // set ids start at 1
      "$set two\n1 a\n",
      "$quote \"\n1 \"open\n",  // unterminated quote
      "1 nul \\0 inside\n",
      "99999999999 big\n",
      "$ nothing but a comment\n",  // no sets: nothing to write
      "$quote \xC2\xAB\n1 \xC2\xABtext\xC2\xAB\n",  // a quote character must be one ASCII byte
  };
  zeltest::TempDir dir;
  const std::string src = dir.file("in.msg"), out = dir.file("out.cat");
  std::ofstream(out) << "old";
  for (const char *bad : kBad) {
    std::ofstream(src, std::ios::binary) << bad;
    EXPECT_EQ(run("'" + kCompiler + "' '" + out + "' '" + src + "'"), 1) << bad;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "old") << bad;
  }
  // The refusal names the line, as the system's gencat does.
  std::ofstream(src, std::ios::binary) << "1 a\n$quote \xC2\xAB\n";
  const std::string err = dir.file("err.txt");
  EXPECT_NE(std::system(("'" + kCompiler + "' '" + out + "' '" + src + "' 2>'" + err + "'").c_str()), 0);
  std::ifstream errIn(err);
  std::stringstream errText;
  errText << errIn.rdbuf();
  EXPECT_NE(errText.str().find(src + ":2: invalid quote character"), std::string::npos) << errText.str();
  std::filesystem::remove(err);
  EXPECT_EQ(run("'" + kCompiler + "' '" + out + "' '" + dir.file("absent.msg") + "'"), 1);
  EXPECT_EQ(run("'" + kCompiler + "'"), 2);
  // Only the catalog itself is left: no temporary files.
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

}  // namespace
