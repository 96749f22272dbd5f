// A client handshake of the SSL library whose receive callback serves the input as the peer's
// bytes (the client's own bytes are dropped); after a handshake a request is written and the
// rest read as data. The client trusts one fixed CA (data/vallox_handshake_anchor.pem) and
// draws its randomness from a fixed sequence that starts again for every input, so that a server
// flight recorded against it (vallox_handshake_seeds.sh, through the record mode below)
// completes the handshake again and mutations reach the record layer behind it. Whatever the
// bytes, every call returns a code.
//
// Record mode: with ZEL_FUZZ_RECORD=<port>:<file> the target runs one connection against
// 127.0.0.1:<port> instead, writes what the server sent into <file> and exits (0: handshake
// done and the answer read).
#define OPENSSL_SUPPRESS_DEPRECATED  // the fixed randomness replaces the legacy method
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "vallox_km.h"
#include "vallox_ssl.h"
#include "vlx_certfile.h"
#include "vlx_files.h"
#include "vlx_keydb.h"
#include "vlx_stash.h"

namespace {

// --- the fixed randomness: a 64-bit linear congruential sequence, restarted per input ---

uint64_t g_random;

int fixedBytes(unsigned char *buffer, int length) {
  for (int i = 0; i < length; ++i) {
    g_random = g_random * 6364136223846793005ULL + 1442695040888963407ULL;
    buffer[i] = static_cast<unsigned char>(g_random >> 56);
  }
  return 1;
}
int fixedStatus() { return 1; }
const RAND_METHOD kFixedRandom = {nullptr, fixedBytes, nullptr, nullptr, fixedBytes, fixedStatus};

void restartRandom() { g_random = 0x5eed5eed5eed5eedULL; }

// --- the peer: the input, or a real server in record mode ---

struct Feed {
  const uint8_t *data;
  size_t size, at;
} g_feed;

int g_recordFd = -1;
std::vector<unsigned char> g_recorded;

int receive(int, void *buffer, int length, char *) {
  if (g_recordFd >= 0) {
    pollfd p{g_recordFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return -1;
    const ssize_t n = ::recv(g_recordFd, buffer, static_cast<size_t>(length), 0);
    if (n > 0) g_recorded.insert(g_recorded.end(), static_cast<unsigned char *>(buffer), static_cast<unsigned char *>(buffer) + n);
    return n < 0 ? -1 : static_cast<int>(n);
  }
  size_t n = g_feed.size - g_feed.at;
  if (n == 0) return 0;
  // Small pieces, so record and message boundaries fall anywhere.
  if (n > 97) n = 97;
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  std::memcpy(buffer, g_feed.data + g_feed.at, n);
  g_feed.at += n;
  return static_cast<int>(n);
}

int send(int, const void *buffer, int length, char *) {
  if (g_recordFd < 0) return length;
  const ssize_t n = ::send(g_recordFd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

// The key database of the fixed anchor, made once in the scratch directory.
std::string anchorDatabase() {
  std::vector<unsigned char> text, der;
  const std::string pem = ZEL_FUZZ_DIR "/data/vallox_handshake_anchor.pem";
  std::vector<vlx::KeyDbEntry> entries(1);
  std::vector<unsigned char> bytes;
  unsigned char stash[VLXKM_STASH_SIZE];
  const std::string db = zel_fuzz::scratch_dir() + "/anchor.kdb";
  if (!vlx::readWholeFile(pem, text) || !vlx::decodeCertificateText(text.data(), text.size(), der) ||
      !vlx::makeEntry("anchor", der.data(), der.size(), entries[0]) ||
      vlx::serializeKeyDb(entries, "fendrix", bytes) != VLXKM_OK || !vlx::encodeStash("fendrix", stash) ||
      !vlx::writeFileAtomic(db, bytes.data(), bytes.size(), 0600) ||
      !vlx::writeFileAtomic(vlx::stashPathFor(db), stash, sizeof stash, 0600))
    zel_fuzz::fail("the anchor's key database not made");
  return db;
}

vlx_handle environment() {
  static vlx_handle env = [] {
    RAND_set_rand_method(&kFixedRandom);
    const std::string db = anchorDatabase();
    vlx_handle e = nullptr;
    static const VlxIoCallbacks callbacks = {receive, send, nullptr, nullptr};
    if (vlx_environment_open(&e) != VLX_OK || vlx_attribute_set_buffer(e, VLX_KEYRING_FILE, db.c_str(), 0) != VLX_OK ||
        vlx_attribute_set_buffer(e, VLX_KEYRING_STASH_FILE, vlx::stashPathFor(db).c_str(), 0) != VLX_OK ||
        vlx_attribute_set_callback(e, VLX_IO_CALLBACK, &callbacks) != VLX_OK || vlx_environment_init(e) != VLX_OK)
      zel_fuzz::fail("environment not set up");
    return e;
  }();
  return env;
}

// One connection: the handshake, then a request and the answer read to its end. True when the
// handshake completed and something was read after it.
bool connection() {
  vlx_handle env = environment();  // before the restart: setting it up draws randomness too
  restartRandom();
  vlx_handle conn = nullptr;
  if (vlx_secure_soc_open(env, &conn) != VLX_OK) zel_fuzz::fail("no connection");
  vlx_attribute_set_numeric_value(conn, VLX_FD, 0);
  vlx_attribute_set_buffer(conn, VLX_SERVER_HOST, "localhost", 0);
  bool answered = false;
  if (vlx_secure_soc_init(conn) == VLX_OK) {
    static const char kRequest[] = "GET / HTTP/1.0\r\n\r\n";
    int written = 0;
    if (vlx_secure_soc_write(conn, kRequest, sizeof kRequest - 1, &written) == VLX_OK &&
        written != static_cast<int>(sizeof kRequest - 1))
      zel_fuzz::fail("short write reported as done");
    char buf[512];
    int n = 0;
    while (vlx_secure_soc_read(conn, buf, sizeof buf, &n) == VLX_OK) {
      if (n < 0 || n > static_cast<int>(sizeof buf)) zel_fuzz::fail("read length outside the buffer");
      answered = answered || n > 0;
    }
  }
  if (vlx_secure_soc_close(&conn) != VLX_OK || conn != nullptr) zel_fuzz::fail("close failed");
  return answered;
}

// Record mode, see the top.
void record(const char *spec) {
  const char *colon = std::strchr(spec, ':');
  if (colon == nullptr) zel_fuzz::fail("ZEL_FUZZ_RECORD is <port>:<file>");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(spec)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_recordFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(g_recordFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) zel_fuzz::fail("no server to record");
  const bool answered = connection();
  ::close(g_recordFd);
  zel_fuzz::write_file(colon + 1, g_recorded.data(), g_recorded.size());
  std::fprintf(stderr, "recorded %zu bytes, %s\n", g_recorded.size(), answered ? "handshake and answer" : "no answer");
  std::exit(answered ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *spec = std::getenv("ZEL_FUZZ_RECORD")) record(spec);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_feed = {data, size, 0};
  connection();
  return 0;
}
