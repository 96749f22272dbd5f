// Self-update as a whole program, in private namespaces at level 0 against the
// scripted server on loopback: the daemon plugs in, downloads parameters that
// turn periodic self-update on, asks for a new agent, downloads the install
// files with their signatures (made with the build's test signing key) and
// starts the installer, which writes a marker with the server's arguments. A
// second run of the same agent gets parameters that turn self-update off and
// then sleeps: no thread wakes more often than once per 10-second slice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "comm_test_env.h"
#include "zel_loopback_peer.h"
#include "zel_namespaces.h"
#include "zelagent_tree.h"

using agent_test::AgentTree;
using agent_test::entries;
using agent_test::requestsFor;
using agent_test::statusLine;
using agent_test::waitFor;

namespace {

namespace fs = std::filesystem;

std::string reply(const std::string &text) { return "{\"steps\": [[\"send\", " + commtest::json(text) + "]]}"; }

// The scripted server: standing answers for the parameter download (service 8)
// and the self-update check (12), the files for GETs, a plain success for
// everything else.
struct RoadServer {
  zeltest::TempDir dir{"suroad"};
  zeltest::LoopbackPeer peer;
  std::string record;
  RoadServer(const std::string &params, const std::string &selfUpdate,
             const std::map<std::string, std::string> &files) {
    std::string s = "{\"replies\": [" + reply("HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:m>") +
                    "], \"services\": {\"8\": " + reply(params) + ", \"12\": " + reply(selfUpdate) + "}, \"files\": {";
    bool first = true;
    for (const auto &[path, bytes] : files) {
      s += std::string(first ? "" : ", ") + commtest::json(path) + ": \"" + commtest::hex(bytes) + "\"";
      first = false;
    }
    dir.write("scenario.json", s + "}}");
    record = dir.mkdir("rec");
    peer.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                dir.file("scenario.json"), "--record-dir", record});
  }
};

}  // namespace

TEST(ZelagentSelfUpdateRoad, ParametersTurnSelfUpdateOnThenOff) {
  if (!fs::exists(ZEL_SIGNING_DIR "/test_signing.key"))
    GTEST_SKIP() << "no test signing pair in " ZEL_SIGNING_DIR " (the build was given its own signing key)";
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    tree.installHardwareScanner("<hardware>first scan</hardware>\n");

    // The installer the server offers: it records its arguments where the test
    // looks.
    zeltest::TempDir work("susign");
    commtest::OpensslSignature::key = ZEL_SIGNING_DIR "/test_signing.key";
    commtest::OpensslSignature::work = work.path();
    const auto sign = [](const std::string &content) { return commtest::OpensslSignature::sign(content); };
    const std::string marker = tree.path("marker");
    const std::string installer =
        "#!/bin/sh\necho \"$@\" > " + marker + ".part && mv " + marker + ".part " + marker + "\n";
    const std::string bundle = "agent bundle bytes\n";
    const std::map<std::string, std::string> files = {{"/agents/agent.tar", bundle},
                                                      {"/agents/agent.tar.sign2", sign(bundle)},
                                                      {"/agents/installagent", installer},
                                                      {"/agents/installagent.sign2", sign(installer)}};
    NS_EXPECT(r, !files.at("/agents/installagent.sign2").empty());
    const std::string newAgent =
        "HTTP/1.0 200 OK\r\n\r\n-s 9031 -v "
        "7.6\r\n<files>\r\n/agents/agent.tar\r\n/agents/installagent\r\n</"
        "files>\r\n"
        "update.properties\r\nrelease=7.6\r\n<response:0,0,0:OK>";

    // First run: plug-in 5 s after the start, parameters a minute later, the
    // check at once.
    {
      RoadServer server(agent_test::parameterReply({{"updateEnabled", "yes"}}), newAgent, files);
      NS_EXPECT(r, server.peer.running());
      tree.set("port", std::to_string(server.peer.port()));
      std::string output;
      NS_EXPECT(r, tree.startDaemon(&output) > 0);
      const bool ran = waitFor(150, [&] { return fs::exists(marker); });
      NS_EXPECT(r, ran);
      if (!ran) {
        r.expect(false, "no marker; trace:\n" + tree.traceLog(), __LINE__);
        return;
      }
      NS_EQ(r, zeltest::readFile(marker), std::string("-s 9031 -v 7.6\n"));
      NS_EXPECT(r, requestsFor(server.record, 8) >= 1);
      NS_EXPECT(r, requestsFor(server.record, 12) >= 1);
      NS_EQ(r, zeltest::readFile(tree.path("tmp/agent.tar")), bundle);
      NS_EQ(r, zeltest::readFile(tree.path("tmp/update.properties")), std::string("release=7.6"));
      struct stat st {};
      NS_EXPECT(r, stat(tree.path("tmp/installagent").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
      tree.stopDaemon();
      server.peer.stop();
    }

    // Second run of the same agent: no new agent on offer, and parameters
    // (asked for from the front end) that turn self-update off; then nothing is
    // due.
    fs::remove(marker);
    RoadServer server(agent_test::parameterReply(), "HTTP/1.0 200 OK\r\n\r\n<response:0,-5,0:m>", files);
    NS_EXPECT(r, server.peer.running());
    tree.set("port", std::to_string(server.peer.port()));
    std::string output;
    const pid_t pid = tree.startDaemon(&output);
    if (pid <= 0) {
      r.expect(false, "no daemon: " + output, __LINE__);
      return;
    }
    const agent_test::RunResult asked = AgentTree::run({"-param", tree.path("tmp")});
    NS_EQ(r, asked.status, 0);
    if (asked.status != 0) r.expect(false, asked.output + "\ntrace:\n" + tree.traceLog(), __LINE__);
    NS_EXPECT(r, requestsFor(server.record, 8) >= 1);
    NS_EXPECT(r, tree.traceLog().find("Agent SelfUpdate disabled") != std::string::npos);

    // Whatever was due at the start has run within 15 s; then a quiet minute.
    sleep(15);
    const size_t requestsBefore = entries(server.record).size();
    const agent_test::IdleWindow idle = agent_test::idleMinute(pid, [&] { return tree.traceLog(); });
    NS_EXPECT(r, idle.busy.empty());
    NS_EXPECT(r, idle.traced.empty());  // no command ran
    if (!idle.busy.empty() || !idle.traced.empty())
      r.expect(false, idle.busy + "traced in the minute:\n" + idle.traced, __LINE__);
    NS_EQ(r, entries(server.record).size(), requestsBefore);
    NS_EXPECT(r, !fs::exists(marker));
    std::printf(
        "idle daemon with self-update off: %s; %zu threads, the "
        "busiest woke %ld times in 60 s\n",
        statusLine(pid, "VmRSS").c_str(), idle.threads, idle.most);
    std::fflush(stdout);
    tree.stopDaemon();
    server.peer.stop();
  });
}
