// File transfers over loopback against libcurl, each pair in one run: retrieveFile saving a
// 256 MiB reply raw to a file against libcurl writing the same reply to a file; and an upload
// (service 25) of a 64 MiB file as a multipart POST against libcurl's multipart POST of the same
// file. Files live in a fresh temporary directory on the memory file system where there is one.
// The upload reports the process's peak resident memory: the client builds the whole body in
// memory before it sends it (its length goes into Content-Length).
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "ktp_service.h"
#include "net_bench_peer.h"

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kDownloadBytes = 256u << 20;
constexpr size_t kUploadBytes = 64u << 20;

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

const std::string &uploadFile() {
  static const std::string path = [] {
    std::string p = workDir() + "/upload.bin";
    FILE *f = std::fopen(p.c_str(), "wb");
    std::string block(kBlock, 'u');
    for (size_t i = 0; i < kUploadBytes / kBlock; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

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
  const std::string &file = uploadFile();
  Url url{HTTP_PROTOCOL, "127.0.0.1", sink().port(), "/servlet/ktp"};
  initServices(&url, nullptr, 1, "org", "benchhost", (workDir() + "/").c_str());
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
  closeServices();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadBytes));
  state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_UploadService)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlUpload(benchmark::State &state) {
  const std::string &file = uploadFile();
  std::string url = "http://127.0.0.1:" + std::to_string(sink().port()) + "/servlet/ktp";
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadBytes));
}
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
