// Directory listing in a fresh temporary directory.
#include "cx_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

#include "zel_tempdir.h"

namespace {

// Lists temporary directories through the open, next and close calls and compares the names found
// with the expected ones. The helper runs the whole sequence, checking status and handle on the
// way, and the tests supply the directory contents and the name limit. Names go into a multiset,
// since directory order is not fixed and a name delivered twice should show up.
std::multiset<std::string> listAll(const std::string &path, size_t size = 255) {
  std::multiset<std::string> names;
  CxDirectory d = nullptr;
  EXPECT_EQ(CxDirectoryOpen(&d, path.c_str()).kind, '-');
  if (d == nullptr) return names;
  EXPECT_NE(::fcntl(::dirfd(d), F_GETFD) & FD_CLOEXEC, 0);
  std::string buf(size + 1, 'z');
  for (int guard = 0; guard < 100; ++guard) {
    EXPECT_EQ(CxDirectoryGetNext(&d, buf.data(), size).kind, '-');
    if (buf[0] == '\0') break;
    names.insert(buf.c_str());
  }
  EXPECT_EQ(CxDirectoryClose(&d).kind, '-');
  EXPECT_EQ(d, nullptr);
  return names;
}

}  // namespace

// A successful call that stores an empty name marks the end, so the dot entries are the whole
// listing here.
TEST(CxDirectory, EmptyDirectoryListsDotAndDotDotThenEnds) {
  zeltest::TempDir dir;
  EXPECT_EQ(listAll(dir.path()), (std::multiset<std::string>{".", ".."}));
}

TEST(CxDirectory, ListsEntriesAndCutsLongNames) {
  zeltest::TempDir dir;
  for (const char *n : {"alpha", "beta"}) {
    int fd = ::open((dir / n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_EQ(listAll(dir.path()), (std::multiset<std::string>{".", "..", "alpha", "beta"}));
  // With a limit of 3, "alpha" is cut to "alp" and the call still succeeds.
  EXPECT_EQ(listAll(dir.path(), 3), (std::multiset<std::string>{".", "..", "alp", "bet"}));
}

TEST(CxDirectory, Refusals) {
  zeltest::TempDir dir;
  CxDirectory d = nullptr;
  struct Case {
    std::string name;
  };
  std::string file = dir / "f";
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // A missing name, a regular file and an overlong name all give EINVAL rather than their
  // individual system codes.
  for (const std::string &n : {dir / "missing", file, std::string(300, 'd')}) {
    CxStatus st = CxDirectoryOpen(&d, n.c_str());
    EXPECT_EQ(st.kind, 'p') << n;
    EXPECT_EQ(st.code, EINVAL) << n;
  }
  EXPECT_EQ(CxDirectoryOpen(nullptr, dir.path().c_str()).code, EINVAL);
  EXPECT_EQ(CxDirectoryOpen(&d, nullptr).code, EINVAL);
  char buf[8];
  EXPECT_EQ(CxDirectoryGetNext(nullptr, buf, 7).code, EINVAL);
  // No open succeeded on d, so the handle pointer is valid but there is no directory behind it.
  EXPECT_EQ(CxDirectoryGetNext(&d, buf, 7).code, EINVAL) << "closed directory";
  EXPECT_EQ(CxDirectoryClose(nullptr).code, EINVAL);
}
