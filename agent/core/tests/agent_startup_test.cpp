// The agent's directories: recursive creation and the checks on an existing temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "agent_startup.h"
#include "zel_tempdir.h"
#include "qel_config.h"
#include "qel_dirs.h"

namespace fs = std::filesystem;

TEST(AgentStartup, MakeRecursiveDirResults) {
  zeltest::TempDir dir;
  zeltest::writeFile(dir.file("file"), "x");
  fs::create_directory(dir.file("there"));
  // The field exists tells whether the path must be a directory afterwards. The results are 4 for
  // one that was there, 3 for one just made and 2 for a failure, here because a parent is a plain
  // file.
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
    // The call gets a copy in a writable buffer, which leaves c.path unchanged for the check that
    // follows.
    std::strcpy(path, c.path.c_str());
    EXPECT_EQ(makeRecursiveDir(path, 0700), c.want) << c.path;
    EXPECT_EQ(fs::is_directory(c.path), c.exists) << c.path;
  }
  struct stat st{};
  ASSERT_EQ(stat(dir.file("a/b").c_str(), &st), 0);
  // "a/b" was made only on the way to "a/b/c", so this shows that the mode holds for the parents
  // too: 0700 has no bits in common with 077.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// Points the base and data directories at names below a temporary directory. Neither exists at the
// start, so what is found there later was made by buildDirs or by the test itself.
class AgentBuildDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default directory does not exist, so the settings come from the file that useTempDir
    // writes.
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
    // The same file is overwritten on each call, and the path goes in as given, with any slash at
    // its end.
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
  // The key directory keeps a slash at its end while the scanner default directory has none, so
  // code that appends a file name must treat them differently.
  EXPECT_EQ(std::string(keyDir), dir_.file("data/keydb/"));
  EXPECT_EQ(std::string(scannerDefaultDir), dir_.file("data/scanner_default"));
  // Its path is set, but the directory itself is not made.
  EXPECT_FALSE(fs::exists(scannerDefaultDir));
  // Everything there already: still 0.
  EXPECT_EQ(buildDirs(), 0);
}

TEST_F(AgentBuildDirs, AnExistingTemporaryDirectoryMustBeTrusted) {
  struct Case {
    const char *name;
    // Receives the path for its row and puts there what buildDirs will find.
    std::function<void(const std::string &)> make;
    int want;
    const char *below = "";  // the temporary directory below the one made
  };
  // The modes are set with chmod because the mode given at creation is cut by the umask. Write
  // permission for group or others is refused unless the sticky bit is set, since then entries can
  // be removed or renamed only by their owner, the directory's owner or root. The same rule holds
  // for the directory above: a private "inner" is refused below 0777 and accepted below 01777.
  const Case kCases[] = {
      {"private", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0700); }, 0},
      {"group-writable", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0770); }, 1},
      {"world-writable, sticky", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 01777); }, 0},
      {"world-writable", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0777); }, 1},
      {"a link to a directory",
       [&](const std::string &p) {
         // The link is refused for being a link, although it leads to a directory this process has
         // just made.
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
      {"private, in a directory others may write",
       [](const std::string &p) { fs::create_directories(p + "/inner"); chmod(p.c_str(), 0777); }, 1, "/inner"},
      {"made now, in a directory others may write", [](const std::string &p) { fs::create_directory(p); chmod(p.c_str(), 0777); },
       1, "/new"},
      {"private, in a sticky directory",
       [](const std::string &p) { fs::create_directories(p + "/inner"); chmod(p.c_str(), 01777); }, 0, "/inner"},
  };
  int n = 0;
  for (const Case &c : kCases) {
    // Each row gets a name of its own, t0, t1 and so on, so nothing an earlier row made can affect
    // it.
    const std::string path = dir_.file("t" + std::to_string(n++));
    c.make(path);
    useTempDir(path + c.below + "/");
    testing::internal::CaptureStderr();
    EXPECT_EQ(buildDirs(), c.want) << c.name;
    // A refusal names the directory on standard error, in one line.
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.want == 1) {
      EXPECT_NE(said.find(path), std::string::npos) << c.name << ": " << said;
      // The first line break must be the last character, which allows exactly one line.
      EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": " << said;
    } else {
      EXPECT_EQ(said, "") << c.name;
    }
    // Drops the loaded settings before the next row loads its own temporary directory.
    deleteConfigurationVariables();
  }
}

// The data directory holds the lock file and the command socket, the cache below it the caches:
// both are refused when others could change them, with the directory and the rule on stderr.
TEST_F(AgentBuildDirs, TheDataDirectoryAndItsCacheMustBeTrusted) {
  // The field said is the start of the expected message, and an empty one stands for no output at
  // all.
  struct Case { const char *name; std::function<void()> make; int want; std::string said; };
  const std::string data = dir_.file("data"), cache = dir_.file("data/cache");
  // The writable cases name two directories: the cache as the one refused, then the one whose mode
  // is the cause, which may be the data directory above it. The message number tells the reasons
  // apart: 115 for a link, 116 for another owner and 117 for write permission.
  const Case kCases[] = {
      {"data and cache private", [&] { fs::create_directories(cache); }, 0, ""},
      {"data open to others", [&] { fs::create_directories(cache); chmod(data.c_str(), 0777); }, 1,
       "KARAG117E The directory " + cache + " cannot be used by the agent: " + data + " may be written"},
      {"cache open to others", [&] { fs::create_directories(cache); chmod(cache.c_str(), 0777); }, 1,
       "KARAG117E The directory " + cache + " cannot be used by the agent: " + cache + " may be written"},
      {"data sticky", [&] { fs::create_directories(cache); chmod(data.c_str(), 01777); }, 0, ""},
      {"made now in a data directory others may write",
       [&] { fs::create_directories(data); chmod(data.c_str(), 0777); }, 1, "KARAG117E"},
      {"cache a link", [&] { fs::create_directories(dir_.file("elsewhere")); fs::create_directories(data);
                             fs::create_directory_symlink(dir_.file("elsewhere"), cache); }, 1, "KARAG115E"},
      {"data of another user",
       [&] {
         fs::create_directories(cache);
         if (chown(data.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to hand a directory over";
       },
       1, "KARAG116E"},
  };
  // One acceptable temporary directory serves all rows, so a refusal can only come from the data
  // directory or its cache.
  useTempDir(dir_.file("tmp"));
  for (const Case &c : kCases) {
    // Removing the whole tree also removes the modes and owners set by the row before. For the
    // link only the link goes, not the directory it leads to.
    fs::remove_all(data);
    c.make();
    testing::internal::CaptureStderr();
    EXPECT_EQ(buildDirs(), c.want) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. An empty prefix matches anything, hence the separate check for silence below.
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.name << ": " << said;
    if (c.want == 0) EXPECT_EQ(said, "") << c.name;
  }
}
