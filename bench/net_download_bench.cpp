// Saving a downloaded reply body: one 64 MiB reply of 80-byte CR LF lines served over loopback
// by a sender thread, saved by the agent's client (getInputStream, then qelWriteStreamToFile,
// which turns CR LF into LF) against libcurl with a write callback doing the same conversion.
// Both write into a fresh temporary directory on the memory file system where there is one, and
// both flush the file to disk before it counts as saved.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "http_client.h"
#include "ktp_bodies.h"
#include "net_bench_peer.h"

namespace {

constexpr size_t kLineBytes = 80;
constexpr size_t kReplyBytes = 64u << 20;
constexpr size_t kLines = kReplyBytes / kLineBytes / 1024 * 1024;
constexpr size_t kSavedBytes = kLines * (kLineBytes - 1);

// The reply: kLines lines of 80 bytes, sent as blocks of 1024 lines.
netbench::LoopbackServer &sender() {
  static netbench::LoopbackServer s([] {
    std::string line(kLineBytes - 2, 'x');
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    line += "\r\n";
    std::string block;
    for (int i = 0; i < 1024; ++i) block += line;
    std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kLines * kLineBytes) + "\r\n\r\n";
    return netbench::sendReply(head, block, kLines / 1024);
  }());
  return s;
}

const std::string &outDir() {
  static const netbench::ScratchDir dir("zelnet-bench");
  return dir.path();
}

bool savedWhole(const std::string &path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) == kSavedBytes;
}

void BM_AgentSave(benchmark::State &state) {
  uint16_t port = sender().port();
  std::string path = outDir() + "/agent.dat";
  for (auto _ : state) {
    Url *url = newUrl(HTTP_PROTOCOL, "127.0.0.1", port, "/file");
    int error = 0;
    HttpUrlConnection *c = newHttpUrlConnection(url, nullptr, 30, &error);
    HeaderData host{"Host", "127.0.0.1"};
    setHostHeader(c, &host);
    Stream *in = getInputStream(c, &error);
    StringBuffer *line = newStringBuffer(1024);
    int rc = in != nullptr ? qelWriteStreamToFile(path.c_str(), in, line) : -1;
    freeStringBuffer(line);
    freeHttpUrlConnection(c);
    std::free(url);
    if (rc != 0 || !savedWhole(path)) state.SkipWithError("agent download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplyBytes));
}
BENCHMARK(BM_AgentSave)->Unit(benchmark::kMillisecond)->UseRealTime();

struct CurlSink {
  FILE *file;
  bool pendingCr = false;
};

// CR LF becomes LF; a CR at the end of one piece waits for the next.
size_t curlWrite(char *data, size_t, size_t n, void *user) {
  auto *sink = static_cast<CurlSink *>(user);
  size_t start = 0;
  if (sink->pendingCr) {
    sink->pendingCr = false;
    if (n > 0 && data[0] != '\n') std::fputc('\r', sink->file);
  }
  for (size_t i = 0; i < n; ++i) {
    if (data[i] != '\r') continue;
    if (i + 1 == n) {
      std::fwrite(data + start, 1, i - start, sink->file);
      sink->pendingCr = true;
      return n;
    }
    if (data[i + 1] == '\n') {
      std::fwrite(data + start, 1, i - start, sink->file);
      start = i + 1;
    }
  }
  std::fwrite(data + start, 1, n - start, sink->file);
  return n;
}

void BM_CurlSave(benchmark::State &state) {
  std::string url = "http://127.0.0.1:" + std::to_string(sender().port()) + "/file";
  std::string path = outDir() + "/curl.dat";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    CurlSink sink{std::fopen(path.c_str(), "wb")};
    CURLcode rc = netbench::curlGetToFile(url, sink.file, curlWrite, &sink);
    std::fclose(sink.file);
    if (rc != CURLE_OK || !savedWhole(path)) state.SkipWithError("curl download failed");
  }
  curl_global_cleanup();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplyBytes));
}
BENCHMARK(BM_CurlSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
