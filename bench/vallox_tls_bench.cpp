// TLS client connections against `openssl s_server` on 127.0.0.1, each a handshake and a 4 KiB
// exchange (4 KiB sent, the 4 KiB answer read): the toolkit stand-in through its I/O callbacks
// against plain OpenSSL over a socket BIO, full handshakes and resumed ones, 200 each, in one
// run. Both sides verify the server's chain and host name under the same root.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vallox_km.h"
#include "vallox_ssl.h"
#include "bench_cleanup.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

// The size of the request including its newline, and of the answer expected back.
constexpr int kExchange = 4096;
// A fixed count gives both clients the same number of connections, so their "resumed" counters can
// be compared directly.
constexpr int kConnections = 200;

std::string pki(const char *name) { return std::string(VALLOX_TEST_PKI_DIR) + "/" + name; }

// The server (echoing each line reversed) and the stand-in's key database, made once.
struct World {
  // Declared before the server, so it is destroyed after it.
  zeltest::TempDir dir;
  zeltest::LoopbackPeer server;
  std::string keyDb, stash, request;
  bool ok = false;
  World() {
    zeltest::PeerOptions options;
    options.workdir = dir.path();
    if (!server.start({"openssl", "s_server", "-accept", "{host}:{port}", "-cert", pki("server.pem"), "-key", pki("server.key"),
                       "-cert_chain", pki("inter.pem"), "-rev", "-quiet"},
                      options))
      return;
    benchclean::endAtExit(server.pid());
    keyDb = dir / "key.kdb";
    stash = dir / "key.sth";
    VLXKM_Init();
    VLXKM_DB_HANDLE h = nullptr;
    unsigned char *der = nullptr;
    int n = 0;
    // Each step runs only if the one before succeeded; the store step uses the handle and the
    // decoded certificate from the first two.
    if (VLXKM_CreateNewKeyDb(keyDb.c_str(), "bench", 0, &h) != VLXKM_OK ||
        VLXKM_Base64DecodeFileToBuf(pki("root.pem").c_str(), &der, &n) != VLXKM_OK ||
        VLXKM_StoreCACert(h, der, n, "UVOR_Certificate_20260101000000") != VLXKM_OK ||
        VLXKM_StashKeyDbPwd(keyDb.c_str(), "bench") != VLXKM_OK)
      return;
    VLXKM_Free(der);
    VLXKM_CloseKeyDb(h);
    // 4095 letters and a newline make 4096 bytes. The server answers only once it has a complete
    // line, so without the newline both sides would wait for each other. The reversed line comes
    // back with its newline, again 4096 bytes.
    request.assign(kExchange - 1, 'q');
    request += '\n';
    ok = true;
  }
};

// Made at the first benchmark, ended at exit (or on SIGINT/SIGTERM, bench_cleanup.h).
World &world() {
  static World w;
  return w;
}

