// The agent's main road as a whole program: started at level 0 in private namespaces, with the
// stand-in scanners, the installed crypto library and the scripted server on loopback, the
// daemon runs the first hardware scan, plugs in, uploads the result and then sleeps: every
// thread wakes at most once per 10-second slice, and its resident memory is printed (the figure
// bench/idle_rss.sh reports). Then the road after an "unknown agent" answer: the agent plugs in
// again at once and keeps the schedule the server's parameters set.
#include <gtest/gtest.h>

#include <cstdio>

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

// A reply whose control line gives ServiceResult 0.
constexpr char kOkReply[] =
    "{\"replies\": [{\"steps\": [[\"send\", \"HTTP/1.0 200 OK\\r\\n\\r\\n<response:0,0,0:m>\"]]}]}";

// The bytes of the file part named name="HW Scan" among the recorded parts, without its headers
// and the line end before the next boundary; empty when no request carried one.
std::string uploadedHardwareScan(const std::string &recordDir, std::string *fileName) {
  for (const std::string &n : entries(recordDir)) {
    if (n.find(".part") == std::string::npos) continue;
    const std::string part = zeltest::readFile(recordDir + "/" + n);
    if (part.find("name=\"HW Scan\"; filename=\"zel_hw_") == std::string::npos) continue;
    const size_t at = part.find("filename=\"") + 10;
    *fileName = part.substr(at, part.find('"', at) - at);
    const size_t body = part.find("\r\n\r\n");
    if (body == std::string::npos || part.size() < body + 6) return "";
    return part.substr(body + 4, part.size() - body - 6);
  }
  return "";
}

std::string reply(const std::string &text) { return "{\"steps\": [[\"send\", " + commtest::json(text) + "]]}"; }

// The "-cmds" summary's period of the command titled name, -1 when it is not listed.
long listedPeriod(const std::string &summary, const std::string &name) {
  std::istringstream in(summary);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == name) {
      inside = true;
    } else if (inside && line.rfind("Period (seconds)", 0) == 0) {
      return std::stol(line.substr(line.find('\t') + 1));
    } else if (inside && line.find('\t') == std::string::npos) {
      return -1;  // the next command's title: this one has no period line
    }
  }
  return -1;
}

}  // namespace

TEST(ZelagentRoad, FirstScanPlugInUploadThenIdle) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    zeltest::TempDir serverDir("roadserver");
    serverDir.write("scenario.json", kOkReply);
    const std::string record = serverDir.mkdir("rec");
    zeltest::LoopbackPeer server;
    NS_EXPECT(r, server.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                               serverDir.file("scenario.json"), "--record-dir", record}));
    tree.set("port", std::to_string(server.port()));

    const std::string bin = tree.installHardwareScanner("<hardware>first scan</hardware>\n");

    const auto startedAt = std::chrono::steady_clock::now();
    std::string output;
    const pid_t pid = tree.startDaemon(&output);
    if (pid <= 0) {
      r.expect(false, "no daemon: " + output, __LINE__);
      return;
    }

    // The plug-in goes 5 s after the start and the upload 5 s after the plug-in.
    std::string sentName, sent;
    NS_EXPECT(r, waitFor(40, [&] {
      sent = uploadedHardwareScan(record, &sentName);
      return !sent.empty() && entries(tree.path("data/upload")).empty();
    }));
    const std::string scanned = zeltest::readFile(tree.path("data/scanner/zel_hw_output.gz"));
    NS_EXPECT(r, !scanned.empty());
    NS_EXPECT(r, sent == scanned);
    NS_EXPECT(r, sentName.rfind("zel_hw_", 0) == 0 && sentName.size() > 10 &&
                     sentName.compare(sentName.size() - 3, 3, ".gz") == 0);
    NS_EXPECT(r, entries(tree.path("data/upload")).empty());
    NS_EXPECT(r, zeltest::readFile(bin + "/stub.log").rfind("bxscanhw [-zip]", 0) == 0);
    // The plug-in before the upload, nothing after it.
    const std::vector<std::string> recorded = entries(record);
    int requests = 0;
    for (const std::string &n : recorded) requests += n.size() > 4 && n.compare(n.size() - 4, 4, ".req") == 0;
    NS_EXPECT(r, requests >= 2);
    if (sent != scanned || requests < 2)
      r.expect(false, "requests " + std::to_string(requests) + "; trace:\n" + tree.traceLog(), __LINE__);

    // Idle: the mandatory commands' first runs fall within 60 s of the start (Download
    // Parameters, whose retry is minutes later); after them no command is due within the
    // minute, and each thread wakes at most once per 10 s slice (6, and one more for a slice
    // boundary the window cuts).
    std::this_thread::sleep_until(startedAt + std::chrono::seconds(75));
    auto countRequests = [&] {
      int n = 0;
      for (const std::string &e : entries(record)) n += e.size() > 4 && e.compare(e.size() - 4, 4, ".req") == 0;
      return n;
    };
    const int requestsBefore = countRequests();  // the parameter download of the first minute included
    const agent_test::IdleWindow idle = agent_test::idleMinute(pid, [&] { return tree.traceLog(); });
    NS_EXPECT(r, idle.busy.empty());
    NS_EXPECT(r, idle.sameThreads);
    NS_EXPECT(r, idle.traced.empty());  // no command ran
    if (!idle.busy.empty() || !idle.traced.empty())
      r.expect(false, idle.busy + "traced in the minute:\n" + idle.traced, __LINE__);
    NS_EQ(r, countRequests(), requestsBefore);
    std::printf("idle daemon after the main road: %s; %zu threads, the busiest woke %ld times in 60 s\n",
                statusLine(pid, "VmRSS").c_str(), idle.threads, idle.most);
    std::fflush(stdout);
    tree.stopDaemon();
    server.stop();
  });
}

