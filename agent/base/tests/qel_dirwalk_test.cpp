// Directory listing, walks and trees over trees made with mkdir -p, ln -s and mkfifo.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qel_dirwalk.h"
#include "qel_fileutil_testdir.h"

namespace {

// Frees a list through deleteList on every way out of a test, including the early return of a
// failed ASSERT.
struct ListDeleter {
  void operator()(List *l) const { deleteList(l); }
};
using ListPtr = std::unique_ptr<List, ListDeleter>;

// Passing null to getNext asks for the first entry, and passing an entry asks for the one after
// it. The strings are copied, so the result does not depend on the list staying alive.
std::vector<std::string> texts(List *list) {
  std::vector<std::string> out;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) out.emplace_back(static_cast<char *>(e));
  return out;
}

// A directory is read in no promised order, so names are compared as sets. A name listed twice
// would not show.
std::set<std::string> sorted(const std::vector<std::string> &v) { return {v.begin(), v.end()}; }

class DirWalk : public qel_test::TempDir {
 protected:
  // tree/top.txt, tree/a/mid.txt, tree/a/b/c/deep.txt, tree/a/b/c/deep.log, a FIFO and a link to
  // a directory outside the tree.
  void makeTree() {
    // The link's target is resolved from tree/a/b, so three steps up lead to the directory that
    // holds both tree and outside.
    ASSERT_EQ(sh("mkdir -p tree/a/b/c outside/keep && echo top > tree/top.txt && echo mid > tree/a/mid.txt && "
                 "echo deep > tree/a/b/c/deep.txt && echo log > tree/a/b/c/deep.log && "
                 "echo kept > outside/keep/file && mkfifo tree/a/pipe && ln -s ../../../outside tree/a/b/link"),
              0);
  }
};

TEST_F(DirWalk, ListHoldsEveryEntryAndFailsOnBadPaths) {
  makeTree();
  ListPtr list(createList(1024));
  // This call reports success as 1 and failure as 0, the reverse of qel_rmdir and qel_mkdir below.
  ASSERT_EQ(listDirectory(at("tree/a").c_str(), list.get()), 1);
  EXPECT_EQ(sorted(texts(list.get())), (std::set<std::string>{".", "..", "b", "mid.txt", "pipe"}));
  ListPtr other(createList(1024));
  EXPECT_EQ(listDirectory(nullptr, other.get()), 0);
  EXPECT_EQ(listDirectory("", other.get()), 0);
  EXPECT_EQ(listDirectory(at("missing").c_str(), other.get()), 0);
  EXPECT_EQ(listDirectory(at("tree/top.txt").c_str(), other.get()), 0);
  // The four failed calls share one list, so this shows that none of them added an entry before
  // failing.
  EXPECT_EQ(entries(other.get()), 0u);
}

TEST_F(DirWalk, RecursiveWalkCopiesTheFilesOfAllLevelsIntoOneDirectory) {
  makeTree();
  ASSERT_EQ(sh("mkdir flat"), 0);
  std::string dest = at("flat");
  // The third argument is handed to the callback as a writable char pointer, hence data() on a
  // named string. The last argument, 1, makes the walk enter subdirectories.
  EXPECT_EQ(foreachDirEntry(at("tree").c_str(), copyFileToDir, dest.data(), 1), 1);
  // The link is followed, so the other directory's file comes along; the FIFO cannot be read.
  ListPtr got(createList(1024));
  ASSERT_EQ(listDirectory(dest.c_str(), got.get()), 1);
  EXPECT_EQ(sorted(texts(got.get())),
            (std::set<std::string>{".", "..", "top.txt", "mid.txt", "deep.txt", "deep.log", "file", "pipe"}));
  EXPECT_EQ(get("flat/deep.txt"), "deep\n");
  // The FIFO still gets an entry in the destination, an empty one, and the walk's result stays 1.
  EXPECT_EQ(get("flat/pipe"), "");
}

