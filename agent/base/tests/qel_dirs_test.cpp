// The directory builders under baseDir and the program's file-name table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel_dirs.h"

// Zero, one or two trailing slashes on the base give the same directories, and an empty base
// counts as the root.
TEST(QelDirs, RuvAndNlsDirsFollowBaseDirAndStayTerminated) {
  struct Case { std::string base; std::string ruv, nls; };
  const std::string longBase(1020, 'b');
  const Case kCases[] = {
      {"/opt/zel", "/opt/zel/codeset", "/opt/zel/nls/%L/%N.cat"},
      {"/opt/zel/", "/opt/zel/codeset", "/opt/zel/nls/%L/%N.cat"},
      {"/opt/zel//", "/opt/zel/codeset", "/opt/zel/nls/%L/%N.cat"},
      {"", "/codeset", "/nls/%L/%N.cat"},
      {"/", "/codeset", "/nls/%L/%N.cat"},
      // Cut at 1023 characters, never past the buffer.
      {longBase, (longBase + "/codeset").substr(0, 1023), (longBase + "/nls/%L/%N.cat").substr(0, 1023)},
  };
  for (const auto &c : kCases) {
    // Both buffers are filled with 'x' so that a result ends only where the builder itself wrote a
    // terminator.
    std::memset(ruvDir, 'x', sizeof ruvDir);
    std::memset(nlsDir, 'x', sizeof nlsDir);
    std::strcpy(baseDir, c.base.c_str());
    EXPECT_EQ(setRuvDir(), 0);
    EXPECT_EQ(setNlsDir(), 0);
    // The base's length names the failing row, since the six lengths 8, 9, 10, 0, 1 and 1020 all
    // differ.
    EXPECT_EQ(std::string(ruvDir), c.ruv) << c.base.size();
    EXPECT_EQ(std::string(nlsDir), c.nls) << c.base.size();
    // The last byte must be zero for short results too, although the fill left an 'x' there.
    EXPECT_EQ(ruvDir[kQelPathSize - 1], '\0');
  }
  // baseDir is global, so the 1020-character base of the last row is cleared before another test
  // can build on it.
  baseDir[0] = '\0';
}

TEST(QelDirs, JoinPutsExactlyOneSlashBetween) {
  struct Case { const char *dir, *name, *want; };
  const Case kCases[] = {
      {"/opt/x", "zelagent", "/opt/x/zelagent"}, {"/opt/x/", "zelagent", "/opt/x/zelagent"},
      {"/opt/x//", "/zelagent", "/opt/x/zelagent"}, {"/", "vallox", "/vallox"},
      {"", "cache", "/cache"},                   {"/d", "keydb/", "/d/keydb/"},
      {"rel", "a/b", "rel/a/b"},
  };
  for (const Case &c : kCases) EXPECT_EQ(qelJoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

TEST(QelDirs, FileNameTableStartsWithTheProgram) {
  EXPECT_STREQ(filenames[0], "zelagent");
  // sizeof measures the whole table, 300 bytes, so a change to either the rows or their width
  // shows here.
  EXPECT_EQ(sizeof filenames, 15u * 20u);
}
