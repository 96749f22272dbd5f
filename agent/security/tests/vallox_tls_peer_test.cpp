// The TLS handles and the secure socket stream on the real toolkit stand-in, against
// `openssl s_server` and a python3 responder that reports the SNI and client certificate it saw,
// each started on 127.0.0.1 by the test and stopped by its pid.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qel_socket.h"
#include "qel_stoppipe.h"
#include "vallox_loader.h"
#include "vallox_secure_stream.h"
#include "vallox_ssl_handles.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

using zeltest::LoopbackPeer;

const std::string kToolkitDir = std::string(ZEL_BINARY_DIR) + "/vallox";
const std::string kPki = VALLOX_TEST_PKI_DIR;
const char *kLabel = "uvor agent certificate";

std::string pki(const std::string &name) { return kPki + "/" + name; }

// Runs a shell command in the given directory. The braces group the whole command, so the
// redirection silences every part of an && chain, and the result is 0 only if the chain succeeded.
int run(const std::string &dir, const std::string &command) {
  return std::system(("cd '" + dir + "' && { " + command + " ; } >/dev/null 2>&1").c_str());
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One secure stream over a connected socket, closed and freed with the object.
struct Session {
  // Takes over the connected descriptor and opens at once. The result is kept in openRc so each
  // test can judge it, as many of them expect a refusal. A null host leaves the server name unset.
  Session(int connectedFd, const char *host) : fd(connectedFd) {
    socket = newClientSocketStream(fd, 10);
    secure = newSecureSocketStream(socket);
    if (host != nullptr) setSecureSocketStreamHost(secure, host);
    openRc = secure->open(secure->handle);
  }
  ~Session() {
    // Closes from the top down, so the TLS layer still has a live socket beneath it. This runs
    // after a failed open too.
    secure->close(secure->handle);
    closeSecureSocketStream(secure);
    closeSocketStream(socket);
    ::close(fd);
  }
  // Sends the text, then reads until the stream ends or fails; lastRc is the last read's code (or
  // the write's, when the write failed).
  std::string exchange(const std::string &text) {
    // A short write counts as a failure, and its count is then left in lastRc.
    int written = secure->write(secure->handle, text.data(), static_cast<int>(text.size()), 0);
    if (written != static_cast<int>(text.size())) {
      lastRc = written;
      return "";
    }
    // The loop stops at the first code that is not positive. Afterwards lastRc tells an orderly
    // end (-6) from a failure (-10), while the text read so far is returned in both cases.
    std::string out;
    char buffer[4096];
    while ((lastRc = secure->read(secure->handle, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(lastRc));
    return out;
  }
  // Asks the toolkit for the status of the live connection, so it has to be called between open
  // and close. A failed query gives -1.
  int handshakeStatus() {
    int v = 0;
    auto *record = static_cast<SecureSocketStream *>(secure->handle);
    return vlx_attr_get_enum(record->connection, VLX_HANDSHAKE_STATUS, &v) == 0 ? v : -1;
  }
  int fd;
  Stream *socket, *secure;
  int openRc = -99, lastRc = 0;
};

// Fixture that loads the toolkit library, builds a key database in a temporary directory and runs
// the handle layer against real servers. Tests call setup first, start a peer, then connect
// through a Session.
class RealTls : public ::testing::Test {
 protected:
  void SetUp() override {
    char version[256];
    ASSERT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), 0) << "LD_LIBRARY_PATH must name the stand-in";
    ASSERT_EQ(vlxkm_init(), 0);
    ASSERT_EQ(initSslHandlesLock(), 0);
    setSecureStreamNameCheck(1);
  }
  void TearDown() override {
    // The handles are closed through functions of the loaded library, so this has to happen before
    // unloadVallox.
    closeSsl();
    closeSslHandlesLock();
    unloadVallox();
    setSecureStreamNameCheck(1);
  }
  // The agent's key database: the test root as its trust anchor and, with a client
  // certificate, the agent's private entry.
  void makeKeyDb(bool clientCert) {
    db = dir / "key.kdb";
    stash = dir / "key.sth";
    VLXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(vlxkm_create_new_key_db(db.c_str(), "fendrix", 0, &h), 0);
    ASSERT_EQ(vlxkm_import_keys(h, pki("client.p12").c_str(), "fendrix"), 0);
    // Without the intermediate the client trusts the root only, and a server has to send the
    // intermediate itself for its chain to verify.
    ASSERT_EQ(vlxkm_delete_key(h, "Test Intermediate"), 0);
    if (!clientCert) { ASSERT_EQ(vlxkm_delete_key(h, kLabel), 0); }
    ASSERT_EQ(vlxkm_close_key_db(h), 0);
    // setupSsl is given the path of the stash file and no password, so the file has to be written
    // before it runs.
    ASSERT_EQ(vlxkm_stash_key_db_pwd(db.c_str(), "fendrix"), 0);
  }
  void setup(bool clientCert) {
    makeKeyDb(clientCert);
    ASSERT_EQ(setupSsl(db.c_str(), stash.c_str(), 0, clientCert ? 1 : 0, kLabel), 0);
  }
  // s_server sends the intermediate only when it is named on its own.
  void sServer(LoopbackPeer &peer, const std::string &cert, const std::string &key, bool withIntermediate = true) {
    // With -www the server answers a GET with a status page and then ends the connection, which
    // gives the tests both a reply and an orderly end to check.
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-cert", cert, "-key", key, "-www", "-quiet"};
    if (withIntermediate) argv.insert(argv.end(), {"-cert_chain", pki("inter.pem")});
    ASSERT_TRUE(peer.start(argv)) << peer.describe();
  }
  // The python3 peer of the toolkit's tests: in "who" mode it answers a line with the SNI, the
  // client certificate's CN and the protocol it saw; "silent" holds the connection.
  void responder(LoopbackPeer &peer, const char *mode, bool requireClient) {
    std::vector<std::string> argv = {"python3", std::string(ZEL_SOURCE_DIR) + "/standins/vallox/tests/data/tls_peer.py", "{port}",
                                     pki("server-chain.pem"), pki("server.key"), mode};
    // The extra argument names the authorities for client certificates and makes the responder
    // demand one. Without it no certificate is requested.
    if (requireClient) argv.push_back(pki("cas.pem"));
    ASSERT_TRUE(peer.start(argv)) << peer.describe();
  }
  zeltest::TempDir dir;
  std::string db, stash;
};

TEST_F(RealTls, ServerAuthenticationAndItsName) {
  ASSERT_TRUE(dir.ok());
  // A certificate naming only "localhost", under the test intermediate.
  ASSERT_EQ(run(dir.path(), "printf 'subjectAltName=DNS:localhost\\n' > lo.ext && openssl req -newkey rsa:2048 -nodes -keyout lo.key "
                            "-out lo.csr -subj /CN=localhost && openssl x509 -req -in lo.csr -CA " + pki("inter.pem") + " -CAkey " +
                            pki("inter.key") + " -set_serial 4242 -days 30 -out lo.pem -extfile lo.ext"),
            0);
  setup(false);
  struct Case {
    std::string cert, key;
    const char *host;
    int check, want;
  };
  // A broken chain, an expired certificate and a wrong name all give -12. The lo.pem rows single
  // out the name check: the same certificate and address fail with the check on and pass with it
  // off.
  const Case cases[] = {
      {pki("server.pem"), pki("server.key"), "127.0.0.1", 1, 0},
      {pki("server.pem"), pki("server.key"), "localhost", 1, 0},
      {pki("other.pem"), pki("other.key"), "localhost", 1, -12},      // unknown CA
      {pki("expired.pem"), pki("expired.key"), "localhost", 1, -12},  // expired
      {dir / "lo.pem", dir / "lo.key", "127.0.0.1", 1, -12},          // the name does not match
      {dir / "lo.pem", dir / "lo.key", "127.0.0.1", 0, 0},            // ... and is not checked
      {dir / "lo.pem", dir / "lo.key", "localhost", 1, 0},
  };
  for (const Case &c : cases) {
    LoopbackPeer peer;
    // other.pem comes from a different authority, so the test intermediate is not sent with it.
    sServer(peer, c.cert, c.key, c.cert != pki("other.pem"));
    // Set before the Session is built, since its constructor already performs the handshake.
    setSecureStreamNameCheck(c.check);
    Session s(connectTo(peer.port()), c.host);
    EXPECT_EQ(s.openRc, c.want) << c.cert << " as " << c.host << "\n" << peer.describe();
    if (c.want == 0) {
      EXPECT_EQ(s.exchange("GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 ok") << c.cert;
      // The page was read to its end, and the server closed the connection in an orderly way.
      EXPECT_EQ(s.lastRc, -6);
    }
  }
}

TEST_F(RealTls, FipsModeUsesItsOneHandle) {
  makeKeyDb(true);
  ASSERT_EQ(setupSsl(db.c_str(), stash.c_str(), 1, 1, kLabel), 0);
  EXPECT_EQ(current_env_handle, env_handle_fips);
  EXPECT_EQ(env_handle_not_fips, nullptr);
  LoopbackPeer peer;
  responder(peer, "who", true);
  Session s(connectTo(peer.port()), "localhost");
  ASSERT_EQ(s.openRc, 0) << peer.describe();
  // The reply shows that the single FIPS handle also presented the client certificate and sent the
  // host as SNI.
  EXPECT_EQ(s.exchange("who\n"), "sni=localhost|cn=12345|TLSv1.3\n");
}

TEST_F(RealTls, ClientAuthenticationAndSni) {
  setup(true);
  LoopbackPeer peer;
  responder(peer, "who", true);
  {
    Session s(connectTo(peer.port()), "localhost");
    ASSERT_EQ(s.openRc, 0) << peer.describe();
    EXPECT_EQ(s.exchange("who\n"), "sni=localhost|cn=12345|TLSv1.3\n");
  }
  {
    // The SNI extension carries host names only, so the responder reports "-" here. The client
    // certificate is presented all the same.
    Session s(connectTo(peer.port()), "127.0.0.1");  // no SNI for an address
    ASSERT_EQ(s.openRc, 0);
    EXPECT_EQ(s.exchange("who\n"), "sni=-|cn=12345|TLSv1.3\n");
  }
}

TEST_F(RealTls, WithoutAClientCertificateTheServerRefuses) {
  setup(false);
  LoopbackPeer tls12, tls13;
  responder(tls12, "who-1.2", true);
  responder(tls13, "who", true);
  {
    Session s(connectTo(tls12.port()), "localhost");
    // In TLS 1.2 the server checks the client's certificate before it sends its own Finished, so
    // the refusal reaches the client while the open is still running.
    EXPECT_LT(s.openRc, 0);  // in the handshake
  }
  {
    Session s(connectTo(tls13.port()), "localhost");
    ASSERT_EQ(s.openRc, 0);  // TLS 1.3: the refusal comes after the client's last flight, at the
                             // first write or read, whichever meets the peer's alert
    EXPECT_EQ(s.exchange("who\n"), "");
    // Whether the write or the following read meets the alert, the code is -10 and no text comes
    // back, so the test does not depend on the timing.
    EXPECT_EQ(s.lastRc, -10);
  }
}

TEST_F(RealTls, SessionsResumeUntilAReload) {
  setup(false);
  LoopbackPeer peer;
  sServer(peer, pki("server.pem"), pki("server.key"));
  const int kNew = VLX_HANDSHAKE_NEW, kResumed = VLX_HANDSHAKE_RESUMED;
  // The first connection has nothing to offer and gets a full handshake. The next two offer the
  // session kept from before and are resumed.
  for (int want : {kNew, kResumed, kResumed}) {
    Session s(connectTo(peer.port()), "localhost");
    ASSERT_EQ(s.openRc, 0);
    EXPECT_EQ(s.handshakeStatus(), want);
    // In TLS 1.3 a server sends its session tickets after the handshake, so a client takes them in
    // while reading. Reading the page to its end gives it that chance before the next round.
    s.exchange("GET / HTTP/1.0\r\n\r\n");
  }
  EXPECT_NE(peerId, nullptr);
  // Asks for a certificate although this database has no entry under the label. A missing client
  // certificate is no failure, so the reload succeeds and drops the cached peer id.
  ASSERT_EQ(reloadSsl(db.c_str(), stash.c_str(), 1, kLabel), 0);
  EXPECT_EQ(peerId, nullptr);
  Session s(connectTo(peer.port()), "localhost");
  ASSERT_EQ(s.openRc, 0);
  // Neither the old session nor its peer id outlives the reload, so the server sees a full
  // handshake again.
  EXPECT_EQ(s.handshakeStatus(), kNew);
}

TEST_F(RealTls, ThroughAProxyTunnelSniNamesTheServer) {
  setup(true);
  LoopbackPeer server, proxy;
  responder(server, "who", false);
  zeltest::TempDir proxyDir("tinyproxy");
  zeltest::PeerOptions options;
  // The port is chosen up front because it has to stand in the proxy's configuration file before
  // the proxy starts.
  options.port = zeltest::freeLoopbackPort();
  ASSERT_TRUE(proxyDir.write("tinyproxy.conf", "Port " + std::to_string(options.port) +
                                                   "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Critical\n"));
  // The test is skipped, not failed, where tinyproxy cannot be started.
  if (!proxy.start({"tinyproxy", "-d", "-c", proxyDir.file("tinyproxy.conf")}, options)) GTEST_SKIP() << proxy.describe();
  int fd = connectTo(proxy.port());
  ASSERT_GE(fd, 0);
  std::string connect = "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL), static_cast<ssize_t>(connect.size()));
  // The proxy's answer is read a byte at a time up to the blank line, so nothing that belongs to
  // the TLS stream behind it is swallowed.
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) head += byte;
  ASSERT_NE(head.find(" 200 "), std::string::npos) << head;
  Session s(fd, "localhost");
  ASSERT_EQ(s.openRc, 0);
  // The SNI is the host given to the stream, although the socket is connected to the proxy. The CN
  // is "-" because this responder asks for no certificate, even though the client has one.
  EXPECT_EQ(s.exchange("who\n"), "sni=localhost|cn=-|TLSv1.3\n");
}

TEST_F(RealTls, TheAgentsStopEndsABlockedReceive) {
  setup(false);
  LoopbackPeer peer;
  responder(peer, "silent", false);
  // Prepares the stop before the session exists. The inner block then ends the session before
  // closeSocketIF takes the stop away again.
  ASSERT_EQ(initSocketIF(), 0);
  {
    Session s(connectTo(peer.port()), "localhost");
    ASSERT_EQ(s.openRc, 0);
    // The stopper notes the time just before it raises the stop, so the limit below measures the
    // reaction to the stop and not the whole wait.
    std::atomic<std::chrono::steady_clock::rep> stoppedAt{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      stopSocketIF();
    });
    char buffer[64];
    // The silent peer never answers, so without the stop this read would last until the session's
    // own time-out of 10 seconds.
    int rc = s.secure->read(s.secure->handle, buffer, sizeof buffer, 0);
    auto returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    // The stop reaches the reader as a failure, -10, and not as the end of the stream, -6.
    EXPECT_EQ(rc, -10);
    EXPECT_LT(std::chrono::steady_clock::duration(returnedAt - stoppedAt.load()), std::chrono::milliseconds(100));
  }
  closeSocketIF();
}

}  // namespace