TEST_F(DirWalk, WalkStopsOnZeroAndOnPathsOfFiveHundredTwelveCharacters) {
  makeTree();
  struct Seen {
    std::vector<std::string> names;
    size_t stopAfter;
  };
  // The walk takes a plain function pointer, and only a lambda without captures converts to one. A
  // static object can be used without capture, but it keeps its contents, so it is reset before
  // each walk.
  static Seen seen;
  auto record = [](const char *, const char *name, int, char *) -> int {
    seen.names.emplace_back(name);
    // Zero tells the walk to stop. 7 is an arbitrary nonzero value that can be recognised when the
    // walk hands it back.
    return seen.names.size() >= seen.stopAfter ? 0 : 7;
  };
  // The tree has eleven entries to report, so a limit of 100 is never reached. The names "." and
  // ".." are not passed to the callback.
  seen = {{}, 100};
  EXPECT_EQ(foreachDirEntry(at("tree").c_str(), record, nullptr, 1), 7) << "the last callback's result";
  EXPECT_EQ(sorted(seen.names),
            (std::set<std::string>{"top.txt", "a", "mid.txt", "pipe", "b", "c", "deep.txt", "deep.log", "link",
                                   "keep", "file"}));
  // With a limit of 2 the first callback returns 7 and the second returns 0, which ends the walk
  // and becomes its result.
  seen = {{}, 2};
  EXPECT_EQ(foreachDirEntry(at("tree").c_str(), record, nullptr, 1), 0);
  EXPECT_EQ(seen.names.size(), 2u);
  seen = {{}, 100};
  EXPECT_EQ(foreachDirEntry(at("tree").c_str(), record, nullptr, 0), 7);
  EXPECT_EQ(sorted(seen.names), (std::set<std::string>{"top.txt", "a"}));
  seen = {{}, 100};
  // A directory that cannot be opened gives 1 without a callback, so 1 alone does not prove that
  // anything was visited.
  EXPECT_EQ(foreachDirEntry(at("missing").c_str(), record, nullptr, 1), 1);
  EXPECT_TRUE(seen.names.empty());

  // A name that makes the path exactly 512 characters long stops the walk before its callback.
  const std::string deep = "long/" + std::string(200, 'p') + "/" + std::string(200, 'q');
  ASSERT_EQ(sh("mkdir -p " + deep), 0);
  const std::string base = at(deep);
  // Base, slash and name add up to 512: with a base of 450 characters the name gets 61, and 450 +
  // 1 + 61 = 512.
  const std::string name(511 - base.size(), 'n');
  // A single file name may have at most 255 bytes on the usual Linux file systems, which is why
  // the base is made long with nested directories.
  ASSERT_LE(name.size(), 255u);
  put(deep + "/" + name, "x");
  seen = {{}, 100};
  EXPECT_EQ(foreachDirEntry(base.c_str(), record, nullptr, 1), 0);
  EXPECT_TRUE(seen.names.empty());
  // One character less makes the path 511 long, the longest the walk accepts, so the two walks pin
  // the limit from both sides.
  const std::string shorter(name.size() - 1, 'n');
  ASSERT_EQ(std::rename(at(deep + "/" + name).c_str(), at(deep + "/" + shorter).c_str()), 0);
  EXPECT_EQ(foreachDirEntry(base.c_str(), record, nullptr, 1), 7);
  EXPECT_EQ(seen.names.size(), 1u);
}

TEST_F(DirWalk, DeleteFileRemovesFilesOnly) {
  makeTree();
  // The walk would have ended with 0 had any callback returned 0, so deleteFile must give a
  // nonzero result for the directories it leaves in place as well.
  EXPECT_EQ(foreachDirEntry(at("tree").c_str(), deleteFile, nullptr, 1), 1);
  EXPECT_FALSE(exists("tree/top.txt"));
  EXPECT_FALSE(exists("tree/a/b/c/deep.txt"));
  EXPECT_FALSE(exists("tree/a/pipe"));
  EXPECT_TRUE(exists("tree/a/b/c"));
  EXPECT_TRUE(exists("tree/a/b/link")) << "a link to a directory is a directory entry";
  EXPECT_FALSE(exists("outside/keep/file")) << "the walk follows the link";
}

