// The SSL library as a TLS client against real peers on 127.0.0.1: `openssl s_server` and a
// python3 ssl server, all bytes through the test's own I/O callbacks.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vallox_km.h"
#include "vallox_ssl.h"
#include "vallox_test_support.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

using zeltest::LoopbackPeer;
using vlxtest::testPki;

// The library's read callback. The user data is the wait in seconds as text, 10 when there is
// none. A time-out and an error both return -1, while the peer's end of stream returns recv's 0,
// so the library can tell the two apart: the tests below expect VLX_ERR_IO for the first and
// VLX_ERR_CLOSED for the second.
int receiveWithin(int fd, void *buffer, int length, char *userData) {
  int seconds = userData != nullptr ? std::atoi(userData) : 10;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, seconds * 1000) <= 0) return -1;
  ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), 0);
  return n < 0 ? -1 : static_cast<int>(n);
}

// Makes one send call and returns its count. MSG_NOSIGNAL turns a write to a peer that has gone
// into -1; without it SIGPIPE would end the whole test process.
int sendAll(int fd, const void *buffer, int length, char *) {
  ssize_t n = ::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

const VlxIoCallbacks kCallbacks = {receiveWithin, sendAll, nullptr, nullptr};

// The client's key database: the root CA as the only trust anchor and the client's private
// entry with its intermediate, made once in the PKI directory.
const std::string &clientKeyDb() {
  // Both statics live until the process ends, so the tests share one database. The directory is
  // declared first because the initializer of path creates its file inside it.
  static zeltest::TempDir dir;
  static const std::string path = [] {
    std::string db = dir / "client.kdb";
    VLXKM_Init();
    VLXKM_DB_HANDLE h = nullptr;
    if (VLXKM_CreateNewKeyDb(db.c_str(), "fendrix", 0, &h) != VLXKM_OK) return db;
    VLXKM_ImportKeys(h, testPki().path("client.p12").c_str(), "fendrix");
    VLXKM_DeleteKey(h, "Test Intermediate");  // the root alone is trusted
    VLXKM_CloseKeyDb(h);
    // The stash file holds the password for the environments: Env hands over two file names and no
    // password.
    VLXKM_StashKeyDbPwd(db.c_str(), "fendrix");
    return db;
  }();
  return path;
}

// Swaps the four characters ".kdb" for ".sth", so "client.kdb" becomes "client.sth" in the same
// directory. The database name must keep a four-character ending for this.
std::string clientStash() {
  std::string db = clientKeyDb();
  return db.substr(0, db.size() - 4) + ".sth";
}

// What a test changes in its environment. A null list or a false flag means the attribute is not
// set at all, so the library's own default applies.
struct EnvOptions {
  bool clientCert = false;
  bool fips = false;
  // Suite codes as hex text, two digits for each suite and in order of preference: "9D9F" lists
  // two suites.
  const char *v3 = nullptr;
  const char *tls = nullptr;
  bool tlsOff = false;
};

// Owns one environment handle from open to close. The constructor checks each step with EXPECT,
// since ASSERT cannot be used in a constructor, and leaves the init code in initRc because one
// test wants the init to fail. Do not copy an Env: both copies would close the same handle.
class Env {
 public:
  explicit Env(const EnvOptions &o = {}) {
    EXPECT_EQ(vlx_environment_open(&env), VLX_OK);
    // Lets an environment be closed while a connection still uses it, which the delayed close test
    // at the end relies on.
    EXPECT_EQ(vlx_attribute_set_enum(env, VLX_CLOSE_OPTION, VLX_CLOSE_DELAYED), VLX_OK);
    EXPECT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_FILE, clientKeyDb().c_str(), 0), VLX_OK);
    std::string stash = clientStash();
    EXPECT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_STASH_FILE, stash.c_str(), 0), VLX_OK);
    // Without a label no client certificate is chosen, and a server that demands one refuses the
    // connection.
    if (o.clientCert) { EXPECT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_LABEL, "uvor agent certificate", 0), VLX_OK); }
    // The FIPS handle is three settings together: the NAX provider, the mode itself and the DES
    // attribute.
    if (o.fips) {
      EXPECT_EQ(vlx_attribute_set_enum(env, VLX_CRYPTO_PROVIDER, VLX_PROVIDER_NAX), VLX_OK);
      EXPECT_EQ(vlx_attribute_set_enum(env, VLX_FIPS_MODE, VLX_FIPS_ON), VLX_OK);
      EXPECT_EQ(vlx_attribute_set_enum(env, VLX_DES_DEPRECATED, 1), VLX_OK);
    }
    if (o.v3 != nullptr) { EXPECT_EQ(vlx_attribute_set_buffer(env, VLX_V3_CIPHER_SPECS, o.v3, 0), VLX_OK); }
    if (o.tls != nullptr) { EXPECT_EQ(vlx_attribute_set_buffer(env, VLX_TLS_CIPHER_SPECS, o.tls, 0), VLX_OK); }
    if (o.tlsOff) { EXPECT_EQ(vlx_attribute_set_enum(env, VLX_PROTOCOL_TLSV1, VLX_PROTOCOL_TLSV1_OFF), VLX_OK); }
    // Needed before the init, which answers VLX_ERR_BAD_STATE without callbacks.
    EXPECT_EQ(vlx_attribute_set_callback(env, VLX_IO_CALLBACK, &kCallbacks), VLX_OK);
    EXPECT_EQ(vlx_attribute_set_numeric_value(env, VLX_V3_SID_CACHE_SIZE, 8), VLX_OK);
    // Comes last, after all the attributes above; the test looks at the code before it opens a
    // connection.
    initRc = vlx_environment_init(env);
  }
  ~Env() {
    // A test that closes the environment itself leaves a null handle, and nothing is closed twice.
    if (env != nullptr) vlx_environment_close(&env);
  }
  vlx_handle env = nullptr;
  int initRc = -1;
};

