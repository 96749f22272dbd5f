// The front end's options as a user runs them, in private namespaces over a temporary agent
// tree whose agent_base_dir ends in "/" as the configuration tool writes it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "zel_namespaces.h"
#include "zelagent_tree.h"

using agent_test::AgentTree;
using agent_test::putFile;

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The tree with the built program in its base directory, named by a final "/".
void installProgram(AgentTree &tree) {
  std::filesystem::copy_file(ZELAGENT_PROGRAM, tree.path("base/zelagent"),
                             std::filesystem::copy_options::overwrite_existing);
  tree.set("agent_base_dir", tree.path("base/"));
}

std::string cliTrace(const AgentTree &tree) {
  return zeltest::readFile(tree.path("common/KAR/logs/agent/trace/trace_CLI.log"));
}

}  // namespace

TEST(ZelagentOptions, LocalOptionsWithAndWithoutADaemon) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    installProgram(tree);

    agent_test::RunResult got = AgentTree::run({"-v"});
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, has(got.output, "zelagent version 7.5.0.111 - Build 20130719-1025"));

    // -capture: the listed files that exist, in a directory named by the UTC date.
    got = AgentTree::run({"-capture"});
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, has(got.output, "KARAG031I"));
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(day, sizeof day, "%Y.%m.%d", &utc);
    bool captured = false;
    for (const auto &e : std::filesystem::recursive_directory_iterator(tree.path("common")))
      if (e.path().filename() == day) captured = std::filesystem::exists(e.path() / "zelagent.ini");
    NS_EXPECT(r, captured);

    got = AgentTree::run({"-s"});
    NS_EQ(r, got.status, 6);
    NS_EXPECT(r, has(got.output, "KARAG012W"));

    // No daemon: the upload copy runs in the front end.
    got = AgentTree::run({"-prepare_upload"});
    NS_EXPECT(r, has(cliTrace(tree), "The daemon is not running. Calling qelAgentPrepareUpload locally."));

    // -cmds asks for the daemon's queue, finds none, and leaves the caches as they are.
    putFile(tree.path("data/cache/cmds.properties"), "kept\n");
    got = AgentTree::run({"-cmds"});
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, has(got.output, "KARAG012W"));
    NS_EQ(r, zeltest::readFile(tree.path("data/cache/cmds.properties")), std::string("kept\n"));
    NS_EXPECT(r, !std::filesystem::exists(tree.path("data/cache/agent.properties")));

    // With the daemon up: -s is queued there (once the scanner has reset its cache),
    // -prepare_upload runs there.
    putFile(tree.path("bex/bin/bxscanfs"), "#!/bin/sh\nexit 0\n", 0755);
    putFile("/etc/bex/bex.ini", "BEX_HomeDirectory = " + tree.path("bex") + "\nBEX_Version = 9.1\n");
    NS_EQ(r, AgentTree::run({"-g"}).status, 0);
    got = AgentTree::run({"-s"});
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, has(got.output, "KARAG021I"));
    AgentTree::run({"-prepare_upload"});
    NS_EXPECT(r, has(tree.traceLog(), "Executing qelAgentPrepareUpload on daemon."));
    NS_EQ(r, AgentTree::run({"-e"}).status, 5);
    NS_EXPECT(r, agent_test::waitFor(5, [&] { return tree.daemonPid() == 0; }));

    // -clone with no daemon still marks the clean-up: the caches go and the id is reset.
    tree.set("agentid", "1234");
    putFile(tree.path("data/upload/x.zip"), "x");
    got = AgentTree::run({"-clone"});
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, has(got.output, "KARAG007W"));
    NS_EXPECT(r, !std::filesystem::exists(tree.path("data/cache")));
    NS_EXPECT(r, !std::filesystem::exists(tree.path("data/upload")));
    NS_EXPECT(r, has(zeltest::readFile("/etc/zelagent.ini"), "%AGENT_ID"));
    if (got.status != 0) r.expect(false, got.output, __LINE__);
  });
}

TEST(ZelagentOptions, ResetCacheThatCannotStopTheAgentChangesNothing) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    installProgram(tree);
    putFile(tree.path("base/zelagent"), "#!/bin/sh\nexit 1\n", 0755);
    putFile(tree.path("data/cache/cmds.properties"), "kept\n");
    putFile(tree.path("data/upload/x.zip"), "x");
    const agent_test::RunResult got = AgentTree::run({"-resetcache"});
    NS_EQ(r, got.status, 1);
    NS_EXPECT(r, has(got.output, "KARAG011E"));
    NS_EQ(r, zeltest::readFile(tree.path("data/cache/cmds.properties")), std::string("kept\n"));
    NS_EXPECT(r, std::filesystem::exists(tree.path("data/upload/x.zip")));
  });
}

// The base directory as the configuration tool writes it, and as an administrator may: without
// its final "/".
TEST(ZelagentOptions, ResetCacheStopsClearsAndRestarts) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    installProgram(tree);
    for (const char *base : {"base/", "base"}) {
      tree.set("agent_base_dir", tree.path(base));
      const std::string program = tree.path("base/zelagent");
      NS_EQ(r, AgentTree::run({"-g"}, {}, program).status, 0);
      const pid_t before = tree.daemonPid();
      NS_EXPECT(r, before > 0);
      putFile(tree.path("data/upload/x.zip"), "x");
      putFile(tree.path("data/cache/stale.properties"), "x");
      const agent_test::RunResult got = AgentTree::run({"-resetcache"}, {}, program);
      NS_EQ(r, got.status, 0);
      NS_EXPECT(r, has(got.output, "KARAG001I"));  // the restart's own message
      NS_EXPECT(r, agent_test::processGone(before));
      const pid_t after = tree.daemonPid();
      NS_EXPECT(r, after > 0 && after != before);
      NS_EXPECT(r, !std::filesystem::exists(tree.path("data/upload/x.zip")));
      NS_EXPECT(r, !std::filesystem::exists(tree.path("data/cache/stale.properties")));
      if (got.status != 0) r.expect(false, std::string(base) + ": " + got.output, __LINE__);
      tree.stopDaemon();
    }
  });
}
