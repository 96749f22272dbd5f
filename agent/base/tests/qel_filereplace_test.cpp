// Replacing files: what a rewrite killed before its rename leaves, and the removal of exactly
// those leftovers at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qel_filereplace.h"
#include "zel_tempdir.h"

namespace fs = std::filesystem;

namespace {

// Rewrites path in a child that is killed in the middle of writing, as SIGKILL leaves a rewrite.
void killedRewrite(const std::string &path, bool linked) {
  const pid_t pid = fork();
  if (pid == 0) {
    auto write = [](FILE *f) {
      std::fputs("half", f);
      std::fflush(f);
      raise(SIGKILL);
      return true;
    };
    linked ? qelReplaceLinkedFile(path.c_str(), write) : qelReplaceFile(path.c_str(), write);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
}

std::vector<std::string> names(const std::string &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(QelFileReplace, LeftoversOfKilledRewritesAreRemovedAndNothingElse) {
  zeltest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string target = dir.file("cmds.properties");
  ASSERT_TRUE(zeltest::writeFile(target, "whole\n"));
  for (int i = 0; i < 3; ++i) killedRewrite(target, false);
  ASSERT_EQ(names(dir.path()).size(), 4u);  // the three rewrites' temporary files beside the target
  EXPECT_EQ(zeltest::readFile(target), "whole\n");
  // Names that only look like a leftover of this file, and a leftover name that is no file.
  const char *const kKept[] = {"cmds.properties.tmp12345",   "cmds.properties.tmp1234567", "cmds.properties.tmp12345-",
                               "cmds.properties.tmpABC.EF",  "cmds.properties.XAbc123",    "agent.properties.tmpAbc123",
                               "xcmds.properties.tmpAbc123"};
  for (const char *name : kKept) zeltest::writeFile(dir.file(name), "keep");
  fs::create_directory(dir.file("cmds.properties.tmpDir123"));
  fs::create_symlink(target, dir.file("cmds.properties.tmpLnk123"));
  EXPECT_EQ(qelRemoveReplaceLeftovers(target.c_str()), 3);
  std::vector<std::string> want(std::begin(kKept), std::end(kKept));
  want.push_back("cmds.properties");
  want.push_back("cmds.properties.tmpDir123");
  want.push_back("cmds.properties.tmpLnk123");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(dir.path()), want);
  EXPECT_EQ(zeltest::readFile(target), "whole\n");
  EXPECT_EQ(qelRemoveReplaceLeftovers(target.c_str()), 0);
  EXPECT_EQ(qelRemoveReplaceLeftovers(dir.file("none/cmds.properties").c_str()), -1);
}

// A file kept elsewhere and linked to is rewritten beside the file the link ends in: that is
// where its leftovers are looked for, through the link.
TEST(QelFileReplace, LeftoversOfALinkedFileAreRemovedWhereItLies) {
  zeltest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string kept = dir.mkdir("kept"), etc = dir.mkdir("etc");
  ASSERT_TRUE(zeltest::writeFile(kept + "/zelagent.ini", "a=1\n"));
  fs::create_symlink(kept + "/zelagent.ini", etc + "/zelagent.ini");
  killedRewrite(etc + "/zelagent.ini", true);
  ASSERT_EQ(names(kept).size(), 2u);
  zeltest::writeFile(etc + "/zelagent.ini.tmpAbc123", "a stray name beside the link");
  EXPECT_EQ(qelRemoveLinkedReplaceLeftovers((etc + "/zelagent.ini").c_str()), 1);
  EXPECT_EQ(names(kept), std::vector<std::string>{"zelagent.ini"});
  EXPECT_EQ(names(etc), (std::vector<std::string>{"zelagent.ini", "zelagent.ini.tmpAbc123"}));
}
