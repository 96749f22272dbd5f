// The agent's directories: recursive creation and the checks on an existing temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "agent_startup.h"
#include "zel_tempdir.h"
#include "qel_config.h"
#include "qel_dirs.h"

namespace fs = std::filesystem;

TEST(AgentStartup, MakeRecursiveDirResults) {
  zeltest::TempDir dir;
  zeltest::writeFile(dir.file("file"), "x");
  fs::create_directory(dir.file("there"));
  struct Case { std::string path; int want; bool exists; };
  const Case kCases[] = {
      {dir.file("there"), 4, true},
      {dir.file("a/b/c"), 3, true},
      {dir.file("t/u/"), 3, true},
      {dir.file("v//"), 3, true},
      {dir.file("file/sub"), 2, false},
  };
  for (const Case &c : kCases) {
    char path[1024];
    std::strcpy(path, c.path.c_str());
    EXPECT_EQ(makeRecursiveDir(path, 0700), c.want) << c.path;
    EXPECT_EQ(fs::is_directory(c.path), c.exists) << c.path;
  }
  struct stat st{};
  ASSERT_EQ(stat(dir.file("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

class AgentBuildDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qel_conf_init("/nonexistent-default"), 1);
    std::strcpy(baseDir, dir_.file("base").c_str());
    std::strcpy(baseDataDir, dir_.file("data").c_str());
  }
  void TearDown() override {
    deleteConfigurationVariables();
    baseDir[0] = baseDataDir[0] = '\0';
  }
  // Loads a configuration whose only relevant key is the temporary directory.
  void useTempDir(const std::string &path) {
    zeltest::writeFile(dir_.file("zelagent.ini"), "agent_temp_dir=" + path + "\n");
    loadConfFile(dir_.file("zelagent.ini").c_str(), 0, 3);
  }
  zeltest::TempDir dir_;
};

TEST_F(AgentBuildDirs, DirectoriesAreMadeUnderTheDataAndBaseDirectories) {
  useTempDir(dir_.file("tmp/"));
  ASSERT_EQ(buildDirs(), 0);
  for (const char *d : {"data/cache", "data/scanner", "data/upload", "base/vallox", "tmp"})
    EXPECT_TRUE(fs::is_directory(dir_.file(d))) << d;
  EXPECT_EQ(std::string(keyDir), dir_.file("data/keydb/"));
  EXPECT_EQ(std::string(scannerDefaultDir), dir_.file("data/scanner_default"));
  EXPECT_FALSE(fs::exists(scannerDefaultDir));
  // Everything there already: still 0.
  EXPECT_EQ(buildDirs(), 0);
}

TEST_F(AgentBuildDirs, AnExistingTemporaryDirectoryMustBeTrusted) {
  struct Case { const char *name; std::function<void(const std::string &)> make; int want; };
  const Case kCases[] = {
      {"private", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0700); }, 0},
      {"group-writable", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0770); }, 1},
      {"world-writable, sticky", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 01777); }, 0},
      {"world-writable", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0777); }, 1},
      {"a link to a directory",
       [&](const std::string &p) {
         fs::create_directory(dir_.file("elsewhere"));
         fs::create_directory_symlink(dir_.file("elsewhere"), p);
       },
       1},
      {"a file", [](const std::string &p) { zeltest::writeFile(p, ""); }, 1},
      {"another user's",
       [](const std::string &p) {
         fs::create_directory(p);
         chmod(p.c_str(), 0700);
         if (chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to hand a directory over";
       },
       1},
  };
  int n = 0;
  for (const Case &c : kCases) {
    const std::string path = dir_.file("t" + std::to_string(n++));
    c.make(path);
    useTempDir(path + "/");
    EXPECT_EQ(buildDirs(), c.want) << c.name;
    deleteConfigurationVariables();
  }
}
