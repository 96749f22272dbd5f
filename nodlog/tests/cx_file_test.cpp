// File handles and files by name, in a fresh temporary directory.
#include "cx_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "zel_tempdir.h"

namespace {

// Exercises file handles and by-name file operations against the real file system. The fixture
// gives each test its own directory and a umask of 077, and puts the old mask back afterwards
// because the mask belongs to the whole process. Results are checked both through the wrappers and
// through direct system calls such as stat, fcntl and lseek, which work on the handle because it
// is the descriptor itself.
class CxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    oldMask = ::umask(077);
  }
  void TearDown() override { ::umask(oldMask); }

  // Gives 0 when the file cannot be queried, so a missing file fails the comparison with an
  // expected mode.
  static mode_t modeOf(const std::string &p) {
    struct stat sb;
    return ::stat(p.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
  }

  zeltest::TempDir dir;
  mode_t oldMask = 0;
};

// Failures carry kind 'p' together with an errno value; success is kind '-'.
void expectErr(CxStatus st, int code) {
  EXPECT_EQ(st.kind, 'p');
  EXPECT_EQ(st.code, code);
}

}  // namespace

TEST_F(CxFileTest, OpenMissingReadOnlyFails) {
  // Starts at a value other than -1, so the check below proves that a failed open overwrites the
  // handle.
  CxFile f = 5;
  expectErr(CxFileOpen(&f, (dir / "missing").c_str(), O_RDONLY), ENOENT);
  EXPECT_EQ(f, -1);
  expectErr(CxFileOpen(nullptr, "x", O_RDONLY), EINVAL);
  expectErr(CxFileOpen(&f, nullptr, O_RDONLY), EINVAL);
}