// The server forgets the agent once its parameters are applied: the first Upload Data is
// answered "unknown agent". The agent plugs in again within seconds, uploads the scan it kept,
// and its queue still holds the server's periods, without Certificate Polling at level 0.
TEST(ZelagentRoad, UnknownAgentPlugsInAgainAndKeepsTheServersSchedule) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    tree.installHardwareScanner("<hardware>kept scan</hardware>\n");
    const struct {
      const char *parameter, *title;
      long period;
    } kPeriods[] = {{"pingPeriod", "Check Connection Status", 15},
                    {"paramPeriod", "Download Parameters", 30},
                    {"sysConfUpdatePeriod", "Hardware Scan", 60},
                    {"uploadDataPeriod", "Upload Data", 30}};
    std::map<std::string, std::string> periods;
    for (const auto &p : kPeriods) periods[p.parameter] = std::to_string(p.period);
    const std::string ok = reply("HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:OK>");
    zeltest::TempDir serverDir("replugserver");
    serverDir.write("scenario.json", "{\"services\": {\"1\": " + ok + ", \"2\": " + ok + ", \"8\": " +
                                         reply(agent_test::parameterReply(periods)) + ", \"25\": [" +
                                         reply("HTTP/1.0 200 OK\r\n\r\n<response:0,-1,0:unknown agent>") + ", " + ok +
                                         "]}}");
    const std::string record = serverDir.mkdir("rec");
    zeltest::LoopbackPeer server;
    NS_EXPECT(r, server.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                               serverDir.file("scenario.json"), "--record-dir", record}));
    tree.set("port", std::to_string(server.port()));
    std::string output;
    if (tree.startDaemon(&output) <= 0) {
      r.expect(false, "no daemon: " + output, __LINE__);
      return;
    }
    auto fail = [&](const std::string &what, int line) {
      r.expect(false, what + "; requests: " + std::to_string(entries(record).size()) + "; trace:\n" + tree.traceLog(),
               line);
    };

    // The plug-in comes 5 s after the start and the upload 5 s after it; the parameters, asked
    // for from the front end, come between them.
    if (!waitFor(40, [&] { return requestsFor(record, 2) >= 1; })) return fail("no plug-in", __LINE__);
    const agent_test::RunResult asked = AgentTree::run({"-param", tree.path("tmp")});
    NS_EQ(r, asked.status, 0);
    const agent_test::RunResult applied = AgentTree::run({"-cmds"});
    for (const auto &p : kPeriods) NS_EQ(r, listedPeriod(applied.output, p.title), p.period);
    if (requestsFor(record, 25) != 0) return fail("the upload came before the parameters", __LINE__);

    if (!waitFor(20, [&] { return requestsFor(record, 25) >= 1; })) return fail("no upload", __LINE__);
    const auto answered = std::chrono::steady_clock::now();
    if (!waitFor(20, [&] { return requestsFor(record, 2) >= 2; })) return fail("no second plug-in", __LINE__);
    const double replugAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
    NS_EXPECT(r, replugAfter < 8);  // 3 s after the answer, and the pass's look-ahead
    // The plug-in queues the upload 5 s later; it sends the scan the refused upload kept.
    NS_EXPECT(r, waitFor(20, [&] { return requestsFor(record, 25) >= 2 && entries(tree.path("data/upload")).empty(); }));
    NS_EXPECT(r, zeltest::readFile(tree.path("data/cache/cmds.properties")).find("commandQueueCacheStatStatus=2") !=
                     std::string::npos);

    const agent_test::RunResult listed = AgentTree::run({"-cmds"});
    NS_EQ(r, listed.status, 0);
    for (const auto &p : kPeriods) NS_EQ(r, listedPeriod(listed.output, p.title), p.period);
    NS_EXPECT(r, listed.output.find("Certificate Polling") == std::string::npos);
    if (listed.output.find("Certificate Polling") != std::string::npos || replugAfter >= 8)
      r.expect(false, "re-plug " + std::to_string(replugAfter) + " s after the answer; -cmds:\n" + listed.output,
               __LINE__);
    tree.stopDaemon();
    server.stop();
  });
}
