// File operations: path joining, directories, copies and backups, the name lists, and the
// extraction of packages over real trees with rollback; links and a full file system.
#include "bex_fileops.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bex_test_util.h"

namespace {

using namespace bex_test;  // files, commands and modes of the tests

// Runs the file operations on real temporary trees and compares return codes, the files on disk
// and the Installer's event log. In that log, as journal prints it, 1 is a backup, 2 a file put in
// place and 4 a directory made. rollbackEventLog must bring back the tree as it was, while
// commitEventLog keeps the result and removes the backups. Packages come from package, which zips
// a small tree, or from crafted, which has a script build special ones.
const std::string kMakeZips = std::string(ZEL_SOURCE_DIR) + "/wbexinst/tests/make_zips.py";

// The kind is both the script's argument and the base name of the zip it is expected to leave in
// dir. The script's stderr is dropped, so a failure shows only as a status with the kind beside
// it.
std::string crafted(const bex_test::TempDir &dir, const std::string &kind) {
  int st = -1;
  run("python3 " + q(kMakeZips) + " " + q(dir.path()) + " " + kind + " 2>/dev/null", &st);
  EXPECT_EQ(st, 0) << kind;
  return dir / (kind + ".zip");
}

// A package made by zip from a tree under dir/src: dxp/solaris2/bin/{tool,etc/,etc/conf}.
std::string package(const bex_test::TempDir &dir, const std::string &tool = "tool program",
                    const std::string &name = "pkg.zip") {
  const std::string src = dir / "src";
  // The tree is rebuilt on each call, so a second package from the same dir holds nothing left
  // over from the first.
  run("rm -rf " + q(src) + " && mkdir -p " + q(src + "/dxp/solaris2/bin/etc") + " " +
      q(src + "/dxp/solaris2/config"));
  writeFile(src + "/dxp/solaris2/bin/tool", tool);
  writeFile(src + "/dxp/solaris2/bin/etc/conf", "conf=1\n");
  writeFile(src + "/dxp/solaris2/config/Bex.properties", "trace_level=MIN\n");
  const std::string out = dir / name;
  int st = -1;
  // zip updates an archive that already exists, hence the rm. The cd makes the entry names begin
  // with dxp/ and not with the temporary path.
  run("cd " + q(src) + " && rm -f " + q(out) + " && zip -q -r -X " + q(out) + " dxp", &st);
  EXPECT_EQ(st, 0);
  return out;
}

std::string journal(const Installer &inst) {
  std::string s;
  for (const EventLogEntry &e : inst.eventLog) s += std::to_string(e.op) + " " + e.path + "\n";
  return s;
}

TEST(FileOps, NamesTextsAndLists) {
  // The two joins part ways only on an empty name: "/opt/x" with "" gives "/opt/x/" from
  // makeFileName and "/opt/x" from makeFileName_new.
  struct Join {
    const char *dir, *name, *want, *wantNew;
  } const kJoins[] = {
      {"/opt/x/", "bin", "/opt/x/bin", "/opt/x/bin"},
      {"/opt/x", "", "/opt/x/", "/opt/x"},
      {"/opt/x", "bin", "/opt/x/bin", "/opt/x/bin"},
      {"/", "etc", "/etc", "/etc"},
  };
  for (const Join &j : kJoins) {
    EXPECT_EQ(makeFileName(j.dir, j.name), j.want) << j.dir << " + " << j.name;
    EXPECT_EQ(makeFileName_new(j.dir, j.name), j.wantNew) << j.dir << " + " << j.name;
  }
  EXPECT_TRUE(hasTrailingPathSeparator(""));
  EXPECT_TRUE(hasTrailingPathSeparator("/a/"));
  EXPECT_FALSE(hasTrailingPathSeparator("/a"));
  EXPECT_EQ(getBackupName("/x/a"), "/x/a.bak");

  struct Text {
    int code;
    const char *text;
  } const kTexts[] = {{0, "Ok"}, {6, "Cannot write file (out of space)"}, {13, "Cannot change file permissions"},
                      {14, "Unknown error"}, {-1, "Unknown error"}};
  for (const Text &t : kTexts) EXPECT_STREQ(fmErrorToString(t.code), t.text) << t.code;
  struct Errno {
    // Permission and space errors have codes of their own, and the other two share 5. Code 6 is
    // the one the full file system test expects from extractFiles.
    int err, code;
  } const kErrnos[] = {{EACCES, 7}, {ENOSPC, 6}, {EIO, 5}, {EROFS, 5}};
  for (const Errno &e : kErrnos) {
    // errnoToFmError takes no argument and reads the global, so nothing that could change errno
    // may come between these two lines.
    errno = e.err;
    EXPECT_EQ(errnoToFmError(), e.code) << e.err;
  }

  std::string list;
  addToList(list, "a");
  addToList(list, "b");
  // Every name has its own pair of bars, which is what tells a whole name from a part: "b" is not
  // found in "|ab|".
  EXPECT_EQ(list, "|a||b|");
  EXPECT_TRUE(isInList(list, "b"));
  EXPECT_FALSE(isInList("|a|", "b"));
  EXPECT_FALSE(isInList("|a|", ""));
  EXPECT_FALSE(isInList("|ab|", "b"));
}

TEST(FileOps, CreatePathAndEnumerate) {
  bex_test::TempDir dir;
  const std::string base = dir.path();
  struct Case {
    const char *path;
    bool withLast;
    const char *made;  // the directories journalled, relative to base
  } const kCases[] = {
      {"/a/b/c", false, "/a /a/b "},
      {"/a/b/c/", false, "/a/b/c "},
      {"/p/q/r", true, "/p /p/q /p/q/r "},
      {"/p//q/s", true, "/p//q/s "},  // an empty component makes nothing
  };
  // The rows share one tree, so their order matters: the first makes /a and /a/b, and the second
  // then journals only /a/b/c. createPath leaves out whatever follows the last slash, so "/a/b/c"
  // makes no c, but "/a/b/c/" does.
  for (const Case &c : kCases) {
    // A new Installer per row, so that its log holds this row's directories alone.
    Installer inst;
    int count = -1;
    const std::string path = base + c.path;
    EXPECT_EQ(c.withLast ? createPathNew(inst, path, 0750, &count) : createPath(inst, path, 0750), 0) << c.path;
    std::string made;
    for (const EventLogEntry &e : inst.eventLog) {
      EXPECT_EQ(e.op, EVENT_DIR_CREATED);
      made += e.path.substr(base.size()) + " ";
    }
    EXPECT_EQ(made, c.made) << c.path;
    if (c.withLast) {
      EXPECT_EQ(count, static_cast<int>(inst.eventLog.size())) << c.path;
    }
  }
  EXPECT_EQ(modeOf(base + "/a/b"), 0750u);
  EXPECT_FALSE(exists(base + "/a/b/c/x"));

  // A file in the way: 11, the directories made before stay journalled.
  writeFile(base + "/file", "");
  Installer blocked;
  EXPECT_EQ(createPathNew(blocked, base + "/file/x", 0755, nullptr), 11);
  Installer blocked2;
  EXPECT_EQ(createPath(blocked2, base + "/m/file/sub/", 0755), 0);
  EXPECT_EQ(createPath(blocked2, base + "/file/sub/", 0755), 11);
  // Both calls share this log. The three lines come from the first call, where "file" is a
  // directory below /m; the refused second call adds none.
  EXPECT_EQ(journal(blocked2), "4 " + base + "/m\n4 " + base + "/m/file\n4 " + base + "/m/file/sub\n");
  blocked2.rollbackEventLog();
  EXPECT_FALSE(exists(base + "/m"));

  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(enumerateFiles(base + "/a", names), 1);
  // Names are appended behind what the vector already holds, and only direct children count: c,
  // inside b, is not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "b"}));
  EXPECT_EQ(enumerateFiles(base + "/none", names), 0);
  EXPECT_EQ(createDirectory((base + "/zero").c_str(), 0), 0);
  // The umask can be read only by setting it, so it is put back at once. A mode of 0 asks for the
  // default: with a umask of 022 the directory comes out as 0755.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(modeOf(base + "/zero"), 0777u & ~static_cast<unsigned>(mask));
  EXPECT_EQ(removeDirectory((base + "/zero").c_str()), 0);
  EXPECT_EQ(removeDirectory((base + "/zero").c_str()), -1);
}

TEST(FileOps, CopiesAndBackups) {
  bex_test::TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  writeFile(a, std::string(10000, 'a'));
  EXPECT_EQ(copyRawFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(readFile(b), readFile(a));
  // The code tells the failing side: 1 for a source that does not exist, 2 for a target that
  // cannot be opened, 4 for a directory given as the source.
  struct Case {
    std::string from, to;
    int rc;
  } const kCases[] = {
      {dir / "missing", b, 1}, {a, dir / "no/dir/b", 2}, {dir.path(), dir / "c", 4}, {a, dir.path(), 2}};
  for (const Case &c : kCases) EXPECT_EQ(copyRawFile(c.from.c_str(), c.to.c_str()), c.rc) << c.from << " " << c.to;

  // copyFile over an existing file: renamed backup, then the copy; a rollback restores it.
  writeFile(b, "old b");
  Installer inst;
  EXPECT_EQ(copyFile(inst, a, b), 0);
  EXPECT_EQ(journal(inst), "1 " + b + "\n2 " + b + "\n");
  EXPECT_EQ(readFile(b + ".bak"), "old b");
  // backupFile copies; a second backup of a path in the same journal is not made.
  EXPECT_EQ(backupFile(inst, b), 0);
  // b now holds the copy of a, so a second backup would have replaced "old b" with those 10000
  // bytes and left rollback nothing to restore.
  EXPECT_EQ(readFile(b + ".bak"), "old b");
  EXPECT_EQ(backupByRename(inst, b), 0);
  // backupByRename normally moves the file away; it stays here because this log already has a
  // backup of b.
  EXPECT_TRUE(exists(b));
  inst.rollbackEventLog();
  EXPECT_EQ(readFile(b), "old b");
  EXPECT_FALSE(exists(b + ".bak"));

  Installer copies;
  EXPECT_EQ(backupFile(copies, b), 0);
  // A new log knows of no earlier backup, so one is made. The file itself stays in place, yet the
  // log has the same two lines as after copyFile.
  EXPECT_EQ(journal(copies), "1 " + b + "\n2 " + b + "\n");
  EXPECT_EQ(readFile(b + ".bak"), "old b");
  copies.commitEventLog();
  EXPECT_FALSE(exists(b + ".bak"));
  Installer failing;
  EXPECT_EQ(backupFile(failing, dir / "missing"), 1);
  EXPECT_FALSE(exists(dir / "missing.bak"));
  EXPECT_TRUE(failing.eventLog.empty());

  Installer off;
  off.backupOnOverwrite = false;
  EXPECT_EQ(backupByRename(off, b), 0);
  EXPECT_FALSE(exists(b + ".bak"));
  // A file that is not there needs no backup, so this is a success, whereas backupFile above
  // returns 1 because it has nothing to copy.
  EXPECT_EQ(backupByRename(inst, dir / "missing"), 0);
  EXPECT_TRUE(inst.eventLog.empty());
}

TEST(FileOps, ExtractFilesIntoATree) {
  bex_test::TempDir dir;
  ZipFile zip(package(dir).c_str());
  ASSERT_FALSE(zip.getEntries().empty());
  const std::string home = dir / "home";
  // Made by the test and so not in any log: home outlives every rollback below.
  mkdir(home.c_str(), 0755);
  FILE *log = std::fopen((dir / "BEX_files").c_str(), "w");
  Installer inst;
  EXPECT_EQ(extractFiles(inst, zip, "dxp/solaris2/bin/", home + "/bin", 0750, nullptr, log), 0);
  // Closed before the log is read back, since its lines may still sit in the stdio buffer.
  std::fclose(log);
  EXPECT_EQ(readFile(home + "/bin/tool"), run("unzip -p " + q(zip.getPath()) + " dxp/solaris2/bin/tool"));
  EXPECT_EQ(readFile(home + "/bin/etc/conf"), "conf=1\n");
  EXPECT_EQ(modeOf(home + "/bin/tool"), 0750u);
  EXPECT_EQ(modeOf(home + "/bin/etc"), 0750u);
  // Only files are listed, with their full target paths; the directory etc gets no line.
  EXPECT_EQ(readFile(dir / "BEX_files"), home + "/bin/etc/conf\n" + home + "/bin/tool\n");
  EXPECT_FALSE(exists(home + "/config")) << "only the prefix is extracted";

  // Again, skipping one name: backups by rename, then rolled back to the first state.
  const auto before = bex_test::snapshot(home);
  ZipFile zip2(package(dir, "second tool", "pkg2.zip").c_str());
  std::string skip;
  // The skip list holds names as they stand in the package, not target paths.
  addToList(skip, "dxp/solaris2/bin/etc/conf");
  Installer again;
  EXPECT_EQ(extractFiles(again, zip2, "dxp/solaris2/bin/", home + "/bin", 0755, &skip, nullptr), 0);
  EXPECT_EQ(readFile(home + "/bin/tool"), "second tool");
  // No line for the skipped conf, and none with 4, because the directories are there from the
  // first extraction.
  EXPECT_EQ(journal(again), "1 " + home + "/bin/tool\n2 " + home + "/bin/tool\n");
  again.rollbackEventLog();
  EXPECT_EQ(bex_test::snapshot(home), before);

  // The entries equal to the prefix (with or without "/") name targetDir itself: a directory.
  inst.rollbackEventLog();
  EXPECT_FALSE(exists(home + "/bin"));
  Installer top;
  EXPECT_EQ(extractFiles(top, zip, "dxp/solaris2/bin", home + "/bin", 0755, nullptr, nullptr), 0);
  EXPECT_TRUE(exists(home + "/bin/etc/conf"));
}

TEST(FileOps, BackupSwitchOffAndSizeZero) {
  bex_test::TempDir dir;
  ZipFile zip(package(dir).c_str());
  const std::string target = dir / "tool";
  writeFile(target, "old");
  Installer off;
  off.backupOnOverwrite = false;
  const ZipEntry *tool = zip.getEntry("dxp/solaris2/bin/tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(extractFile(off, zip, *tool, target, 0), 0);
  EXPECT_EQ(readFile(target), "tool program");
  EXPECT_EQ(journal(off), "2 " + target + "\n");
  off.rollbackEventLog();
  // With backups off the old contents are not kept, so rollback can only remove the new file;
  // "old" does not come back.
  EXPECT_FALSE(exists(target));

  ZipFile zeros(crafted(dir, "sizes0").c_str());
  Installer inst;
  EXPECT_EQ(extractFile(inst, zeros, zeros.getEntries()[0], dir / "empty.txt", 0), 1);
  EXPECT_FALSE(exists(dir / "empty.txt"));
  EXPECT_TRUE(inst.eventLog.empty());
}

TEST(FileOps, FailureHalfWayRollsBackToTheTreeBefore) {
  bex_test::TempDir dir;
  const std::string zipPath = crafted(dir, "halfway");
  const std::string d = dir / "home/d";
  run("mkdir -p " + q(d + "/keep"));
  writeFile(d + "/a", "A old");
  writeFile(d + "/b", "B old");
  writeFile(d + "/c", "C old");
  writeFile(d + "/keep/k", "k");
  chmod((d + "/a").c_str(), 0600);
  chmod((d + "/b").c_str(), 0751);
  symlink("a", (d + "/link").c_str());
  // cp -a keeps modes and links, so the copy can serve as the expected snapshot. It lies outside
  // d, where the extraction does not reach.
  run("cp -a " + q(d) + " " + q(dir / "copy"));

  ZipFile zip(zipPath.c_str());
  ASSERT_EQ(zip.getEntries().size(), 7u);
  Installer inst;
  EXPECT_EQ(extractFiles(inst, zip, "dxp/d/", d, 0755, nullptr, nullptr), 4);
  EXPECT_EQ(readFile(d + "/a"), "A newer");
  // A backup at the second "a" entry would have saved the text of the first one in place of "A
  // old".
  EXPECT_EQ(readFile(d + "/a.bak"), "A old") << "the repeated name keeps the first backup";
  inst.rollbackEventLog();
  EXPECT_EQ(bex_test::snapshot(d), bex_test::snapshot(dir / "copy"));
}

TEST(FileOps, EntriesClimbingOutAreRefused) {
  bex_test::TempDir dir;
  ZipFile zip(crafted(dir, "dotdot").c_str());
  const std::string home = dir / "home";
  run("mkdir -p " + q(home + "/bin"));
  Installer inst;
  EXPECT_EQ(extractFiles(inst, zip, "dxp/bin/", home + "/bin", 0, nullptr, nullptr), 4);
  EXPECT_EQ(readFile(home + "/bin/ok.txt"), "ok");
  EXPECT_FALSE(exists(dir / "evil.txt"));
  EXPECT_FALSE(exists(home + "/evil.txt"));
  // The entry extracted before the refusal stays on disk and in the log; undoing it is left to the
  // caller's rollback.
  EXPECT_EQ(journal(inst), "2 " + home + "/bin/ok.txt\n");
  EXPECT_NE(inst.failure.find("': unsafe name"), std::string::npos) << inst.failure;
}

TEST(FileOps, LinksAreNeverFollowed) {
  bex_test::TempDir dir;
  ZipFile zip(package(dir).c_str());
  const std::string outside = dir / "outside";
  writeFile(outside, "precious");
  chmod(outside.c_str(), 0600);
  const std::string home = dir / "home/bin";
  run("mkdir -p " + q(home + "/etc"));
  symlink(outside.c_str(), (home + "/tool").c_str());

  Installer off;
  off.backupOnOverwrite = false;
  EXPECT_EQ(extractFiles(off, zip, "dxp/solaris2/bin/", home, 0777, nullptr, nullptr), 2);
  EXPECT_EQ(copyFile(off, dir / "pkg.zip", home + "/tool"), 2);
  EXPECT_EQ(changeFileMode(off, home + "/tool", 0777), 13);
  EXPECT_EQ(readFile(outside), "precious");
  EXPECT_EQ(modeOf(outside), 0600u);
  // The cross-check: the same file under its own name can be changed, so the 13 above comes from
  // the link.
  EXPECT_EQ(changeFileMode(off, outside, 0640), 0);
  EXPECT_EQ(modeOf(outside), 0640u);
  EXPECT_EQ(changeFileMode(off, dir / "missing", 0640), 13);

  // With backups the link itself is moved aside and comes back on rollback.
  Installer on;
  EXPECT_EQ(extractFiles(on, zip, "dxp/solaris2/bin/", home, 0, nullptr, nullptr), 0);
  EXPECT_EQ(readFile(outside), "precious");
  on.rollbackEventLog();
  char target[256] = {};
  // readlink writes no terminator; the zeroed array and the size less one provide it.
  EXPECT_GT(readlink((home + "/tool").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), outside);
}

TEST(FileOps, FullFileSystemGivesOutOfSpace) {
  bex_test::TempDir dir;
  std::string big;
  // 300000 bytes cannot fit into the 128k (131072 byte) file system, so the write must fail part
  // way through. The product wraps in unsigned arithmetic, which is well defined.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>((i * 2654435761u) >> 11);
  const std::string zipPath = package(dir, big);
  // The tmpfs is mounted in a separate mount namespace, so other processes do not see it. The
  // checks inside are gathered in r and handed back as text.
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    NsReport r;
    const std::string mnt = bex_test::smallTmpfs(dir, "small", "128k");
    if (mnt.empty()) return std::string(bex_test::kSkip) + "cannot mount a tmpfs";
    ZipFile zip(zipPath.c_str());
    Installer inst;
    NS_EXPECT(r, extractFiles(inst, zip, "dxp/solaris2/bin/", mnt, 0, nullptr, nullptr) == 6);
    inst.rollbackEventLog();
    // Neither the half-written file nor any directory made for it may be left.
    NS_EXPECT(r, run("ls -A " + q(mnt)) == "");
    return r.text();
  });
}

}  // namespace
