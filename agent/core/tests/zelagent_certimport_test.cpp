// "-impcert" and "-sslreload" of the whole program in a temporary agent tree (private mount and
// PID namespaces): the re-execution through the base directory's zelagent with the toolkit
// stand-in's libraries under base/vallox/lib, with and without a daemon, the password as an
// argument and on standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zelagent_tree.h"

using agent_test::AgentTree;
using agent_test::putFile;

namespace {

const std::string kPki = CERTIMPORT_TEST_PKI_DIR;

bool exists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The text of every file below dir.
std::string allLogs(const std::string &dir) {
  std::string text;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) text += zeltest::readFile(e.path().string());
  return text;
}

// The program with the password written to its standard input, then "-impcert file -".
agent_test::RunResult importWithPasswordOnStdin(const std::string &file, const std::string &password) {
  return AgentTree::run({"-c", "printf '%s\\n' \"$1\" | \"$0\" -impcert \"$2\" -", ZELAGENT_PROGRAM, password, file}, {},
                        "/bin/sh");
}

TEST(ZelagentCertImport, ImportWithAndWithoutADaemon) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    tree.set("organization", "Zel Org");
    tree.set("agentid", "12345");
    std::filesystem::create_symlink(ZELAGENT_PROGRAM, tree.path("base/zelagent"));
    const std::string kdb = tree.path("data/keydb/key.kdb");
    auto ownDatabase = [&] {
      std::filesystem::create_directories(tree.path("data/keydb"));
      chmod(tree.path("data/keydb").c_str(), 0700);
      putFile(kdb, zeltest::readFile(kPki + "/older.p12"), 0600);
    };
    const std::string offered = tree.path("renewed.kdb");
    auto offer = [&] { putFile(offered, zeltest::readFile(kPki + "/newer.p12"), 0600); };
    ownDatabase();
    offer();
    const std::string before = zeltest::readFile(kdb);

    // No daemon: a wrong password from standard input fails the import and changes nothing.
    agent_test::RunResult got = importWithPasswordOnStdin(offered, "Wr0ng-pw");
    NS_EQ(r, got.status, 32);
    NS_EXPECT(r, got.output.find("KARAG035E") != std::string::npos);
    NS_EXPECT(r, zeltest::readFile(kdb) == before);
    NS_EXPECT(r, exists(offered));
    // The right one imports; with no daemon to reload, the import alone counts as done.
    got = importWithPasswordOnStdin(offered, "fendrix");
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, got.output.find("KARAG010I") != std::string::npos);
    NS_EXPECT(r, zeltest::readFile(kdb) != before);
    NS_EXPECT(r, !exists(offered));
    NS_EXPECT(r, !exists(kdb + ".bck"));

    // A level-0 daemon refuses the reload: the certificate is in, the reload message and 59.
    ownDatabase();
    offer();
    NS_EQ(r, AgentTree::run({"-g"}).status, 0);
    got = AgentTree::run({"-impcert", offered, "fendrix"});
    NS_EQ(r, got.status, 59);
    NS_EXPECT(r, got.output.find("KARAG033E") != std::string::npos);
    NS_EXPECT(r, !exists(offered));
    got = AgentTree::run({"-sslreload"});
    NS_EQ(r, got.status, 59);
    NS_EXPECT(r, got.output.find("KARAG061W") != std::string::npos);
    // Every log of the daemon and the front ends, without a password.
    const std::string logs = allLogs(tree.path("common"));
    NS_EXPECT(r, logs.find("innerImportCertificate : exit with rc= 32") != std::string::npos);
    NS_EXPECT(r, logs.find("fendrix") == std::string::npos);
    NS_EXPECT(r, logs.find("Wr0ng-pw") == std::string::npos);
    tree.stopDaemon();
  });
}

}  // namespace