// On success the caller owns the descriptor and closes it. A failed connect closes it here and
// returns -1.
int connectLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(world().server.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes what is there at once, and waits (up to 10 s) only when nothing is.
int receiveWithin(int fd, void *buffer, int length, char *) {
  // MSG_DONTWAIT affects this call only; the socket itself stays blocking. When data is already
  // there, the poll call is saved.
  ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
  // Zero, meaning the peer has closed, is passed on as it is and not turned into an error.
  if (n >= 0) return static_cast<int>(n);
  if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  pollfd p{fd, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both end as -1.
  if (::poll(&p, 1, 10000) <= 0) return -1;
  n = ::recv(fd, buffer, static_cast<size_t>(length), 0);
  return n < 0 ? -1 : static_cast<int>(n);
}

// Makes a single send and returns the number of bytes the kernel took, which can be less than
// length. MSG_NOSIGNAL turns a connection closed by the peer into -1 instead of a SIGPIPE that
// would end the program.
int sendAll(int fd, const void *buffer, int length, char *) {
  ssize_t n = ::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

// An argument of 0 makes every handshake a full one, while 1 offers the previous connection's peer
// ID. The environment is set up once outside the timing, and each iteration opens, uses and closes
// one connection in it.
void standin(benchmark::State &state) {
  World &w = world();
  if (!w.ok) return state.SkipWithError("no server or key database");
  const bool resume = state.range(0) != 0;
  // Static, so the table outlives the environment that is given its address.
  static const VlxIoCallbacks callbacks = {receiveWithin, sendAll, nullptr, nullptr};
  vlx_handle env = nullptr;
  vlx_environment_open(&env);
  vlx_attribute_set_enum(env, VLX_CLOSE_OPTION, VLX_CLOSE_DELAYED);
  vlx_attribute_set_buffer(env, VLX_KEYRING_FILE, w.keyDb.c_str(), 0);
  vlx_attribute_set_buffer(env, VLX_KEYRING_STASH_FILE, w.stash.c_str(), 0);
  vlx_attribute_set_callback(env, VLX_IO_CALLBACK, &callbacks);
  if (vlx_environment_init(env) != VLX_OK) return state.SkipWithError("environment");
  // Empty until the first connection has finished, so the first iteration is a full handshake even
  // in the resumed case.
  std::string peerId;
  char buf[kExchange];
  for (auto _ : state) {
    int fd = connectLoopback();
    vlx_handle conn = nullptr;
    vlx_secure_soc_open(env, &conn);
    // The length 3 covers both digits and the terminating zero.
    vlx_attribute_set_buffer(conn, VLX_IOCALLBACK_USERDATA, "10", 3);
    vlx_attribute_set_numeric_value(conn, VLX_FD, fd);
    vlx_attribute_set_buffer(conn, VLX_SERVER_HOST, "localhost", 0);
    if (resume && !peerId.empty()) vlx_attribute_set_buffer(conn, VLX_PEER_ID, peerId.data(), static_cast<int>(peerId.size()));
    if (vlx_secure_soc_init(conn) != VLX_OK) return state.SkipWithError("handshake");
    // The answer may arrive in several pieces, so the loop adds up their lengths. Each read
    // overwrites buf, since only the amount matters.
    int n = 0, got = 0;
    if (vlx_secure_soc_write(conn, w.request.data(), kExchange, &n) != VLX_OK) return state.SkipWithError("write");
    while (got < kExchange && vlx_secure_soc_read(conn, buf, sizeof buf, &n) == VLX_OK) got += n;
    if (got < kExchange) return state.SkipWithError("short answer");
    char *id = nullptr;
    int length = 0;
    vlx_attribute_get_buffer(conn, VLX_PEER_ID, &id, &length);
    // Copies the ID into a string of its own, so that it is still there for the next iteration
    // after this connection is closed.
    peerId.assign(id != nullptr ? id : "", static_cast<size_t>(length));
    int status = 0;
    vlx_attribute_get_enum(conn, VLX_HANDSHAKE_STATUS, &status);
    // With resumption on, at most 199 of the 200 connections can count, as the first has nothing
    // to resume.
    state.counters["resumed"] += status == VLX_HANDSHAKE_RESUMED ? 1 : 0;
    // The secure connection is closed while the descriptor is still open, because its I/O
    // callbacks work on that descriptor.
    vlx_secure_soc_close(&conn);
    ::close(fd);
  }
  vlx_environment_close(&env);
}

void plainOpenssl(benchmark::State &state) {
  World &w = world();
  if (!w.ok) return state.SkipWithError("no server");
  const bool resume = state.range(0) != 0;
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Without this option, OpenSSL 3 reports a peer that closes without a close_notify as an error.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_load_verify_locations(ctx, pki("root.pem").c_str(), nullptr);
  // Makes the handshake fail when the server's chain does not lead to the loaded root.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // For clients OpenSSL does not pick a cached session by itself, which is why the loop carries
  // the session over and sets it explicitly.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
  SSL_SESSION *session = nullptr;
  char buf[kExchange];
  for (auto _ : state) {
    int fd = connectLoopback();
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    // The call above only sends the name to the server; this one has the certificate checked
    // against it.
    SSL_set1_host(ssl, "localhost");
    if (resume && session != nullptr) SSL_set_session(ssl, session);
    if (SSL_connect(ssl) != 1) return state.SkipWithError("handshake");
    if (SSL_write(ssl, w.request.data(), kExchange) != kExchange) return state.SkipWithError("write");
    int got = 0, n;
    while (got < kExchange && (n = SSL_read(ssl, buf, sizeof buf)) > 0) got += n;
    if (got < kExchange) return state.SkipWithError("short answer");
    state.counters["resumed"] += SSL_session_reused(ssl) ? 1 : 0;
    // Drops the reference from the previous round; on the first round the pointer is null, which
    // SSL_SESSION_free accepts.
    SSL_SESSION_free(session);
    // Taken after the exchange because TLS 1.3 tickets arrive after the handshake and are
    // processed during reads. The get1 form adds a reference, so the session survives SSL_free.
    session = SSL_get1_session(ssl);
    // Sends close_notify without waiting for the peer's. OpenSSL treats a session as bad when its
    // connection is freed without this, and the next round could then not resume it.
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  }
  SSL_SESSION_free(session);
  SSL_CTX_free(ctx);
}

// The argument picks the mode: 0 for full handshakes, 1 for resumed ones.
BENCHMARK(standin)->Name("Standin/full")->Arg(0)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainOpenssl)->Name("OpenSSL/full")->Arg(0)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);
BENCHMARK(standin)->Name("Standin/resumed")->Arg(1)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainOpenssl)->Name("OpenSSL/resumed")->Arg(1)->Iterations(kConnections)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
