// Resolution below a named root: the operations on plain paths, links as middle and as last
// component, ".." and absolute paths, through openat2 and through the O_NOFOLLOW walk; which
// root a full path falls under.
#include "bex_beneath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_test_util.h"

namespace {

using namespace bex_test;  // files, commands and modes of the tests

// A root r with r/a/f (0640), r/l a link to outside/, r/a/ln a link to outside/f (0600).
struct Tree {
  bex_test::TempDir dir;
  std::string root, outside;
  Tree() {
    root = dir.mkdir("root");
    outside = dir.mkdir("outside");
    writeFile(root + "/a/f", "plain");
    chmod((root + "/a/f").c_str(), 0640);
    writeFile(outside + "/f", "precious");
    chmod((outside + "/f").c_str(), 0600);
    symlink(outside.c_str(), (root + "/l").c_str());
    symlink((outside + "/f").c_str(), (root + "/a/ln").c_str());
  }
  bool outsideUntouched() const {
    return readFile(outside + "/f") == "precious" && modeOf(outside + "/f") == 0600 && run("ls -A " + q(outside)) == "f\n";
  }
};

int errnoOf(int rc) { return rc >= 0 ? 0 : errno; }

TEST(BexBeneath, OperationsBelowTheRoot) {
  struct Case {
    const char *rel;
    int openWrite, changeMode, status, removeFile;  // the errno of each, 0 for success
  } const kCases[] = {
      {"a/f", 0, 0, 0, 0},                         // a plain path
      {"a//./f", 0, 0, 0, 0},                      // empty and "." components
      {"l/f", ELOOP, ELOOP, ELOOP, ELOOP},         // a link as middle component
      {"a/ln", ELOOP, ELOOP, 0, 0},                // a link as last component: removed itself
      {"a/../../outside/f", EXDEV, EXDEV, EXDEV, EXDEV},  // climbing out
      {"/etc/passwd", EXDEV, EXDEV, EXDEV, EXDEV},        // absolute
  };
  for (const bool walk : {false, true}) {
    bexBeneathForceWalk(walk);
    for (const Case &c : kCases) {
      Tree t;
      const BexRoot root(t.root);
      const std::string what = std::string(c.rel) + (walk ? " (walk)" : " (openat2)");
      const int fd = root.openFile(c.rel, O_WRONLY | O_TRUNC, 0);
      EXPECT_EQ(errnoOf(fd), c.openWrite) << what;
      if (fd >= 0) close(fd);
      EXPECT_EQ(errnoOf(root.changeMode(c.rel, 0666)), c.changeMode) << what;
      struct stat st;
      EXPECT_EQ(errnoOf(root.status(c.rel, &st)), c.status) << what;
      EXPECT_EQ(errnoOf(root.removeFile(c.rel)), c.removeFile) << what;
      EXPECT_TRUE(t.outsideUntouched()) << what;
      if (c.removeFile == 0) {
        EXPECT_EQ(errnoOf(root.status(c.rel, &st)), ENOENT) << what;
      }
    }
    // Making, renaming and linking through a link on the way are refused the same way.
    Tree t;
    const BexRoot root(t.root);
    EXPECT_EQ(errnoOf(root.makeDir("l/d", 0755)), ELOOP);
    EXPECT_EQ(errnoOf(root.renameTo("a/f", "l/g")), ELOOP);
    EXPECT_EQ(errnoOf(root.makeLink("/x", "l/k")), ELOOP);
    EXPECT_EQ(errnoOf(root.openDir("l")), ELOOP);
    EXPECT_TRUE(t.outsideUntouched());
    EXPECT_EQ(root.makeDir("a/d", 0750), 0);
    EXPECT_EQ(modeOf(t.root + "/a/d") & 0700, 0700u);
    EXPECT_EQ(root.renameTo("a/f", "a/d/g"), 0);
    EXPECT_EQ(readFile(t.root + "/a/d/g"), "plain");
    const int dirFd = root.openDir("a/d");
    EXPECT_GE(dirFd, 0);
    close(dirFd);
    // The root itself is followed as named, a link too.
    const std::string named = t.dir / "named";
    symlink(t.root.c_str(), named.c_str());
    const BexRoot viaLink(named);
    struct stat st;
    EXPECT_EQ(viaLink.status("", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(viaLink.changeMode("", 0750), 0);
    EXPECT_EQ(modeOf(t.root), 0750u);
    EXPECT_EQ(viaLink.openFile("a/d/g", O_RDONLY, 0) >= 0, true);
  }
  bexBeneathForceWalk(false);
}

TEST(BexBeneath, RemovingTrees) {
  Tree t;
  writeFile(t.root + "/a/sub/deep", "d");
  EXPECT_TRUE(bexRemoveTree(t.root + "/l"));  // a link in the tree's place: the link goes
  EXPECT_FALSE(exists(t.root + "/l"));
  EXPECT_TRUE(t.outsideUntouched());
  EXPECT_TRUE(bexRemoveTree(t.root + "/a"));
  EXPECT_FALSE(exists(t.root + "/a"));
  EXPECT_TRUE(t.outsideUntouched());
  EXPECT_FALSE(bexRemoveTree(t.root + "/none"));
}

TEST(BexBeneath, TheRootOfAFullPath) {
  bexClearRoots();
  bexAddRoot("/opt/x/");
  bexAddRoot("/opt/x/bex");
  bexAddRoot("/srv");
  struct Case {
    const char *path, *root, *rel;
  } const kCases[] = {
      {"/opt/x/bex/bin/f", "/opt/x/bex", "bin/f"},  // the longest root holding it
      {"/opt/x//other", "/opt/x", "other"},
      {"/opt/x/bex/", "/opt/x/bex", ""},            // a root itself
      {"/opt", "/opt", ""},                         // above a root: the administrator's path
      {"/opt/xy/f", "/", "opt/xy/f"},               // a name that only begins like a root
      {"/srv/a", "/srv", "a"},
      {"/etc/f", "/", "etc/f"},                     // below no root: from "/" itself
      {"rel/f", ".", "rel/f"},
  };
  for (const Case &c : kCases) {
    std::string rel = "unset";
    const BexRoot root = bexRootOf(c.path, &rel);
    EXPECT_EQ(root.path(), c.root) << c.path;
    EXPECT_EQ(rel, c.rel) << c.path;
  }
  bexClearRoots();
}

}  // namespace
