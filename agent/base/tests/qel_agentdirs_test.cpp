// Agent directories: ".." resolution as a table, path tests, and the zelagent.ini reader against
// files in a temporary directory mounted over /etc in a private mount namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel_agentdirs.h"
#include "zel_namespaces.h"
#include "zel_tempdir.h"

namespace {

// Drives resolvePath from a table and the ini reader from files it writes itself. resolvePath
// edits its buffer in place, so each case is copied into a local array, and the text left there is
// checked along with the return code. The reader's checks run in a child process with an empty
// directory bound over /etc, and failures there go through an NsReport so that the parent can turn
// them into a test failure.
struct ResolveCase {
  const char *in;
  int rc;
  const char *want;
};

// A component goes together with the ".." after it: "/a/b/c/../../d" becomes "/a/b/../d", then
// "/a/d". A trailing ".." keeps the slash before it, so "/opt/agent/.." gives "/opt/", and in
// "/opt//../x" the component removed is the empty one.
TEST(QelAgentDirs, ResolvePath) {
  const ResolveCase kCases[] = {
      {"/opt/agent/bin/../data", 0, "/opt/agent/data"},
      {"/opt/agent/..", 0, "/opt/"},
      {"/opt//../x", 0, "/opt/x"},
      {"/opt/x/bin/..", 0, "/opt/x/"},
      {"/a/b/c/../../d", 0, "/a/d"},
      {"/a/../b/../c", 0, "/c"},
      {"/opt/agent", 0, "/opt/agent"},
      {"/", 0, "/"},
      {"", 0, ""},
      // Only a whole ".." component is resolved.
      {"/opt/..x/y", 0, "/opt/..x/y"},
      {"/opt/a/../..x", 0, "/opt/..x"},
      {"/opt/x../y", 0, "/opt/x../y"},
      // Refused and left unchanged.
      {"/..", 1, "/.."},
      {"/../x", 1, "/../x"},
      {"a/../b", 1, "a/../b"},
      {"./x", 1, "./x"},
      {"../x", 1, "../x"},
      // A later pass that fails keeps what the earlier passes resolved.
      {"/a/../../x", 1, "/../x"},
  };
  for (const auto &c : kCases) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(resolvePath(buf), c.rc) << c.in;
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  EXPECT_EQ(resolvePath(nullptr), 1);
}

TEST(QelAgentDirs, ResolvePathLongerThanTheOldWorkArea) {
  std::string dir = "/" + std::string(200, 'a') + "/" + std::string(100, 'b');
  std::string path = dir + "/c/../d";
  EXPECT_EQ(resolvePath(path.data()), 0);
  // Compared through c_str() because the string's own length does not follow the shortening done
  // through data().
  EXPECT_STREQ(path.c_str(), (dir + "/d").c_str());
}

TEST(QelAgentDirs, PathHelpers) {
  zeltest::TempDir dir;
  EXPECT_EQ(checkPath(dir.path().c_str()), 1);
  EXPECT_EQ(checkPath(dir.file("missing").c_str()), 0);
  EXPECT_EQ(checkPath(nullptr), 0);

  char win[] = "C:\\Program Files\\zel\\bin";
  correctWinPath(win);
  EXPECT_STREQ(win, "C:/Program Files/zel/bin");
  char empty[] = "";
  correctWinPath(empty);
  correctWinPath(nullptr);

  char cfg[16];
  // With no zero byte in the array beforehand, the terminator after "/etc/" has to come from
  // retrieveCfgDir.
  std::memset(cfg, 'x', sizeof cfg);
  EXPECT_EQ(retrieveCfgDir(cfg), 1);
  EXPECT_STREQ(cfg, "/etc/");
}

TEST(QelAgentDirs, ValuesFromTheConfigurationFile) {
  zeltest::TempDir etc;
  ASSERT_FALSE(etc.path().empty());
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    if (!nsBindOver(etc.path(), "/etc")) {
      r.expect(false, "binding the test directory over /etc failed", __LINE__);
      // Going on without the bind would write zelagent.ini into the real /etc.
      return;
    }
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    // The bound directory is still empty: 2 stands for a missing file, while the cases below give
    // 1 for a missing key, a null argument or a rejected line.
    NS_EQ(r, getAgentInstallDir(buf, sizeof buf), 2);
    NS_EQ(r, std::string(buf), std::string());
    NS_EQ(r, readAgentBaseDir(buf, sizeof buf), 2);

    // Keys must match whole, so the longer and the shorter name ahead of agent_base_dir are passed
    // over, and of the two exact matches the first wins.
    zeltest::writeFile("/etc/zelagent.ini",
              "# agent\nagent_base_data_dir = /var/data\nagent_base = /wrong\nagent_base_dir = /opt/x/bin/..\n"
              "agent_base_dir = /second\nserver = srv.example\n");
    NS_EQ(r, getAgentInstallDir(buf, sizeof buf), 0);
    NS_EQ(r, std::string(buf), std::string("/opt/x/bin/.."));
    NS_EQ(r, readAgentBaseDir(buf, sizeof buf), 0);
    NS_EQ(r, std::string(buf), std::string("/opt/x/"));
    NS_EQ(r, getAgentValueFromIni(buf, sizeof buf, "server"), 0);
    NS_EQ(r, std::string(buf), std::string("srv.example"));
    // Cut to the buffer.
    NS_EQ(r, getAgentValueFromIni(buf, 4, "server"), 0);
    // A size of 4 leaves three characters and the terminator.
    NS_EQ(r, std::string(buf), std::string("srv"));
    NS_EQ(r, getAgentValueFromIni(buf, sizeof buf, "port"), 1);
    NS_EQ(r, std::string(buf), std::string());
    NS_EQ(r, getAgentValueFromIni(nullptr, 10, "server"), 1);
    NS_EQ(r, getAgentValueFromIni(buf, sizeof buf, nullptr), 1);

    // A value that cannot be resolved is returned as read.
    zeltest::writeFile("/etc/zelagent.ini", "agent_base_dir = ./x\n");
    NS_EQ(r, readAgentBaseDir(buf, sizeof buf), 0);
    NS_EQ(r, std::string(buf), std::string("./x"));

    // A line the properties reader rejects.
    zeltest::writeFile("/etc/zelagent.ini", "agent_base_dir = /opt/x\nno equals sign here\n");
    NS_EQ(r, getAgentInstallDir(buf, sizeof buf), 1);
  });
}

}  // namespace
