// Path records and directory creation, under umask 077 in a fresh temporary directory.
#include "cx_filepath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "zel_tempdir.h"

namespace {

// Checks path records, which hold the text, its length and the index of the last separator, and
// the directory calls that work on them. Record tests need no file system; the others run in a
// fresh directory under umask 077, restored afterwards. Modes are read with lstat, so a link would
// report its own mode and not that of its target. The directory calls return 0 or an errno value
// instead of a status record.
mode_t modeOf(const std::string &p) {
  struct stat sb;
  return ::lstat(p.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void; a failed
// setup is reported and the test goes on.
CxFilePath pathOf(const std::string &text) {
  CxFilePath p;
  EXPECT_EQ(CxInitFilePath(&p, text.c_str()), 1) << text;
  return p;
}

class CxFilePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // A tight mask makes it visible whether created directories get the requested mode or the
    // masked one.
    oldMask = ::umask(077);
  }
  void TearDown() override { ::umask(oldMask); }
  zeltest::TempDir dir;
  mode_t oldMask = 0;
};

}  // namespace

TEST(CxFilePathRecord, InitTurnsSeparatorsAndChecksLength) {
  CxFilePath p;
  ASSERT_EQ(CxInitFilePath(&p, "C:\\logs\\app"), 1);
  EXPECT_STREQ(p.path, "C:/logs/app");
  EXPECT_EQ(p.length, 11);
  // In "C:/logs/app" the separators are at 2 and 7, and the later one counts.
  EXPECT_EQ(p.lastSeparator, 7);

  ASSERT_EQ(CxInitFilePath(&p, "plain"), 1);
  EXPECT_EQ(p.lastSeparator, -1);

  std::string fits(254, 'a'), over(255, 'a');
  EXPECT_EQ(CxInitFilePath(&p, fits.c_str()), 1);
  EXPECT_EQ(p.length, 254);
  EXPECT_EQ(CxInitFilePath(&p, over.c_str()), 0);
  // A failed init leaves length -1, which marks the record as invalid, and later calls refuse it
  // with EINVAL.
  EXPECT_EQ(p.length, -1);
  EXPECT_EQ(CxFilePathExists(&p), EINVAL);
  EXPECT_EQ(CxInitFilePath(&p, nullptr), 0);
  EXPECT_EQ(p.length, -1);
  EXPECT_EQ(CxInitFilePath(nullptr, "x"), 0);
}

TEST(CxFilePathRecord, Parent) {
  struct Case {
    const char *path, *parent;
    int32_t length, lastSeparator;
  };
  // The parent is the text before the last separator, with its own separator index worked out
  // anew: "a/b/c" is cut at 3 to "a/b", whose separator is at 1. For "/x" the cut is at 0 and the
  // parent is empty.
  const Case kCases[] = {{"a/b/c", "a/b", 3, 1}, {"a/b", "a", 1, -1}, {"/x", "", 0, -1},
                         {"/a/b", "/a", 2, 0}};
  for (const auto &c : kCases) {
    CxFilePath p = pathOf(c.path), parent;
    ASSERT_EQ(CxFilePathParent(&p, &parent), 1) << c.path;
    EXPECT_STREQ(parent.path, c.parent) << c.path;
    EXPECT_EQ(parent.length, c.length) << c.path;
    EXPECT_EQ(parent.lastSeparator, c.lastSeparator) << c.path;
  }
  CxFilePath none = pathOf("abc"), parent;
  // A marker value, to show that a path without a separator leaves the output record untouched.
  parent.length = 99;
  EXPECT_EQ(CxFilePathParent(&none, &parent), 0);
  EXPECT_EQ(parent.length, 99);
  EXPECT_EQ(CxFilePathParent(nullptr, &parent), 0);
  EXPECT_EQ(CxFilePathParent(&none, nullptr), 0);
}

