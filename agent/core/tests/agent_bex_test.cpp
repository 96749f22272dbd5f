// The component registry reader: keys, blanks, comments, repeats, over-long lines and cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "agent_bex.h"

namespace {

// Feeds the registry reader from memory streams and compares the found flag and both values with a
// table of expected results, then checks the path function's buffer limit and the reader's error
// flag. Each table row goes through parseText, which opens a stream over the text, reads it once
// and returns copies that outlive the reader's buffers.
struct Parsed {
  int found;
  std::string home, version;
};

Parsed parseText(const std::string &text) {
  std::FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  BexIniValues v;
  const int found = readBexIni(f, &v);
  std::fclose(f);
  return {found, v.home, v.version};
}

}  // namespace

TEST(AgentBex, RegistryLines) {
  // The key stands 1102 characters into the line. A reader that took the rest of an over-long line
  // for a new one would report "/tail" as home.
  const std::string longComment = "x=" + std::string(1100, 'c') + "BEX_HomeDirectory=/tail\n";
  struct Case { const char *name; std::string text; int found; std::string home, version; };
  // The found value follows the home directory alone: rows that give only a version expect 0 even
  // though the version is read.
  const Case kCases[] = {
      {"blanks around", "BEX_HomeDirectory = /opt/bex   \nBEX_Version=9.1\n", 1, "/opt/bex", "9.1"},
      {"commented out", "#BEX_HomeDirectory=/opt/a\n", 0, "", ""},
      {"a number sign anywhere", "BEX_HomeDirectory=/opt/a # old\nBEX_HomeDirectory=/opt/b\n", 1, "/opt/b", ""},
      {"first one wins", "BEX_HomeDirectory=/opt/a\nBEX_HomeDirectory=/opt/b\n", 1, "/opt/a", ""},
      {"no equals sign", "BEX_HomeDirectory /opt/a\n", 0, "", ""},
      {"key case matters", "bex_homedirectory=/opt/a\n", 0, "", ""},
      {"last line without line feed", "BEX_Version=1\nBEX_HomeDirectory=/opt/c", 1, "/opt/c", "1"},
      {"an over-long line is skipped whole", longComment + "BEX_Version=2\n", 0, "", "2"},
      {"version cut at 63", "BEX_Version=" + std::string(80, 'v') + "\n", 0, "", std::string(63, 'v')},
      {"CR LF lines", "BEX_HomeDirectory=/opt/d\r\n", 1, "/opt/d", ""},
      {"empty", "", 0, "", ""},
  };
  for (const Case &c : kCases) {
    const Parsed p = parseText(c.text);
    // The row name goes into each failure message, and EXPECT lets the remaining rows run after a
    // mismatch.
    EXPECT_EQ(p.found, c.found) << c.name;
    EXPECT_EQ(p.home, c.home) << c.name;
    EXPECT_EQ(p.version, c.version) << c.name;
  }
}

TEST(AgentBex, RegistryPathFitsOrIsRefused) {
  char buf[64];
  EXPECT_EQ(getBEXIni(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/etc/bex/bex.ini");
  // The path has 16 characters and needs 17 bytes with its terminator, so 16 is the largest size
  // that must be refused.
  EXPECT_EQ(getBEXIni(buf, 16), 0);
  EXPECT_EQ(getBEXIni(nullptr, 64), 0);
}

TEST(AgentBex, ReadErrorEndsTheReading) {
  // Reading a directory fails at once: no value, and the failure is told apart from the end.
  std::FILE *f = std::fopen(".", "r");
  ASSERT_NE(f, nullptr);
  BexIniValues v;
  EXPECT_EQ(readBexIni(f, &v), 0);
  EXPECT_EQ(v.readError, 1);
  std::fclose(f);
  const std::string text = "BEX_HomeDirectory=/opt/e\n";
  std::FILE *m = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  // The same v is used again on purpose: the error flag left by the failed read has to be cleared
  // by the next call.
  EXPECT_EQ(readBexIni(m, &v), 1);
  EXPECT_EQ(v.readError, 0);
  std::fclose(m);
}
