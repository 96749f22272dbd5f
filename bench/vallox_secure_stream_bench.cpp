// A 64 MiB reply over TLS 1.3 from `openssl s_server -WWW` on 127.0.0.1, saved to a file: the
// agent's HTTP client (getInputStream) over the secure socket stream on the toolkit stand-in
// (handles built by setupSsl, the server's name checked) against libcurl over HTTPS with the
// same root CA, in one run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_client.h"
#include "vallox_loader.h"
#include "vallox_ssl_handles.h"
#include "bench_cleanup.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

// 64L << 20 is 67,108,864 bytes. It sizes the served file and is also the least a download must
// save to count.
constexpr long kReplySize = 64L << 20;

std::string pki(const char *name) { return std::string(VALLOX_TEST_PKI_DIR) + "/" + name; }

// Builds everything both clients need. An early return leaves ok false, and run() then skips the
// benchmark. Members are destroyed in reverse order, so the server object goes before the
// directory it works in.
struct World {
  zeltest::TempDir dir;
  zeltest::LoopbackPeer server;
  std::string keyDb, stash, out;
  bool ok = false;
  World() {
    {
      std::vector<char> block(1 << 20, 'z');
      FILE *f = std::fopen((dir / "big.bin").c_str(), "wb");
      // Writes 64 blocks of 1 MiB. The null test in the condition lets a failed open fall through
      // to the check below, where fclose also reports data that could not be flushed.
      for (long i = 0; f != nullptr && i < kReplySize / static_cast<long>(block.size()); ++i) std::fwrite(block.data(), 1, block.size(), f);
      if (f == nullptr || std::fclose(f) != 0) return;
    }
    zeltest::PeerOptions options;
    // With -WWW the server resolves request paths against its working directory, so this must be
    // the directory that holds big.bin.
    options.workdir = dir.path();
    // The intermediate certificate is sent along with the server's own, because the clients are
    // given only the root and could not complete the chain otherwise.
    if (!server.start({"openssl", "s_server", "-accept", "{host}:{port}", "-cert", pki("server.pem"), "-key", pki("server.key"),
                       "-cert_chain", pki("inter.pem"), "-WWW", "-tls1_3", "-quiet"},
                      options))
      return;
    benchclean::endAtExit(server.pid());
    char version[256];
    // The order matters: vlxkm_init is reached only when the load has succeeded.
    if (loadVallox((std::string(ZEL_BINARY_DIR) + "/vallox").c_str(), version, sizeof version) != 0 || vlxkm_init() != 0) return;
    keyDb = dir / "key.kdb";
    stash = dir / "key.sth";
    out = dir / "saved.bin";
    VLXKM_DB_HANDLE h = nullptr;
    unsigned char *der = nullptr;
    int n = 0;
    // The chain stops at the first failure. Creating the database yields h and decoding the
    // certificate yields der and n, and the store step needs all three.
    if (vlxkm_create_new_key_db(keyDb.c_str(), "bench", 0, &h) != 0 ||
        vlxkm_base64_decode_file_to_buf(pki("root.pem").c_str(), &der, &n) != 0 ||
        vlxkm_store_ca_cert(h, der, n, "UVOR_Certificate_20260101000000") != 0 || vlxkm_stash_key_db_pwd(keyDb.c_str(), "bench") != 0)
      return;
    vlxkm_free(der);
    vlxkm_close_key_db(h);
    ok = initSslHandlesLock() == 0 && setupSsl(keyDb.c_str(), stash.c_str(), 0, 0, "uvor agent certificate") == 0;
  }
};

// Made at the first benchmark, ended at exit (or on SIGINT/SIGTERM, bench_cleanup.h).
World &world() {
  static World w;
  return w;
}

// One timed iteration covers connection, handshake, transfer and clean-up. The result is the
// number of bytes written to the file, or -1 when the connection, the stream or the file could not
// be opened.
long agentDownload() {
  World &w = world();
  Url *url = newUrl(HTTPS_PROTOCOL, "localhost", static_cast<uint16_t>(w.server.port()), "/big.bin");
  int error = 0;
  HttpUrlConnection *c = newHttpUrlConnection(url, nullptr, 30, &error);
  long saved = -1;
  if (c != nullptr) {
    char hostValue[128];
    getHostHeaderValueByUrl(url, hostValue, sizeof hostValue);
    HeaderData host{"Host", ""};
    std::snprintf(host.value, sizeof host.value, "%s", hostValue);
    setHostHeader(c, &host);
    Stream *in = getInputStream(c, &error);
    FILE *f = std::fopen(w.out.c_str(), "wb");
    if (in != nullptr && f != nullptr) {
      // Static storage keeps 64 KiB off the stack, but all calls share it, so two downloads must
      // not run at the same time.
      static char buffer[64 * 1024];
      // A read of zero or less ends the loop, so a transfer that breaks midway shows up only as a
      // smaller count, which run() rejects.
      saved = 0;
      int n;
      while ((n = in->read(in->handle, buffer, sizeof buffer, 0)) > 0) saved += static_cast<long>(std::fwrite(buffer, 1, n, f));
    }
    if (f != nullptr) std::fclose(f);
    freeHttpUrlConnection(c);
  }
  std::free(url);
  return saved;
}

// libcurl passes a size of 1, so the item count from fwrite equals the bytes taken. A smaller
// result makes libcurl abort the transfer.
size_t toFile(char *data, size_t size, size_t count, void *file) { return std::fwrite(data, size, count, static_cast<FILE *>(file)); }

long curlDownload() {
  World &w = world();
  CURL *curl = curl_easy_init();
  std::string port = std::to_string(w.server.port());
  std::string url = "https://localhost:" + port + "/big.bin";
  curl_slist *resolve = curl_slist_append(nullptr, ("localhost:" + port + ":127.0.0.1").c_str());
  FILE *f = std::fopen(w.out.c_str(), "wb");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_CAINFO, pki("root.pem").c_str());
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
  CURLcode rc = curl_easy_perform(curl);
  curl_off_t got = 0;
  // This counts body bytes without the headers, so it compares with kReplySize.
  curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &got);
  std::fclose(f);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK ? static_cast<long>(got) : -1;
}

// The world() call before the loop keeps the set-up out of the timing.
void run(benchmark::State &state, long (*download)()) {
  if (!world().ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    long saved = download();
    // Also catches the -1 both download functions return on failure.
    if (saved < kReplySize) {
      state.SkipWithError("short download");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kReplySize);
}

void BM_AgentHttps(benchmark::State &state) { run(state, agentDownload); }
void BM_Libcurl(benchmark::State &state) { run(state, curlDownload); }

// Wall-clock time is used because much of a download is spent waiting for the server process,
// which this process's CPU time would not show.
BENCHMARK(BM_AgentHttps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libcurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