TEST_F(CxFilePathTest, IsDirAndExists) {
  std::string file = dir / "f";
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  CxFilePath d = pathOf(dir.path()), f = pathOf(file), m = pathOf(dir / "missing"), empty;
  // The empty path gives EINVAL in both queries, apart from ENOENT for a name that is merely
  // missing.
  CxInitFilePath(&empty, "");
  EXPECT_EQ(CxFilePathIsDir(&d), 0);
  EXPECT_EQ(CxFilePathIsDir(&f), ENOTDIR);
  EXPECT_EQ(CxFilePathIsDir(&m), ENOENT);
  EXPECT_EQ(CxFilePathIsDir(&empty), EINVAL);
  EXPECT_EQ(CxFilePathIsDir(nullptr), EINVAL);
  EXPECT_EQ(CxFilePathExists(&f), 0);
  EXPECT_EQ(CxFilePathExists(&m), ENOENT);
  EXPECT_EQ(CxFilePathExists(&empty), EINVAL);
}

TEST_F(CxFilePathTest, MkdirsCreatesMissingAncestorsWithTheMode) {
  ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0700), 0);
  CxFilePath p = pathOf(dir / "logs\\a\\b");
  ASSERT_EQ(CxFilePathMkdirs(&p, 0755), 0);
  // Umask 077 alone would reduce 0755 to 0700, so the full mode here shows that it is applied
  // regardless of the mask.
  EXPECT_EQ(modeOf(dir / "logs/a"), 0755u);
  EXPECT_EQ(modeOf(dir / "logs/a/b"), 0755u);
  EXPECT_EQ(modeOf(dir / "logs"), 0700u) << "an existing ancestor is left alone";

  // An existing directory: 0 and nothing changes.
  ASSERT_EQ(::chmod((dir / "logs/a/b").c_str(), 0700), 0);
  EXPECT_EQ(CxFilePathMkdirs(&p, 0755), 0);
  // The mode set by chmod survives, so the requested mode goes only to directories that the call
  // itself creates.
  EXPECT_EQ(modeOf(dir / "logs/a/b"), 0700u);
}

TEST_F(CxFilePathTest, MkdirsRefusals) {
  int fd = ::open((dir / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  CxFilePath underFile = pathOf(dir / "file/sub");
  // An ancestor that is a regular file stops the creation with the same code as a regular file at
  // the path itself.
  EXPECT_EQ(CxFilePathMkdirs(&underFile, 0700), ENOTDIR);
  CxFilePath onFile = pathOf(dir / "file");
  EXPECT_EQ(CxFilePathMkdirs(&onFile, 0700), ENOTDIR);
  // The parent of this path is the empty text, as in the "/x" case above; the call reports EINVAL
  // and creates nothing.
  CxFilePath underRoot = pathOf("/nodlog-no-such-dir-under-root");
  EXPECT_EQ(CxFilePathMkdirs(&underRoot, 0700), EINVAL);
  EXPECT_NE(::access("/nodlog-no-such-dir-under-root", F_OK), 0);
  CxFilePath invalid;
  // At 300 characters the init fails, and the invalid record is refused before a directory is
  // made.
  CxInitFilePath(&invalid, std::string(300, 'x').c_str());
  EXPECT_EQ(CxFilePathMkdirs(&invalid, 0700), EINVAL);
}

TEST_F(CxFilePathTest, MkdirsLeavesADanglingLinkAlone) {
  // The status query sees nothing, the creation meets the link (EEXIST): the path counts as
  // existing, and neither the link's target is created nor a mode applied through the link.
  std::string target = dir / "nowhere";
  std::string link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  CxFilePath p = pathOf(link);
  EXPECT_EQ(CxFilePathMkdirs(&p, 0777), 0);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  struct stat sb;
  // lstat looks at the link itself, whereas access above follows it to the missing target.
  ASSERT_EQ(::lstat(link.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISLNK(sb.st_mode));
}
