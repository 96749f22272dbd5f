// Rollback journal: rollback and commit of real files, the journal file, and variables.
#include "bex_installer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bex_test_util.h"

namespace {

using bex_test::exists;
using bex_test::readFile;
using bex_test::writeFile;

TEST(Journal, RollbackAndCommit) {
  bex_test::TempDir dir;
  const std::string x = dir / "x", a = x + "/a", f = x + "/f";
  mkdir(x.c_str(), 0755);

  Installer none;
  EXPECT_EQ(none.rollbackEventLog(), 0);
  EXPECT_EQ(none.commitEventLog(), 0);

  // A file rewritten over its backup: B then C.
  auto rewritten = [&] {
    writeFile(a, "new");
    writeFile(a + ".bak", "old");
    Installer inst;
    logEvent(inst.eventLog, EVENT_BACKUP, a);
    logEvent(inst.eventLog, EVENT_FILE_CREATED, a);
    return inst;
  };
  // Rolled back: the new file is removed, then the backup renamed back.
  Installer backedUp = rewritten();
  EXPECT_EQ(backedUp.rollbackEventLog(), 0);
  EXPECT_EQ(readFile(a), "old");
  EXPECT_FALSE(exists(a + ".bak"));
  EXPECT_TRUE(backedUp.eventLog.empty());

  // Committed: the backup goes, the new file stays.
  Installer committed = rewritten();
  EXPECT_EQ(committed.commitEventLog(), 0);
  EXPECT_EQ(readFile(a), "new");
  EXPECT_FALSE(exists(a + ".bak"));
  EXPECT_TRUE(committed.eventLog.empty());

  // D then C: the file first, then the now empty directory; a step that fails stops nothing.
  unlink(a.c_str());
  writeFile(f, "f");
  Installer made;
  logEvent(made.eventLog, EVENT_DIR_CREATED, x);
  logEvent(made.eventLog, EVENT_FILE_CREATED, dir / "never-made");
  logEvent(made.eventLog, EVENT_FILE_CREATED, f);
  EXPECT_EQ(made.rollbackEventLog(), 0);
  EXPECT_FALSE(exists(f));
  EXPECT_FALSE(exists(x));
}

TEST(Journal, FileRoundTripAndBadLines) {
  bex_test::TempDir dir;
  Installer in;
  logEvent(in.eventLog, EVENT_DIR_CREATED, "/x");
  logEvent(in.eventLog, EVENT_BACKUP, "/x/a b");
  logEvent(in.eventLog, EVENT_FILE_CREATED, "/x/a b");
  logEvent(in.eventLog, static_cast<EventLogOp>(3), "/odd");
  ASSERT_EQ(in.saveEventLogToFile((dir / "journal").c_str()), 0);
  EXPECT_EQ(readFile(dir / "journal"), "D /x\nB /x/a b\nC /x/a b\n  /odd\n");
  EXPECT_EQ(in.eventLog.size(), 4u);
  EXPECT_EQ(in.saveEventLogToFile((dir / "no/such/dir").c_str()), 2);

  struct Case {
    const char *text;
    int rc;
    size_t entries;
  } const kCases[] = {
      {"C /x/f\n", 0, 1},
      {"D /x\nB /x/a b\nC /x/a b", 0, 3},
      {"C /x/f\nC \n", 4, 1},  // two characters
      {"C /x/f\n\nD /y\n", 4, 1},
      {"X /x\n", 4, 0},
      {"", 0, 0},
  };
  for (const Case &c : kCases) {
    writeFile(dir / "j", c.text);
    Installer out;
    logEvent(out.eventLog, EVENT_BACKUP, "/before");
    EXPECT_EQ(out.loadEventLogFromFile((dir / "j").c_str()), c.rc) << c.text;
    EXPECT_EQ(out.eventLog.size(), c.entries) << c.text;
  }
  Installer out;
  ASSERT_EQ(out.loadEventLogFromFile((dir / "j").c_str()), 0);
  writeFile(dir / "j", "C /x/f\n");
  ASSERT_EQ(out.loadEventLogFromFile((dir / "j").c_str()), 0);
  ASSERT_EQ(out.eventLog.size(), 1u);
  EXPECT_EQ(out.eventLog[0].op, EVENT_FILE_CREATED);
  EXPECT_EQ(out.eventLog[0].path, "/x/f");
  EXPECT_EQ(out.loadEventLogFromFile((dir / "missing").c_str()), 1);
  EXPECT_EQ(out.eventLog.size(), 1u) << "a missing file leaves the journal";
}

TEST(Journal, Variables) {
  Installer inst;
  std::string text = "$HOME/$HOMEDIR";
  EXPECT_EQ(inst.resolveVariables(&text), 0);
  EXPECT_EQ(inst.resolveVariables(nullptr), 0);
  inst.setVariable("HOME", "/x");
  inst.setVariable("HOME", "/h");
  inst.setVariable("USER", "me");
  EXPECT_EQ(inst.variables.size(), 2u);
  EXPECT_EQ(inst.getVariable("HOME"), "/h");
  EXPECT_EQ(inst.getVariable("home"), "");
  EXPECT_EQ(inst.lookupVariable("nobody"), nullptr);
  EXPECT_EQ(inst.resolveVariables(&text), 2);
  EXPECT_EQ(text, "/h//hDIR");

  // A value holding its own token is inserted once per occurrence.
  inst.setVariable("P", "[$P]");
  std::string self = "$P and $P";
  EXPECT_EQ(inst.resolveVariables(&self), 2);
  EXPECT_EQ(self, "[$P] and [$P]");
}

}  // namespace