// Owns a socket and the secure connection on top of it. The environment passed in must have been
// initialized. As in Env, failures in the constructor do not stop the test, so the test has to
// check rc before it reads or writes.
class Connection {
 public:
  // Connects to 127.0.0.1:port and runs the handshake; rc() is its code.
  Connection(vlx_handle env, int port, const char *host = nullptr, const std::string &offeredPeerId = "", const char *timeout = "10") {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(vlx_secure_soc_open(env, &conn), VLX_OK);
    // The length counts the terminator, because receiveWithin reads the value with atoi: "10" is
    // passed as 3 bytes.
    EXPECT_EQ(vlx_attribute_set_buffer(conn, VLX_IOCALLBACK_USERDATA, timeout, static_cast<int>(std::strlen(timeout) + 1)), VLX_OK);
    // The library passes this descriptor back to both callbacks, so it must be set before the
    // handshake starts.
    EXPECT_EQ(vlx_attribute_set_numeric_value(conn, VLX_FD, fd), VLX_OK);
    if (host != nullptr) { EXPECT_EQ(vlx_attribute_set_buffer(conn, VLX_SERVER_HOST, host, 0), VLX_OK); }
    // The ID of an earlier session, offered for resumption. It is passed by its size since it need
    // not be text.
    if (!offeredPeerId.empty()) {
      EXPECT_EQ(vlx_attribute_set_buffer(conn, VLX_PEER_ID, offeredPeerId.data(), static_cast<int>(offeredPeerId.size())), VLX_OK);
    }
    rc = vlx_secure_soc_init(conn);
  }
  ~Connection() {
    // The secure connection goes first because its close may still send through the callbacks; the
    // descriptor has to be open until then.
    if (conn != nullptr) vlx_secure_soc_close(&conn);
    ::close(fd);
  }
  std::string text(int attribute) {
    char *buf = nullptr;
    int n = 0;
    EXPECT_EQ(vlx_attribute_get_buffer(conn, attribute, &buf, &n), VLX_OK);
    // Copied at once by the reported length, so the result depends neither on a terminator nor on
    // how long the library keeps its buffer.
    return buf != nullptr ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int status() {
    int v = 0;
    EXPECT_EQ(vlx_attribute_get_enum(conn, VLX_HANDSHAKE_STATUS, &v), VLX_OK);
    return v;
  }
  // Reads until the text holds a line end or the stream ends; the last read's code in *last.
  std::string readLine(int *last) {
    std::string out;
    char buf[4096];
    int n = 0;
    // A read may return more than one line, so the result can hold bytes after the line end. When
    // the loop stops at a line end *last is VLX_OK; any other code means that the stream ended or
    // failed.
    while ((*last = vlx_secure_soc_read(conn, buf, sizeof buf, &n)) == VLX_OK) {
      out.append(buf, static_cast<size_t>(n));
      if (out.find('\n') != std::string::npos) break;
    }
    return out;
  }
  int write(const std::string &data) {
    int n = -1;
    int r = vlx_secure_soc_write(conn, data.data(), static_cast<int>(data.size()), &n);
    // Success has to mean that all bytes were taken. Because n starts at -1, a count that was
    // never filled in fails the check too.
    if (r == VLX_OK) { EXPECT_EQ(n, static_cast<int>(data.size())); }
    return r;
  }
  int fd = -1;
  vlx_handle conn = nullptr;
  int rc = -1;
};

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    // Makes the shared key database on first use, before the test opens an environment.
    ASSERT_FALSE(clientKeyDb().empty());
  }
  // openssl s_server with the given extra words, serving the server chain by default.
  void sServer(LoopbackPeer &peer, std::vector<std::string> words, const char *cert = "server.pem", const char *key = "server.key") {
    // The words in braces are placeholders for the peer's address and port; the test learns the
    // port from peer.port().
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "{host}:{port}", "-cert", testPki().path(cert),
                                     "-key", testPki().path(key), "-cert_chain", testPki().path("inter.pem"), "-quiet"};
    argv.insert(argv.end(), words.begin(), words.end());
    zeltest::PeerOptions options;
    options.workdir = dir.path();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(peer.start(argv, options)) << peer.describe();
  }
  void python(LoopbackPeer &peer, const char *mode, bool clientAuth = false) {
    std::vector<std::string> argv = {"python3", std::string(ZEL_SOURCE_DIR) + "/standins/vallox/tests/data/tls_peer.py", "{port}",
                                     testPki().path("server-chain.pem"), testPki().path("server.key"), mode};
    if (clientAuth) argv.push_back(testPki().path("root.pem"));
    zeltest::PeerOptions options;
    options.workdir = dir.path();
    ASSERT_TRUE(peer.start(argv, options)) << peer.describe();
  }
  zeltest::TempDir dir;
};

