// File operations: permission bits, copies (also onto existing targets and onto themselves),
// removal and renaming, copies into a directory, and text replacement through a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qel_fileutil.h"
#include "qel_fileutil_testdir.h"

namespace {

using FileUtil = qel_test::TempDir;

// A missing path is not an error as long as its parent directory exists: it is created empty and
// gets the bits. With the parent missing as well, nothing can be created and the result is -1.
TEST_F(FileUtil, ChmodSetsBitsOnFilesDirectoriesAndFifosAndCreatesMissingFiles) {
  put("file", "x");
  ASSERT_EQ(sh("mkdir -p sub && mkfifo pipe"), 0);
  EXPECT_EQ(qel_chmod(at("file").c_str(), 0640), 0);
  EXPECT_EQ(mode("file"), 0640);
  EXPECT_EQ(qel_chmod(at("sub").c_str(), 0750), 0);
  EXPECT_EQ(mode("sub"), 0750);
  EXPECT_EQ(qel_chmod(at("pipe").c_str(), 0604), 0) << "a FIFO without a writer must not block";
  EXPECT_EQ(mode("pipe"), 0604);
  EXPECT_EQ(qel_chmod(at("missing").c_str(), 0755), 0);
  EXPECT_EQ(mode("missing"), 0755);
  EXPECT_EQ(get("missing"), "");
  EXPECT_EQ(qel_chmod(at("no/such/dir").c_str(), 0755), -1);
}

TEST_F(FileUtil, CopyOverwritesALongerTargetWithTheSourceBytesAndBits) {
  // With "end" added the source is 5003 bytes, so the last block is a short one, and losing or
  // padding it would show in the comparison.
  const std::string content(5000, 'a');  // more than two blocks
  put("src", content + "end");
  chmod(at("src").c_str(), 0751);
  // The old target is longer than the source: without truncation, 9000 - 5003 = 3997 bytes of 'z'
  // would stay behind the copied text.
  put("dst", std::string(9000, 'z'));
  chmod(at("dst").c_str(), 0600);
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("dst").c_str(), 1), 0);
  EXPECT_EQ(get("dst"), content + "end");
  // The bits come from the source, so the target's own 0600 must not survive. The second copy
  // checks the same for a target that did not exist.
  EXPECT_EQ(mode("dst"), 0751);
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("new").c_str(), 1), 0);
  EXPECT_EQ(get("new"), content + "end");
  EXPECT_EQ(mode("new"), 0751);
}

// The codes are 1 for a source that cannot be opened, 2 for a target that cannot be opened, 3 for
// a refusal with the last argument 0, and 4 for a failed read. The order of the checks counts too,
// since one pair of paths gives 2 or 3 depending on that argument.
TEST_F(FileUtil, CopyResultCodes) {
  put("src", "source");
  put("dst", "target stays");
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("dst").c_str(), 0), 3);
  EXPECT_EQ(get("dst"), "target stays");
  EXPECT_EQ(qel_fcopy(at("missing").c_str(), at("x").c_str(), 1), 1);
  // The source has to be opened before the target; the other order would leave an empty "x"
  // behind.
  EXPECT_FALSE(exists("x"));
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("no/dir/x").c_str(), 1), 2);
  // The target does not exist here, yet the result is 3 and not 2: without permission to
  // overwrite, a target that cannot be created is reported like one that is already there.
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("no/dir/x").c_str(), 0), 3);
  ASSERT_EQ(sh("mkdir d"), 0);
  EXPECT_EQ(qel_fcopy(at("d").c_str(), at("fromdir").c_str(), 1), 4) << "a directory reads with an error";
  EXPECT_EQ(qel_fcopy(at("src").c_str(), at("d").c_str(), 1), 2);
}

TEST_F(FileUtil, CopyOntoItselfChangesNothing) {
  put("self", "keep me");
  chmod(at("self").c_str(), 0640);
  // Three names lead to the same file, two of them with a different path text. Comparing paths
  // would miss the links, and truncating the target first would wipe the source before it is read.
  ASSERT_EQ(sh("ln self hardlink && ln -s self symlink"), 0);
  for (const char *other : {"self", "hardlink", "symlink"}) {
    EXPECT_EQ(qel_fcopy(at("self").c_str(), at(other).c_str(), 1), 0) << other;
    EXPECT_EQ(get("self"), "keep me") << other;
    EXPECT_EQ(mode("self"), 0640) << other;
  }
  EXPECT_EQ(qel_fcopy(at("self").c_str(), at("self").c_str(), 0), 3);
  EXPECT_EQ(get("self"), "keep me");
}

TEST_F(FileUtil, RemoveAndRename) {
  EXPECT_EQ(qel_fremove(at("missing").c_str()), 0);
  EXPECT_FALSE(exists("missing")) << "the empty file made on the way is removed too";
  put("file", "x");
  // A read-only file can still be removed, because unlinking needs write permission on the
  // directory and not on the file.
  chmod(at("file").c_str(), 0400);
  EXPECT_EQ(qel_fremove(at("file").c_str()), 0);
  EXPECT_FALSE(exists("file"));
  // Here the parent directory is missing, so the empty file cannot be made either and the call
  // fails, unlike the missing file above.
  EXPECT_EQ(qel_fremove(at("no/dir/file").c_str()), -3);

  // Removing a link leaves the mode of what it points to alone.
  put("target", "t");
  chmod(at("target").c_str(), 0644);
  ASSERT_EQ(sh("ln -s target link && mkdir emptydir"), 0);
  EXPECT_EQ(qel_fremove(at("link").c_str()), 0);
  EXPECT_FALSE(exists("link"));
  EXPECT_EQ(mode("target"), 0644);
  EXPECT_EQ(qel_fremove(at("emptydir").c_str()), 0);
  EXPECT_FALSE(exists("emptydir"));

  put("old", "new content");
  put("new", "replaced");
  EXPECT_EQ(qel_frename(at("old").c_str(), at("new").c_str()), 0);
  EXPECT_EQ(get("new"), "new content");
  EXPECT_FALSE(exists("old"));
  // The first rename used up "old". Repeating it must fail without touching the "new" that the
  // first one put in place.
  EXPECT_EQ(qel_frename(at("old").c_str(), at("new").c_str()), -3);
  EXPECT_EQ(get("new"), "new content");
}

