// File transfers over loopback against libcurl, each pair in one run: retrieveFile saving a
// 256 MiB reply raw to a file against libcurl writing the same reply to a file; and an upload
// (service 25) of a file of 64 MiB, 256 MiB and 1 GiB as a multipart POST against libcurl's
// multipart POST of the same file. Files live in a fresh temporary directory on the memory file
// system where there is one. Each upload reports the process's peak resident memory while it ran
// (peak_rss_MiB) and how far that lies above the resident memory it began with (above_idle_MiB):
// neither client should hold the file in memory.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "ktp_service.h"
#include "net_bench_peer.h"

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kDownloadBytes = 256u << 20;
constexpr int kUploadMiB[] = {64, 256, 1024};

const std::string &workDir() {
  static const netbench::ScratchDir dir("zelnet-transfer");
  return dir.path();
}

netbench::LoopbackServer &sender() {
  static netbench::LoopbackServer s(netbench::sendReply(
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kDownloadBytes) + "\r\n\r\n", std::string(kBlock, 'd'),
      kDownloadBytes / kBlock));
  return s;
}

netbench::LoopbackServer &sink() {
  static netbench::LoopbackServer s(netbench::sinkRequest("HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:OK>"));
  return s;
}

// The upload file of that many MiB, made at its first use.
const std::string &uploadFile(int mib) {
  static std::map<int, std::string> made;
  auto it = made.find(mib);
  if (it != made.end()) return it->second;
  std::string p = workDir() + "/upload" + std::to_string(mib) + ".bin";
  FILE *f = std::fopen(p.c_str(), "wb");
  std::string block(kBlock, 'u');
  for (int i = 0; f != nullptr && i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
  if (f != nullptr) std::fclose(f);
  return made.emplace(mib, p).first->second;
}

// The process's resident memory now or at its peak (VmRSS, VmHWM), in MiB; -1 when unknown.
double statusMiB(const char *field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return -1;
}

// Measures the peak resident memory of one benchmark: the peak is reset to the resident memory
// at the start (clear_refs 5), read again at the end.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    idle_ = statusMiB("VmRSS:");
  }
  void report(benchmark::State &state) const {
    const double peak = statusMiB("VmHWM:");
    state.counters["peak_rss_MiB"] = peak;
    state.counters["above_idle_MiB"] = peak - idle_;
  }

 private:
  double idle_ = 0;
};

size_t toFile(char *data, size_t, size_t n, void *file) { return std::fwrite(data, 1, n, static_cast<FILE *>(file)); }
size_t discard(char *, size_t, size_t n, void *) { return n; }

void BM_RetrieveFile(benchmark::State &state) {
  Url url{HTTP_PROTOCOL, "127.0.0.1", sender().port(), "/files/big.bin"};
  for (auto _ : state) {
    char path[kDownloadPathSize];
    std::snprintf(path, sizeof path, "%s/agent.bin", workDir().c_str());
    if (retrieveFile(&url, nullptr, path, sizeof path, 60, 0) != 0) state.SkipWithError("retrieveFile failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(BM_RetrieveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlRetrieve(benchmark::State &state) {
  std::string url = "http://127.0.0.1:" + std::to_string(sender().port()) + "/files/big.bin";
  std::string path = workDir() + "/curl.bin";
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "wb");
    CURLcode rc = netbench::curlGetToFile(url, f, toFile, f);
    std::fclose(f);
    if (rc != CURLE_OK) state.SkipWithError("curl download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(BM_CurlRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadService(benchmark::State &state) {
  const int mib = static_cast<int>(state.range(0));
  const std::string &file = uploadFile(mib);
  Url url{HTTP_PROTOCOL, "127.0.0.1", sink().port(), "/servlet/ktp"};
  initServices(&url, nullptr, 1, "org", "benchhost", (workDir() + "/").c_str());
  PeakMemory memory;
  for (auto _ : state) {
    List *files = createList(sizeof(UploadFile));
    UploadFile part{25, "", "zel_hw_1.gz", "application/octet-stream", "HW Scan"};
    std::snprintf(part.path, sizeof part.path, "%s", file.c_str());
    append(files, &part);
    ServiceControlData control{};
    int rc = executeService(nullptr, nullptr, SERVICE_UPLOAD_DATA, nullptr, files, nullptr, &control, 60);
    deleteList(files);
    if (rc != 0) state.SkipWithError("upload failed");
  }
  memory.report(state);
  closeServices();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{mib} << 20));
}

void BM_CurlUpload(benchmark::State &state) {
  const int mib = static_cast<int>(state.range(0));
  const std::string &file = uploadFile(mib);
  std::string url = "http://127.0.0.1:" + std::to_string(sink().port()) + "/servlet/ktp";
  PeakMemory memory;
  for (auto _ : state) {
    CURL *curl = curl_easy_init();
    curl_mime *mime = curl_mime_init(curl);
    curl_mimepart *text = curl_mime_addpart(mime);
    curl_mime_data(text, "timestamp=0\r\n<request:ok>\r\n", CURL_ZERO_TERMINATED);
    curl_mime_type(text, "text/plain");
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, "HW Scan");
    curl_mime_filedata(part, file.c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    CURLcode rc = curl_easy_perform(curl);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) state.SkipWithError("curl upload failed");
  }
  memory.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{mib} << 20));
}

// Each size: the agent, then libcurl.
const bool kRegistered = [] {
  for (int mib : kUploadMiB) {
    benchmark::RegisterBenchmark("BM_UploadService", BM_UploadService)->Arg(mib)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CurlUpload", BM_CurlUpload)->Arg(mib)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