TEST_F(Tls, ServerAndClientAuthenticationUnderBothProtocols) {
  const struct {
    const char *protocol;
    bool clientAuth, fips;
  } cases[] = {{"-tls1_2", false, false}, {"-tls1_3", false, false}, {"-tls1_2", true, false},
               {"-tls1_3", true, false},  {"-tls1_2", false, true},  {"-tls1_3", true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + (c.clientAuth ? " client auth" : "") + (c.fips ? " FIPS handle" : ""));
    LoopbackPeer peer;
    std::vector<std::string> words = {c.protocol};
    // The capital -Verify makes the client certificate mandatory, where -verify would only ask for
    // it. The root goes along as the trust anchor for the client's chain.
    if (c.clientAuth) words.insert(words.end(), {"-Verify", "2", "-CAfile", testPki().path("root.pem")});
    sServer(peer, words);
    Env with({.clientCert = c.clientAuth, .fips = c.fips});
    ASSERT_EQ(with.initRc, VLX_OK);
    Connection conn(with.env, peer.port(), "localhost");
    ASSERT_EQ(conn.rc, VLX_OK) << vlx_strerror(conn.rc) << peer.output();
    EXPECT_EQ(conn.write("ping from the client\n"), VLX_OK);
    EXPECT_EQ(conn.status(), VLX_HANDSHAKE_NEW);
    EXPECT_EQ(conn.text(VLX_PEER_ID).size(), 32u);
    // The second half makes sense only where the server demands a certificate.
    if (!c.clientAuth) continue;
    // Without the client certificate the peer refuses: in the handshake, or (TLS 1.3) at the
    // first read after it.
    Env without;
    // Five seconds instead of ten bound the wait in the handshake and in the read that follows.
    Connection refused(without.env, peer.port(), "localhost", "", "5");
    int last = VLX_OK;
    // In TLS 1.3 the client finishes its handshake before the server has judged its certificate,
    // so rc may be VLX_OK. If the handshake has already failed, last keeps VLX_OK, and either code
    // is enough for the check.
    if (refused.rc == VLX_OK) refused.readLine(&last);
    EXPECT_TRUE(refused.rc != VLX_OK || last != VLX_OK) << refused.rc << " " << last;
  }
}