TEST_F(FileUtil, MoveFileCopiesByTheLastSeparatorOnly) {
  ASSERT_EQ(sh("mkdir src dst"), 0);
  put("src/a.txt", "A");
  put("src/b.txt", "B");
  // moveFile takes the destination directory, a name, and the source directory. Of the name just
  // the part after the last separator counts: "dir\sub\b.txt" copies src/b.txt to dst/b.txt, and
  // the directories in the name need not exist.
  const std::string src = at("src"), dst = at("dst");
  struct MoveCase {
    std::string dest, name;
    int rc;
    const char *copied;  // file expected in dst afterwards, or null
  };
  const MoveCase kCases[] = {
      {src, "x/a.txt", 0, nullptr},            // same directory: nothing to do
      {src + "/", "x/a.txt", 0, nullptr},      // also with a trailing slash
      {dst, "a.txt", -3, nullptr},             // no separator
      {dst, "dir\\sub\\b.txt", 0, "b.txt"},    // only backslashes
      {dst + "/", "/a.txt", 0, "a.txt"},
      {dst, "x/missing.txt", 1, nullptr},      // the copy's own code
      {dst + std::string(300, 'd'), "/a.txt", -3, nullptr},  // refused, never cut
  };
  for (const auto &c : kCases) {
    // Each case starts with an empty dst, since the check at the end of the loop looks at the
    // whole directory.
    ASSERT_EQ(sh("rm -f dst/*"), 0);
    EXPECT_EQ(moveFile(c.dest.c_str(), c.name.c_str(), src.c_str()), c.rc) << c.name;
    if (c.copied != nullptr) {
      EXPECT_EQ(get(std::string("dst/") + c.copied), get(std::string("src/") + c.copied)) << c.name;
    }
    // Both sides are truth values: dst must be empty exactly when no copy is expected. This also
    // catches a file written under an unexpected name.
    EXPECT_EQ(sh("[ -z \"$(ls dst)\" ]") == 0, c.copied == nullptr) << c.name;
  }
  EXPECT_TRUE(exists("src/a.txt")) << "the source stays";
}

TEST_F(FileUtil, ReplaceChangesTheFirstOccurrencePerBlock) {
  // Block 1: two occurrences, only the first replaced; the third straddles the block boundary and
  // is not found; block 2 holds one more.
  std::string text = "key=OLD x OLD ";
  // The text so far has 14 characters, so 2032 dots put the next "OLD" at offset 2046. Its "OL"
  // ends the first block of 2048 bytes and its "D" starts the second.
  text += std::string(2046 - text.size(), '.') + "OLD" + std::string(10, '-') + "OLD";
  put("agent.ini", text);
  chmod(at("agent.ini").c_str(), 0644);
  EXPECT_EQ(stringReplaceInFile(at("agent.ini").c_str(), "OLD", "a longer value"), 0);
  std::string want = "key=a longer value x OLD ";
  // Blocks are counted on the input. The first replacement adds 11 bytes to the output, but that
  // does not shift the block boundary, so the dots are still 2046 - 14.
  want += std::string(2046 - 14, '.') + "OLD" + std::string(10, '-') + "a longer value";
  EXPECT_EQ(get("agent.ini"), want);
  // The result does not keep the 0644 of the original file.
  EXPECT_EQ(mode("agent.ini"), 0600);
  EXPECT_FALSE(exists("agent.new"));
  EXPECT_EQ(sh("[ $(ls | wc -l) -eq 1 ]"), 0) << "no temporary file left";
}

// The temporary name is normally the file's name with the ending "new", which here would be the
// file itself. The name "ab" covers a short one with no ending at all.
TEST_F(FileUtil, ReplaceInAFileWhoseNameEndsInNew) {
  put("data.new", "one two");
  EXPECT_EQ(stringReplaceInFile(at("data.new").c_str(), "two", "three"), 0);
  EXPECT_EQ(get("data.new"), "one three");
  put("ab", "xy");
  EXPECT_EQ(stringReplaceInFile(at("ab").c_str(), "y", "z"), 0);
  EXPECT_EQ(get("ab"), "xz");
  EXPECT_EQ(sh("[ $(ls | wc -l) -eq 2 ]"), 0);
}

TEST_F(FileUtil, ReplaceFailuresLeaveTheFile) {
  EXPECT_EQ(stringReplaceInFile(at("missing.ini").c_str(), "a", "b"), 1);
  ASSERT_EQ(sh("mkdir dir.ini"), 0);
  // As with the copy, a directory can be opened but not read, hence 4. The temporary file must not
  // stay behind after the failure.
  EXPECT_EQ(stringReplaceInFile(at("dir.ini").c_str(), "a", "b"), 4);
  EXPECT_FALSE(exists("dir.new"));
  put("conf.ini", "a=1");
  // A directory takes the temporary name of conf.ini, so the replacement stops with 3 before the
  // original is touched.
  ASSERT_EQ(sh("mkdir conf.new"), 0);
  EXPECT_EQ(stringReplaceInFile(at("conf.ini").c_str(), "1", "2"), 3);
  EXPECT_EQ(get("conf.ini"), "a=1");
}

}  // namespace
