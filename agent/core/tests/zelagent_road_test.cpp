// The agent's main road as a whole program: started at level 0 in private namespaces, with the
// stand-in scanners, the installed crypto library and the scripted server on loopback, the
// daemon runs the first hardware scan, plugs in, uploads the result and then sleeps: every
// thread wakes at most once per 10-second slice, and its resident memory is printed (the figure
// bench/idle_rss.sh reports).
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "zel_loopback_peer.h"
#include "zel_namespaces.h"
#include "zelagent_tree.h"

using agent_test::AgentTree;
using agent_test::putFile;
using agent_test::waitFor;

namespace {

namespace fs = std::filesystem;

// A reply whose control line gives ServiceResult 0.
constexpr char kOkReply[] =
    "{\"replies\": [{\"steps\": [[\"send\", \"HTTP/1.0 200 OK\\r\\n\\r\\n<response:0,0,0:m>\"]]}]}";

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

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

// Voluntary context switches of each thread of the process.
std::map<std::string, long> switchesByThread(pid_t pid) {
  std::map<std::string, long> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const std::string &tid : entries(tasks)) {
    std::istringstream in(zeltest::readFile(tasks + tid + "/status"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out[tid] = std::stol(line.substr(24));
  }
  return out;
}

std::string statusLine(pid_t pid, const std::string &key) {
  std::istringstream in(zeltest::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return line;
  return "";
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

    const std::string bin = tree.path("bex/bin");
    fs::create_directories(bin);
    fs::copy_file(ZEL_SCANNER_STANDINS "/bxscan_stub.sh", bin + "/bxscan_stub.sh");
    fs::create_symlink("bxscan_stub.sh", bin + "/bxscanhw");
    putFile(bin + "/stub_output.bxscanhw", "<hardware>first scan</hardware>\n");
    putFile("/etc/bex/bex.ini", "BEX_HomeDirectory = " + tree.path("bex") + "\nBEX_Version = 9.1\n");
    fs::create_directory_symlink(ZEL_DATA_DIR "/scanner_default", tree.path("data/scanner_default"));

    const auto startedAt = std::chrono::steady_clock::now();
    const agent_test::RunResult started = AgentTree::run({"-g"});
    NS_EQ(r, started.status, 0);
    const pid_t pid = tree.daemonPid();
    NS_EXPECT(r, pid > 0);
    if (started.status != 0 || pid <= 0) {
      r.expect(false, started.output, __LINE__);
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
    const std::map<std::string, long> before = switchesByThread(pid);
    const std::string traceBefore = tree.traceLog();
    auto countRequests = [&] {
      int n = 0;
      for (const std::string &e : entries(record)) n += e.size() > 4 && e.compare(e.size() - 4, 4, ".req") == 0;
      return n;
    };
    const int requestsBefore = countRequests();  // the parameter download of the first minute included
    sleep(60);
    const std::map<std::string, long> after = switchesByThread(pid);
    long most = 0;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime adds a thread of its own that wakes every 100 ms; the daemon's
    // threads are measured in the other builds.
    constexpr long kWakeLimit = std::numeric_limits<long>::max();
#else
    constexpr long kWakeLimit = 7;
#endif
    for (const auto &[tid, count] : before) {
      const auto it = after.find(tid);
      if (it == after.end()) continue;
      const long wakes = it->second - count;
      most = std::max(most, wakes);
      if (wakes > kWakeLimit)
        r.expect(false, "thread " + tid + " woke " + std::to_string(wakes) + " times in 60 s, in system call " +
                            zeltest::readFile("/proc/" + std::to_string(pid) + "/task/" + tid + "/syscall"),
                 __LINE__);
    }
    NS_EQ(r, after.size(), before.size());  // no thread came or went
    const std::string traceAfter = tree.traceLog();
    NS_EXPECT(r, traceAfter.size() == traceBefore.size());  // no command ran
    if (most > kWakeLimit || traceAfter.size() != traceBefore.size())
      r.expect(false, "traced in the minute:\n" + traceAfter.substr(std::min(traceBefore.size(), traceAfter.size())),
               __LINE__);
    NS_EQ(r, countRequests(), requestsBefore);
    std::printf("idle daemon after the main road: %s; %zu threads, the busiest woke %ld times in 60 s\n",
                statusLine(pid, "VmRSS").c_str(), after.size(), most);
    std::fflush(stdout);
    tree.stopDaemon();
    server.stop();
  });
}
