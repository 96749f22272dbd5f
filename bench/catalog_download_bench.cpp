// Fetching a 64 MiB catalog: the agent's scanner-file download (qelDownloadFileFunction through
// the communication manager: a Download File request answered with a redirect, then the GET of
// the file, saved under its versioned name) against libcurl's GET of the same file from the same
// loopback server, written to a file and flushed. Both write into a fresh temporary directory on
// the memory file system where there is one.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent_comm.h"
#include "net_bench_peer.h"
#include "qel_agentcache.h"
#include "qel_catalog.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kBlocks = 1024;
// 64 KiB times 1024 is 67,108,864 bytes. The Content-Length, both size checks and the throughput
// figures derive from it, so a changed block size or count stays consistent.
constexpr size_t kFileBytes = kBlock * kBlocks;

netbench::LoopbackServer &files() {
  static netbench::LoopbackServer s([] {
    std::string block(kBlock, '\0');
    // As 131 is odd, each run of 256 bytes holds every byte value once, beginning 0, 131, 6 (262
    // modulo 256).
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xff);
    return netbench::sendReply("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kFileBytes) + "\r\n\r\n", block,
                               kBlocks);
  }());
  return s;
}

// Asking for the port in the Location header builds the file server first, so at exit this server,
// which points to it, is destroyed before it. The reply has no body: its end is the closing of the
// connection.
netbench::LoopbackServer &ktp() {
  static netbench::LoopbackServer s(netbench::sendReply(
      "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(files().port()) +
          "/catalogs/solaris.zip\r\nFileVersion: 3.5\r\nFileHash: 21\r\n\r\n",
      "", 0));
  return s;
}

const std::string &workDir() {
  static const netbench::ScratchDir dir("zelcat-bench");
  return dir.path();
}

bool startAgent() {
  const std::string &d = workDir();
  std::snprintf(cacheDir, sizeof cacheDir, "%s", d.c_str());
  std::snprintf(confDir, sizeof confDir, "%s", d.c_str());
  if (initAgentCache() != 0) return false;
  setAgentCacheIntValue(AGENT_CACHE_serviceTimeout, 60);
  const std::string ini =
      "agent_version=7.5.0.111\nagentid=7\nscan_group=g\norganization=ACME\nserver=127.0.0.1\nport=" +
      std::to_string(ktp().port()) +
      "\npath=/servlet/ktp\nsecurity_level=0\nsecure_port=9443\nclient_auth_secure_port=9444\nfips_enabled=n\n"
      "use_proxy=n\nproxy=none\nproxy_port=4\ntrace_level=MIN\ntrace_size=65536\ntrace_files=2\nmsglog_size=65536\n"
      "msglog_files=2\nagent_base_dir=" + d + "\nagent_base_data_dir=" + d + "\norvane_common_dir=" + d +
      "\nagent_temp_dir=" + d + "\n";
  // The file is closed before loadConfFile opens it by name, since the text may sit in the stdio
  // buffer until then.
  FILE *f = std::fopen((d + "/zelagent.ini").c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(ini.c_str(), f);
  std::fclose(f);
  int polling = -1;
  // The calls run from left to right and stop at the first failure; the first two succeed with 1,
  // the last with 0.
  return qel_conf_init(d.c_str()) == 1 && loadConfFile((d + "/zelagent.ini").c_str(), 0, 3) == 1 &&
         initCommunication(&polling) == 0;
}

bool savedWhole(const std::string &path) {
  std::error_code ec;
  // For a missing file file_size sets ec and returns the largest uintmax_t, which never equals
  // kFileBytes, so the result is false without an exception. Only the size is compared, not the
  // content.
  return std::filesystem::file_size(path, ec) == kFileBytes;
}

void BM_AgentCatalogDownload(benchmark::State &state) {
  // The library may call this function several times with different iteration counts; the static
  // starts the agent once, outside the timed loop, and keeps a failure for later calls.
  static const bool ready = startAgent();
  if (!ready) {
    state.SkipWithError("agent communication did not start");
    return;
  }
  const std::string dest = workDir() + "/Solaris";
  std::filesystem::create_directories(dest);
  for (auto _ : state) {
    // Set anew in each pass: holding 3.4 against the served 3.5 keeps the file newer, and a zeroed
    // result cannot carry over the 5 checked below.
    const QelVersion held{3, 4};
    QelVersion got{0, 0};
    qel_int64 hash = 0;
    const int rc = qelDownloadFileFunction(5, "Solaris", dest.c_str(), 11, &held, &hash, &got);
    if (rc != 1 || got.minor != 5 || !savedWhole(dest + "/catalog_3.5.zip")) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_AgentCatalogDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl passes 1 as the size, so n is the byte count. A short write returns less than n, which
// makes the transfer fail and shows in rc.
size_t curlWrite(char *data, size_t, size_t n, void *user) { return std::fwrite(data, 1, n, static_cast<FILE *>(user)); }

void BM_CurlCatalogGet(benchmark::State &state) {
  // This address goes straight to the file server, so the time has no redirect step, unlike the
  // agent's.
  const std::string url = "http://127.0.0.1:" + std::to_string(files().port()) + "/catalogs/solaris.zip";
  const std::string path = workDir() + "/curl.zip";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    FILE *file = std::fopen(path.c_str(), "wb");
    // The file is passed twice: to be flushed after the transfer, and as the callback's user
    // pointer.
    const CURLcode rc = netbench::curlGetToFile(url, file, curlWrite, file);
    std::fclose(file);
    if (rc != CURLE_OK || !savedWhole(path)) state.SkipWithError("curl download failed");
  }
  curl_global_cleanup();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CurlCatalogGet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