// A TLS 1.2 server that follows the client's order (s_server without -serverpref) takes the
// first suite it shares from the offer: with forward secrecy whenever one is common, and the
// suites without it still offered. s_server -www names the suite in its status page.
TEST_F(Tls, Tls12OfferPutsForwardSecrecyFirst) {
  // In the second row the client's list "9D9F" names the plain RSA suite first, yet the DHE suite
  // must win, so the offer cannot simply follow the list. In the third row the server knows only
  // suites without forward secrecy, and the handshake must still succeed.
  const struct {
    const char *name;
    std::vector<std::string> serverSuites;
    EnvOptions options;
    const char *suite;
  } cases[] = {
      {"default lists, any suite", {}, {}, "ECDHE-RSA-AES256-GCM-SHA384"},
      {"RSA listed before DHE", {"-cipher", "AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384"}, {.v3 = "9D9F"}, "DHE-RSA-AES256-GCM-SHA384"},
      {"RSA key exchange only", {"-cipher", "AES256-GCM-SHA384:AES128-GCM-SHA256"}, {}, "AES256-GCM-SHA384"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    std::vector<std::string> words = {"-tls1_2", "-www"};
    words.insert(words.end(), c.serverSuites.begin(), c.serverSuites.end());
    sServer(peer, words);
    Env env(c.options);
    ASSERT_EQ(env.initRc, VLX_OK);
    Connection conn(env.env, peer.port(), "localhost");
    ASSERT_EQ(conn.rc, VLX_OK) << vlx_strerror(conn.rc) << peer.output();
    ASSERT_EQ(conn.write("GET / HTTP/1.0\r\n\r\n"), VLX_OK);
    std::string page;
    // readLine stops at each line end, so the loop goes on until the server closes the stream
    // after its page.
    for (int last = VLX_OK; last == VLX_OK;) page += conn.readLine(&last);
    // The words before the name and the line end after it pin the whole name: without them
    // "AES256-GCM-SHA384" would also be found inside "ECDHE-RSA-AES256-GCM-SHA384".
    EXPECT_NE(page.find(std::string("Cipher is ") + c.suite + "\n"), std::string::npos) << page.substr(0, 2000);
  }
}

TEST_F(Tls, OwnCertificateInformation) {
  Env with({.clientCert = true});
  ASSERT_EQ(with.initRc, VLX_OK);
  VlxCertInfoElement *list = nullptr;
  ASSERT_EQ(vlx_attribute_get_cert_info(with.env, VLX_OWN_CERT_INFO, &list), VLX_OK);
  std::string cn, ou, o, c;
  for (VlxCertInfoElement *e = list; e != nullptr; e = e->next) {
    // The value comes with its length, so it is copied by that and not up to a terminator.
    std::string v(e->value, static_cast<size_t>(e->value_length));
    if (e->element_id == VLX_CERT_COMMON_NAME) cn = v;
    if (e->element_id == VLX_CERT_ORG_UNIT) ou = v;
    if (e->element_id == VLX_CERT_ORGANIZATION) o = v;
    if (e->element_id == VLX_CERT_COUNTRY) c = v;
  }
  EXPECT_EQ(cn, "12345");
  EXPECT_EQ(ou, "UVOR AGENT");
  EXPECT_EQ(o, "Zel Org");
  EXPECT_EQ(c, "IT");
  // A label that names no private entry is no failure: there is just no own certificate.
  vlx_handle env = nullptr;
  ASSERT_EQ(vlx_environment_open(&env), VLX_OK);
  ASSERT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_FILE, clientKeyDb().c_str(), 0), VLX_OK);
  ASSERT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_STASH_FILE, clientStash().c_str(), 0), VLX_OK);
  // The root is in the database as a trust anchor without a private key, so the label exists but
  // cannot serve as an own certificate.
  ASSERT_EQ(vlx_attribute_set_buffer(env, VLX_KEYRING_LABEL, "Test Root", 0), VLX_OK);
  ASSERT_EQ(vlx_attribute_set_callback(env, VLX_IO_CALLBACK, &kCallbacks), VLX_OK);
  // The init passes, and only the question for the certificate below reports that there is none.
  ASSERT_EQ(vlx_environment_init(env), VLX_OK);
  EXPECT_EQ(vlx_attribute_get_cert_info(env, VLX_OWN_CERT_INFO, &list), VLX_ERR_NO_CERTIFICATE);
  EXPECT_EQ(vlx_environment_close(&env), VLX_OK);
}