TEST_F(CxFileTest, CreatesWithModeCloseOnExecAndLocalizedName) {
  CxFile f = -1;
  std::string back = dir.path() + "\\made";  // a '\' separator is taken as '/'
  ASSERT_EQ(CxFileOpen(&f, back.c_str(), O_CREAT | O_RDWR).kind, '-');
  EXPECT_GE(f, 0);
  EXPECT_NE(::fcntl(f, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(modeOf(dir / "made"), 0600u);
  EXPECT_EQ(CxFileClose(&f).kind, '-');

  ::umask(0);
  // With the mask at 0 the requested 0644 arrives unchanged; under 077 it would have been cut to
  // 0600.
  ASSERT_EQ(CxFileOpenMode(&f, (dir / "wide").c_str(), O_CREAT | O_WRONLY, 0644).kind, '-');
  EXPECT_EQ(modeOf(dir / "wide"), 0644u);
  EXPECT_EQ(CxFileClose(&f).kind, '-');
}

TEST_F(CxFileTest, NameTooLongIsRefused) {
  CxFile f = 3;
  std::string name = dir / std::string(300, 'n');
  expectErr(CxFileOpen(&f, name.c_str(), O_CREAT | O_RDWR), ENAMETOOLONG);
  EXPECT_EQ(f, -1);
  expectErr(CxFileNameRemove(name.c_str()), ENAMETOOLONG);
  expectErr(CxFileNameRename(name.c_str(), "x"), ENAMETOOLONG);
  // The length is checked for the new name as well as for the old one.
  expectErr(CxFileNameRename("x", name.c_str()), ENAMETOOLONG);
  // 254 characters fit; 255 do not.
  std::string fits(254, 'a'), over(255, 'a');
  // The terminator of a 254-character name lands at index 254, so one more character leaves no
  // room for it.
  char buf[CX_FILE_NAME_MAX];
  ASSERT_EQ(CxFileNameLocalize(fits.c_str(), buf, sizeof buf), 1);
  EXPECT_EQ(buf[254], '\0');
  expectErr(CxFileOpen(&f, over.c_str(), O_RDONLY), ENAMETOOLONG);
}

TEST_F(CxFileTest, ReadWriteSeekSizeTruncFlush) {
  CxFile f = -1;
  std::string p = dir / "data";
  ASSERT_EQ(CxFileOpen(&f, p.c_str(), O_CREAT | O_RDWR).kind, '-');
  char hundred[100];
  std::memset(hundred, 'x', sizeof hundred);
  long n = 0;
  ASSERT_EQ(CxFileWrite(&f, hundred, sizeof hundred, &n).kind, '-');
  EXPECT_EQ(n, 100);
  EXPECT_EQ(CxFileFlush(&f).kind, '-');
  uint64_t size = 0;
  ASSERT_EQ(CxFileGetSize(&f, &size).kind, '-');
  EXPECT_EQ(size, 100u);
  ASSERT_EQ(CxFileNameGetSize(p.c_str(), &size).kind, '-');
  EXPECT_EQ(size, 100u);

  char buf[10];
  // The write left the position at byte 100, and reading there is a success with a count of 0, not
  // an error.
  ASSERT_EQ(CxFileRead(&f, buf, sizeof buf, &n).kind, '-');
  EXPECT_EQ(n, 0) << "at end of file";
  // Moves to byte 96, so a request for 10 bytes returns the 4 that remain.
  ASSERT_EQ(CxFileSeek(&f, -4, SEEK_END).kind, '-');
  ASSERT_EQ(CxFileRead(&f, buf, sizeof buf, &n).kind, '-');
  EXPECT_EQ(n, 4);
  expectErr(CxFileSeek(&f, -1000, SEEK_SET), EINVAL);

  ASSERT_EQ(CxFileTrunc(&f).kind, '-');
  // Truncating also rewinds; otherwise the next write would start at the old offset and leave a
  // hole.
  EXPECT_EQ(::lseek(f, 0, SEEK_CUR), 0);
  ASSERT_EQ(CxFileGetSize(&f, &size).kind, '-');
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CxFileClose(&f).kind, '-');
  EXPECT_EQ(f, -1);
}

TEST_F(CxFileTest, FailuresStoreMinusOneAndCloseTwiceGivesEbadf) {
  CxFile f = -1;
  std::string p = dir / "ro";
  // The file is created, but this handle can only read, which makes the write below fail with
  // EBADF.
  ASSERT_EQ(CxFileOpen(&f, p.c_str(), O_CREAT | O_RDONLY).kind, '-');
  // Any value but -1 will do, to show that the failed write stores its own count.
  long n = 7;
  expectErr(CxFileWrite(&f, "ab", 2, &n), EBADF);
  EXPECT_EQ(n, -1);
  expectErr(CxFileWrite(&f, nullptr, 2, &n), EINVAL);
  expectErr(CxFileRead(&f, nullptr, 2, &n), EINVAL);
  expectErr(CxFileTrunc(&f), EINVAL);  // read-only: ftruncate fails, fstat sees 0 bytes
  ASSERT_EQ(CxFileClose(&f).kind, '-');
  // The first close set the handle to -1, so the second one reports EBADF and cannot close a
  // descriptor reused elsewhere.
  expectErr(CxFileClose(&f), EBADF);
  EXPECT_EQ(f, -1);
  expectErr(CxFileRead(&f, &n, 1, &n), EBADF);
  EXPECT_EQ(n, -1);
}

TEST_F(CxFileTest, TruncOfANonEmptyUnwritableFileReportsEinval) {
  std::string p = dir / "full";
  // Filled through a plain descriptor first, because the handle under test is opened read-only.
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  CxFile f = -1;
  ASSERT_EQ(CxFileOpen(&f, p.c_str(), O_RDONLY).kind, '-');
  expectErr(CxFileTrunc(&f), EINVAL);  // still 3 bytes: the size check overrides EBADF/EINVAL
  CxFileClose(&f);
}

TEST_F(CxFileTest, RemoveRenameAndInfo) {
  std::string a = dir / "a", b = dir / "b";
  CxFile f = -1;
  ASSERT_EQ(CxFileOpen(&f, a.c_str(), O_CREAT | O_WRONLY).kind, '-');
  long n = 0;
  CxFileWrite(&f, "12345", 5, &n);
  CxFileClose(&f);

  CxFileInfo info = {};
  ASSERT_EQ(CxFileNameGetInfo(&info, a.c_str()).kind, '-');
  struct stat sb;
  ASSERT_EQ(::stat(a.c_str(), &sb), 0);
  // Size and times are compared with a direct stat of the same file, so no clock value has to be
  // assumed.
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.modifyTime, sb.st_mtime);
  EXPECT_EQ(info.changeTime, sb.st_ctime);
  EXPECT_EQ(info.accessTime, sb.st_atime);
  // An empty name is refused as an argument, not looked up and reported as missing.
  expectErr(CxFileNameGetInfo(&info, ""), EINVAL);
  expectErr(CxFileNameGetInfo(nullptr, a.c_str()), EINVAL);
  expectErr(CxFileNameGetInfo(&info, b.c_str()), ENOENT);

  std::string bBack = dir.path() + "\\b";
  // The target is spelled with a backslash, and the access check below finds it under the '/'
  // spelling.
  ASSERT_EQ(CxFileNameRename(a.c_str(), bBack.c_str()).kind, '-');
  EXPECT_NE(::access(b.c_str(), F_OK), -1);
  // The source name is gone after the first rename, although the target exists.
  expectErr(CxFileNameRename(a.c_str(), b.c_str()), ENOENT);
  ASSERT_EQ(CxFileNameRemove(b.c_str()).kind, '-');
  expectErr(CxFileNameRemove(b.c_str()), ENOENT);
  expectErr(CxFileNameRemove(nullptr), EINVAL);
  uint64_t size = 0;
  expectErr(CxFileNameGetSize(b.c_str(), &size), ENOENT);
  expectErr(CxFileNameGetSize(nullptr, &size), EINVAL);

  // Remove takes an empty directory too.
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  EXPECT_EQ(CxFileNameRemove((dir / "d").c_str()).kind, '-');
}

TEST(CxFileName, LocalizeAndNative) {
  char buf[8];
  EXPECT_EQ(CxFileNameLocalize(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(CxFileNameLocalize("a", nullptr, 4), 0);
  EXPECT_EQ(CxFileNameLocalize("a", buf, 0), 0);
  // Six characters and the terminator fit into 8 bytes.
  ASSERT_EQ(CxFileNameLocalize("c:\\x\\y", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "c:/x/y");
  std::memset(buf, 'z', sizeof buf);
  // Size 4 is filled by "a/bc" alone: the call still reports 1, no terminator is written, and the
  // bytes behind stay 'z'.
  ASSERT_EQ(CxFileNameLocalize("a\\bcdefghij", buf, 4), 1);
  EXPECT_EQ(std::memcmp(buf, "a/bczzzz", 8), 0) << "no NUL for a name of size characters";

  EXPECT_EQ(CxFileNameGetNative(nullptr, buf, 4), 0);
  EXPECT_EQ(CxFileNameGetNative("a", nullptr, 4), 0);
  // The native form on this platform uses '/', so backslashes are turned here too.
  ASSERT_EQ(CxFileNameGetNative("\\a\\b", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/a/b");
}