// Unlike the walk above, the removal deletes a link itself, so outside/file survives and a
// dangling link is no obstacle.
TEST_F(DirWalk, RemoveTreeRemovesLinksWithoutFollowingThem) {
  ASSERT_EQ(sh("mkdir -p tree/a/b/c outside && echo kept > outside/file && echo x > tree/a/b/c/f && "
               "ln -s ../../outside tree/a/b/link && ln -s missing tree/dangling"),
            0);
  EXPECT_EQ(qel_rmdir(at("tree/").c_str()), 0);
  EXPECT_FALSE(exists("tree"));
  EXPECT_EQ(get("outside/file"), "kept\n");
  EXPECT_EQ(qel_rmdir(at("missing").c_str()), 1);
  EXPECT_EQ(qel_rmdir(nullptr), 1);
  ASSERT_EQ(sh("mkdir empty"), 0);
  EXPECT_EQ(qel_rmdir(at("empty").c_str()), 0);
  put("plain", "x");
  // A plain file is refused, not deleted: the path given must be a directory.
  EXPECT_EQ(qel_rmdir(at("plain").c_str()), 1);
  EXPECT_TRUE(exists("plain"));
}

// One entry that cannot be removed does not end the work. The FIFO keeps sub and tree from being
// empty, so the result is 1, yet tree/file is gone: a failed removal leaves a partly emptied tree.
TEST_F(DirWalk, RemoveTreeLeavesSpecialFilesAndFails) {
  ASSERT_EQ(sh("mkdir -p tree/sub && mkfifo tree/sub/pipe && echo x > tree/file"), 0);
  EXPECT_EQ(qel_rmdir(at("tree").c_str()), 1);
  EXPECT_TRUE(exists("tree/sub/pipe"));
  EXPECT_FALSE(exists("tree/file"));
}

TEST_F(DirWalk, MakeDirectoryCreatesParentsWithMode0700) {
  EXPECT_EQ(qel_mkdir(at("one/two/three/").c_str()), 0);
  // The parents made on the way get the same mode as the last directory.
  for (const char *d : {"one", "one/two", "one/two/three"}) EXPECT_EQ(mode(d), 0700) << d;
  EXPECT_EQ(qel_mkdir(at("one/two").c_str()), 0) << "already present";
  put("file", "x");
  // A result of 0 means only that something exists at the path, so a caller that needs a directory
  // must check for one.
  EXPECT_EQ(qel_mkdir(at("file").c_str()), 0) << "an existing entry of any kind";
  EXPECT_EQ(qel_mkdir(at("file/below").c_str()), 1);
  EXPECT_EQ(qel_mkdir(nullptr), 1);
  // Too long for the working copy: refused, and nothing cut short is created.
  const std::string longRelative = "x/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                   std::string(200, 'c');
  EXPECT_EQ(qel_mkdir(at(longRelative).c_str()), 1);
  // The missing first component shows that the length is checked before any parent is made.
  EXPECT_FALSE(exists("x"));
  ASSERT_EQ(sh("mkdir -p " + longRelative), 0);
  // The same path succeeds once it exists, so the check for an existing entry comes before the
  // length limit.
  EXPECT_EQ(qel_mkdir(at(longRelative).c_str()), 0) << "present, however long";
}

TEST_F(DirWalk, FilesBySuffixAreRegularFilesOnly) {
  ASSERT_EQ(sh("mkdir -p up/dir.txt && echo 1 > up/a.txt && echo 2 > up/b.txt && echo 3 > up/c.log && "
               "ln -s a.txt up/link.txt && mkfifo up/fifo.txt && echo 4 > up/txt"),
            0);
  ListPtr list(createList(1024));
  // Of the seven entries three count: the two text files and the link, which is judged by the file
  // it leads to. dir.txt and fifo.txt are of the wrong type, c.log has another suffix, and "txt"
  // lacks the dot.
  EXPECT_EQ(getFiles(list.get(), at("up").c_str(), ".txt"), 3);
  EXPECT_EQ(sorted(texts(list.get())), (std::set<std::string>{at("up/a.txt"), at("up/b.txt"), at("up/link.txt")}));
  ListPtr none(createList(1024));
  EXPECT_EQ(getFiles(none.get(), at("missing").c_str(), ".txt"), 0);
  EXPECT_EQ(getFiles(none.get(), at("up").c_str(), std::string(2000, 'x').c_str()), 0) << "longer than any path";
  ASSERT_EQ(sh("ln -s nowhere up/dangling"), 0);
  // The dangling link does not end in ".txt" and still fails the call, so each entry is examined
  // before its suffix is compared.
  EXPECT_EQ(getFiles(none.get(), at("up").c_str(), ".txt"), -1) << "an entry that cannot be examined";
}

}  // namespace