TEST_F(Tls, RefusedHandshakes) {
  // Every row must pass the environment's init and fail in the handshake with its own code, so bad
  // trust, bad dates and a refusal by the peer stay distinguishable.
  const struct {
    const char *name;
    std::vector<std::string> words;
    const char *cert, *key;
    EnvOptions options;
    int rc;
  } cases[] = {
      {"untrusted CA", {}, "other.pem", "other.key", {}, VLX_ERR_UNTRUSTED},
      {"expired", {}, "expired.pem", "expired.key", {}, VLX_ERR_CERT_DATES},
      {"no common suite", {"-tls1_2", "-cipher", "DHE-RSA-AES256-SHA"}, "server.pem", "server.key", {}, VLX_ERR_REFUSED},
      {"no common protocol", {"-tls1_1"}, "server.pem", "server.key", {}, VLX_ERR_REFUSED},
      {"NULL suites only", {"-tls1_2", "-cipher", "NULL-SHA256:NULL-SHA:@SECLEVEL=0"}, "server.pem", "server.key", {.v3 = "3B0201"}, VLX_ERR_REFUSED},
      {"FIPS handle, CHACHA20 only", {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, "server.pem", "server.key", {.fips = true}, VLX_ERR_REFUSED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    sServer(peer, c.words, c.cert, c.key);
    Env env(c.options);
    // Also holds for the row with the NULL suites: the same list makes the init fail only when TLS
    // is switched off too, as the last check of this test shows.
    ASSERT_EQ(env.initRc, VLX_OK);
    Connection conn(env.env, peer.port(), "localhost");
    EXPECT_EQ(conn.rc, c.rc) << vlx_strerror(conn.rc);
  }
  // A peer that answers with bytes that are not TLS, or ends within a record.
  const struct {
    const char *bytes;
    int rc;
  } garbage[] = {{"HTTP/1.0 400 Bad Request\r\n\r\n", VLX_ERR_PROTOCOL}, {"\x16\x03\x03", VLX_ERR_IO}};
  for (const auto &g : garbage) {
    LoopbackPeer peer;
    // The script reads the client's first message before it answers, since closing a socket with
    // unread data could reset the connection and lose the answer. Encoding as latin-1 sends each
    // character of the argument as one byte.
    const std::string script = std::string("import socket,sys\ns=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                                           "s.bind(('127.0.0.1',int(sys.argv[1])));s.listen(4)\nwhile True:\n c,_=s.accept();c.recv(4096);"
                                           "c.sendall(sys.argv[2].encode('latin-1'));c.close()\n");
    zeltest::PeerOptions options;
    options.workdir = dir.path();
    ASSERT_TRUE(peer.start({"python3", "-c", script, "{port}", g.bytes}, options)) << peer.describe();
    Env env;
    Connection conn(env.env, peer.port(), "localhost");
    EXPECT_EQ(conn.rc, g.rc) << vlx_strerror(conn.rc) << " for " << g.bytes;
  }
  // Lists holding NULL suites alone leave nothing to offer.
  Env nothing({.v3 = "3B0201", .tlsOff = true});
  EXPECT_EQ(nothing.initRc, VLX_ERR_NO_CIPHERS);
}

TEST_F(Tls, HostCheckAndServerNameIndication) {
  LoopbackPeer peer;
  python(peer, "sni");
  Env env;
  ASSERT_EQ(env.initRc, VLX_OK);
  // The host is only the name to check: every connection goes to 127.0.0.1. A DNS name is also
  // sent as server name indication, an IP address is not, as the TLS extension allows names only.
  // With no host there is neither a check nor a name.
  const struct {
    const char *host;
    int rc;
    const char *sni;
  } cases[] = {{"localhost", VLX_OK, "sni=localhost\n"}, {"127.0.0.1", VLX_OK, "sni=-\n"}, {nullptr, VLX_OK, "sni=-\n"},
               {"example.invalid", VLX_ERR_UNTRUSTED, nullptr}, {"127.0.0.2", VLX_ERR_UNTRUSTED, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host != nullptr ? c.host : "(unset)");
    Connection conn(env.env, peer.port(), c.host);
    ASSERT_EQ(conn.rc, c.rc) << vlx_strerror(conn.rc);
    // A refused handshake leaves no stream to read from.
    if (c.sni == nullptr) continue;
    int last = 0;
    EXPECT_EQ(conn.readLine(&last), c.sni);
    // The line has been taken, so this read must meet the end of the stream.
    conn.readLine(&last);
    EXPECT_EQ(last, VLX_ERR_CLOSED);
  }
}

TEST_F(Tls, EndOfStreamWithoutCloseNotifyAndTimeOut) {
  LoopbackPeer plain, silent;
  python(plain, "plainclose");
  python(silent, "silent");
  Env env;
  ASSERT_EQ(env.initRc, VLX_OK);
  Connection conn(env.env, plain.port(), "localhost");
  ASSERT_EQ(conn.rc, VLX_OK);
  int last = 0;
  EXPECT_EQ(conn.readLine(&last), "hello\n");
  char buf[16];
  int n = -1;
  // The server drops the connection with no closing alert. The callback returns 0, which must come
  // out as an orderly close with n set from -1 to 0, not as an I/O error.
  EXPECT_EQ(vlx_secure_soc_read(conn.conn, buf, sizeof buf, &n), VLX_ERR_CLOSED);
  EXPECT_EQ(n, 0);
  Connection quiet(env.env, silent.port(), "localhost");
  ASSERT_EQ(quiet.rc, VLX_OK);
  // Shortens the wait to one second after the handshake; the length 2 is "1" and its terminator.
  // The silent server sends nothing, so the poll in receiveWithin runs out and its -1 becomes
  // VLX_ERR_IO.
  ASSERT_EQ(vlx_attribute_set_buffer(quiet.conn, VLX_IOCALLBACK_USERDATA, "1", 2), VLX_OK);
  EXPECT_EQ(vlx_secure_soc_read(quiet.conn, buf, sizeof buf, &n), VLX_ERR_IO);
}

TEST_F(Tls, LargeWrite) {
  LoopbackPeer peer;
  python(peer, "count");
  Env env;
  ASSERT_EQ(env.initRc, VLX_OK);
  Connection conn(env.env, peer.port(), "localhost");
  ASSERT_EQ(conn.rc, VLX_OK);
  // 1 << 20 is 1048576 bytes. A TLS record carries at most 16384 bytes of data, so a single write
  // call has to spread over 64 records or more.
  std::string payload(1 << 20, 'x');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  // The first line tells the server how many bytes follow, and its answer names the number it
  // received.
  EXPECT_EQ(conn.write(std::to_string(payload.size()) + "\n" + payload), VLX_OK);
  int last = 0;
  EXPECT_EQ(conn.readLine(&last), "got 1048576\n");
}

TEST_F(Tls, SecondConnectionResumedOnlyWithTheSamePeer) {
  for (const char *protocol : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(protocol);
    // Two servers with the same certificate but separate ports and sessions: a session of one must
    // not be taken for the other.
    LoopbackPeer a, b;
    sServer(a, {protocol});
    sServer(b, {protocol});
    Env env;
    ASSERT_EQ(env.initRc, VLX_OK);
    std::string first;
    {
      // The inner scope closes the first connection before the second one offers its session.
      Connection conn(env.env, a.port(), "localhost");
      ASSERT_EQ(conn.rc, VLX_OK);
      EXPECT_EQ(conn.status(), VLX_HANDSHAKE_NEW);
      first = conn.text(VLX_PEER_ID);
      EXPECT_EQ(conn.write("one\n"), VLX_OK);
      // TLS 1.3 tickets come after the handshake: a short read takes them in.
      ASSERT_EQ(vlx_attribute_set_buffer(conn.conn, VLX_IOCALLBACK_USERDATA, "1", 2), VLX_OK);
      char buf[16];
      int n = 0;
      // The code is not checked: the server has nothing to say, so the read may well time out. It
      // is there only to let the library process what has arrived.
      vlx_secure_soc_read(conn.conn, buf, sizeof buf, &n);
    }
    // Offering the first ID must resume the session and report the same ID again.
    Connection again(env.env, a.port(), "localhost", first);
    ASSERT_EQ(again.rc, VLX_OK);
    EXPECT_EQ(again.status(), VLX_HANDSHAKE_RESUMED);
    EXPECT_EQ(again.text(VLX_PEER_ID), first);
    // The same ID offered to the other server must lead to a full handshake with an ID of its own,
    // though host name and environment are the same.
    Connection other(env.env, b.port(), "localhost", first);
    ASSERT_EQ(other.rc, VLX_OK);
    EXPECT_EQ(other.status(), VLX_HANDSHAKE_NEW);
    EXPECT_NE(other.text(VLX_PEER_ID), first);
  }
}

TEST_F(Tls, AttributesBeforeInitAndDelayedClose) {
  vlx_handle env = nullptr;
  ASSERT_EQ(vlx_environment_open(&env), VLX_OK);
  const struct {
    int attribute, value;
  } enums[] = {{VLX_CIPHER_V3, VLX_CIPHER_V3_ON}, {VLX_PROTOCOL_TLSV1, VLX_PROTOCOL_TLSV1_ON}, {VLX_CIPHER_V2, VLX_CIPHER_V2_OFF}};
  for (const auto &e : enums) {
    int v = 0;
    EXPECT_EQ(vlx_attribute_get_enum(env, e.attribute, &v), VLX_OK);
    EXPECT_EQ(v, e.value) << e.attribute;
  }
  // Both variables start with values the call must replace: an empty list has to set n to 0, not
  // leave it at -1.
  char *buf = reinterpret_cast<char *>(1);
  int n = -1;
  EXPECT_EQ(vlx_attribute_get_buffer(env, VLX_V2_CIPHER_SPECS, &buf, &n), VLX_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(vlx_attribute_get_buffer(env, VLX_V3_CIPHER_SPECS, &buf, &n), VLX_OK);
  // Two hex digits for each suite make the length even.
  EXPECT_EQ(n % 2, 0);
  EXPECT_GT(n, 0);
  // A known attribute with a bad value and an unknown attribute are told apart by their codes.
  EXPECT_EQ(vlx_attribute_set_enum(env, VLX_FIPS_MODE, 12345), VLX_ERR_BAD_VALUE);
  EXPECT_EQ(vlx_attribute_set_enum(env, 9999, 1), VLX_ERR_BAD_ATTRIBUTE);
  EXPECT_EQ(vlx_environment_init(env), VLX_ERR_BAD_STATE);  // no callbacks yet
  EXPECT_EQ(vlx_environment_close(&env), VLX_OK);
  EXPECT_STRNE(vlx_strerror(VLX_ERR_REFUSED), vlx_strerror(424242));
  // With the delayed close the environment outlives its close until its last connection goes.
  LoopbackPeer peer;
  sServer(peer, {});
  Env delayed;
  ASSERT_EQ(delayed.initRc, VLX_OK);
  // On the heap so that the test decides when it goes: after the close of the environment and
  // before the peer, which was declared earlier, is destroyed.
  auto *conn = new Connection(delayed.env, peer.port(), "localhost");
  ASSERT_EQ(conn->rc, VLX_OK);
  // The close clears the handle in delayed, so its destructor does not close it a second time.
  EXPECT_EQ(vlx_environment_close(&delayed.env), VLX_OK);
  EXPECT_EQ(delayed.env, nullptr);
  EXPECT_EQ(conn->write("still usable\n"), VLX_OK);
  // The last connection goes here, and with it the environment that was closed above.
  delete conn;
}

// Needs no peer and no key database, so it stands outside the fixture. It loads a build of the
// library that takes its default list from an environment variable.
TEST(TlsTestBuild, DefaultV3ListFromTheEnvironment) {
  // Set before the load, so that the value is there whenever the library reads it.
  ASSERT_EQ(::setenv("VLX_TEST_DEFAULT_V3_SPECS", "0A0001090205", 1), 0);
  std::string path = std::string(VALLOX_VARIANT_DIR) + "/default_v3/libvlx7ssl.so";
  void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto open = reinterpret_cast<decltype(&vlx_environment_open)>(::dlsym(h, "vlx_environment_open"));
  auto get = reinterpret_cast<decltype(&vlx_attribute_get_buffer)>(::dlsym(h, "vlx_attribute_get_buffer"));
  auto close = reinterpret_cast<decltype(&vlx_environment_close)>(::dlsym(h, "vlx_environment_close"));
  vlx_handle env = nullptr;
  ASSERT_EQ(open(&env), VLX_OK);
  char *text = nullptr;
  int n = 0;
  EXPECT_EQ(get(env, VLX_V3_CIPHER_SPECS, &text, &n), VLX_OK);
  // The list must come back unchanged, all 12 digits for six suites and in the given order. It is
  // copied before the close, while the handle that gave it is still open.
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "0A0001090205");
  // Has to come before the library is unloaded, since the code of close is part of it.
  close(&env);
  ::dlclose(h);
  ::unsetenv("VLX_TEST_DEFAULT_V3_SPECS");
}

}  // namespace
