// The SSL library's entry points: TLS 1.2 and 1.3 client environments over OpenSSL, all bytes
// through the caller's I/O callbacks, trust anchors and the own certificate from the key
// database, and a small session cache per environment keyed by the peer id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "vallox_km.h"
#pragma GCC visibility push(default)
#include "vallox_ssl.h"
#pragma GCC visibility pop
#include "vlx_files.h"
#include "vlx_keydb.h"
#include "vlx_stash.h"

namespace {

// The two marks tell the handle kinds apart, since both travel as the same vlx_handle. asEnv and
// asConn read the mark through a cast, so magic must stay the first member of both structs.
constexpr uint32_t kEnvMagic = 0x564c5845;   // "VLXE"
constexpr uint32_t kConnMagic = 0x564c5843;  // "VLXC"

// The suites offered unless the caller sets its own lists.
#ifndef VLX_DEFAULT_V3_SPECS
#define VLX_DEFAULT_V3_SPECS "9D9C3D3C352F"
#endif
// Four hex digits for each suite, read by resolveList: "1302" becomes the bytes 0x13 0x02.
constexpr const char *kDefaultTlsSpecs = "130213031301C02CC030C02BC02FCCA9CCA8C024C028C023C027C00AC014C009C013";

// Owns the nodes built by appendInfo, which come from calloc and malloc and therefore go back
// through free. Callers of the API only borrow the head.
struct CertInfoList {
  VlxCertInfoElement *head = nullptr;
  ~CertInfoList() { clear(); }
  void clear() {
    while (head != nullptr) {
      VlxCertInfoElement *next = head->next;
      std::free(head->value);
      std::free(head);
      head = next;
    }
  }
};

// Settings, TLS context and session cache shared by the connections opened from it. The attributes
// may change until initialized is set and are read without a lock after that. A closed environment
// lives on until its last connection is released.
struct Environment {
  uint32_t magic = kEnvMagic;
  std::string keyringFile, keyringLabel, stashFile;
  std::string v3Specs, tlsSpecs;
  int cipherV3 = VLX_CIPHER_V3_ON, protocolTls = VLX_PROTOCOL_TLSV1_ON;
  int closeOption = VLX_CLOSE_IMMEDIATE, fips = VLX_FIPS_OFF, provider = VLX_PROVIDER_DEFAULT, desDeprecated = 0;
  // Only the two V3 values affect sessions: the timeout in seconds, where 86400 is one day, and
  // the number of cached peers. The V2 values are merely stored and given back.
  int v2Timeout = 100, v3Timeout = 86400, v2CacheSize = 256, v3CacheSize = 8;
  VlxIoCallbacks callbacks{};
  bool callbacksSet = false, initialized = false, closed = false;
  SSL_CTX *ctx = nullptr;
  BIO_METHOD *bioMethod = nullptr;
  OSSL_LIB_CTX *fipsLibCtx = nullptr;
  vlx::X509Ptr ownCert;
  CertInfoList certInfo;
  std::mutex mutex;  // guards the session cache and the connection count
  // Oldest first, each peer id with a session reference that the cache owns. newSession adds at
  // the back and evicts from the front.
  std::deque<std::pair<std::string, SSL_SESSION *>> sessions;
  int connections = 0;

  Environment() {
    const char *v3 = VLX_DEFAULT_V3_SPECS;
#ifdef VLX_TEST_DEFAULT_V3_FROM_ENV
    // Test build only: the default V3 list comes from the environment.
    if (const char *e = std::getenv("VLX_TEST_DEFAULT_V3_SPECS")) v3 = e;
#endif
    v3Specs = v3;
    tlsSpecs = kDefaultTlsSpecs;
  }
  // The deque holds raw pointers, so its references are dropped by hand. The library context goes
  // after ctx, which was created from it.
  ~Environment() {
    for (auto &s : sessions) SSL_SESSION_free(s.second);
    SSL_CTX_free(ctx);
    BIO_meth_free(bioMethod);
    OSSL_LIB_CTX_free(fipsLibCtx);
  }
};

// One TLS connection. offeredPeerId is what the caller set, while peerId is worked out from the
// socket and host during the handshake; a cached session is used only when the two agree.
struct Connection {
  uint32_t magic = kConnMagic;
  Environment *env = nullptr;
  std::string userData, offeredPeerId, peerId, serverHost, sessionId;
  bool userDataSet = false;
  int fd = -1;
  SSL *ssl = nullptr;
  // ioFailed and eof are set in the BIO functions and stay set. The result mapping reads them
  // because OpenSSL's own error does not show what the callback met.
  bool handshaken = false, ioFailed = false, eof = false, protocolError = false;
  int handshakeStatus = 0;
  // SSL_free also releases the BIO, which carries a plain pointer back to this object.
  ~Connection() { SSL_free(ssl); }
};

// Null and a handle of the other kind both give null. The memory is read to find out, so a handle
// that was already closed must not be passed.
Environment *asEnv(vlx_handle h) {
  auto *e = static_cast<Environment *>(h);
  return e != nullptr && e->magic == kEnvMagic ? e : nullptr;
}
Connection *asConn(vlx_handle h) {
  auto *c = static_cast<Connection *>(h);
  return c != nullptr && c->magic == kConnMagic ? c : nullptr;
}

template <typename F>
int guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return VLX_ERR_NO_MEMORY;
  } catch (...) {
    return VLX_ERR_INTERNAL;
  }
}

// --- I/O through the callbacks ---

int bioWrite(BIO *b, const char *data, int length) {
  auto *c = static_cast<Connection *>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  int done = 0;
  while (done < length) {
    int n = c->env->callbacks.send(c->fd, data + done, length - done, c->userDataSet ? c->userData.data() : nullptr);
    if (n <= 0) {
      c->ioFailed = true;
      return -1;
    }
    done += n;
  }
  return length;
}

int bioRead(BIO *b, char *data, int length) {
  auto *c = static_cast<Connection *>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  // Once the stream has ended the callback is not asked again.
  if (c->eof) return 0;
  int n = c->env->callbacks.receive(c->fd, data, length, c->userDataSet ? c->userData.data() : nullptr);
  // Must come before the tests below: if 100 bytes were asked for and 120 are claimed, the result
  // becomes -1 and counts as an I/O failure.
  if (n > length) n = -1;  // a callback that claims more than it was given is broken
  if (n == 0) c->eof = true;
  if (n < 0) c->ioFailed = true;
  return n < 0 ? -1 : n;
}

// OpenSSL flushes the BIO during the handshake and treats any result but success as an error.
// Other controls are answered with 0.
long bioCtrl(BIO *, int command, long, void *) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO *b) {
  // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
  BIO_set_init(b, 1);
  return 1;
}

// --- cipher lists ---

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Suites without encryption or authentication, and those needing a pre-shared key, are no use.
bool usable(const SSL_CIPHER *c, bool fips) {
  int cipher = SSL_CIPHER_get_cipher_nid(c), auth = SSL_CIPHER_get_auth_nid(c), kx = SSL_CIPHER_get_kx_nid(c);
  // TLS 1.3 suites name no particular authentication or key exchange, so they pass these two
  // tests.
  if (cipher == NID_undef || auth == NID_auth_null || auth == NID_auth_psk || auth == NID_auth_srp) return false;
  if (kx == NID_kx_psk || kx == NID_kx_ecdhe_psk || kx == NID_kx_dhe_psk || kx == NID_kx_rsa_psk || kx == NID_kx_srp) return false;
  if (!fips) return true;
  // FIPS handles: AES-GCM, or AES-CBC with a SHA-2 MAC.
  if (cipher == NID_aes_128_gcm || cipher == NID_aes_256_gcm) return true;
  // The GCM suites, which have no separate MAC, have already returned, so this looks at the MAC of
  // a CBC suite. AES-CBC with SHA-1 is refused here.
  int digest = SSL_CIPHER_get_digest_nid(c);
  return (cipher == NID_aes_128_cbc || cipher == NID_aes_256_cbc) && (digest == NID_sha256 || digest == NID_sha384);
}

// Appends the suites of a list (width 2 for V3 codes, 4 for TLS codes) in their list order.
void resolveList(SSL *probe, const std::string &codes, size_t width, bool fips, std::vector<const SSL_CIPHER *> &tls12,
                 std::vector<const SSL_CIPHER *> &tls13) {
  // Takes complete codes only: with width 4, "1302130" gives the suite 1302 and the three digits
  // left over are ignored.
  for (size_t i = 0; i + width <= codes.size(); i += width) {
    int v[4] = {0, 0, 0, 0};
    bool ok = true;
    for (size_t k = 0; k < width; ++k) ok = ok && (v[k] = hexValue(codes[i + k])) >= 0;
    // One bad digit drops its whole code, and reading continues at the next code boundary.
    if (!ok) continue;
    unsigned char bytes[2];
    // A V3 code is the second byte of a suite whose first byte is zero: "9D" becomes 00 9D, while
    // the TLS code "C02C" becomes C0 2C.
    if (width == 2) {
      bytes[0] = 0x00;
      bytes[1] = static_cast<unsigned char>(v[0] << 4 | v[1]);
    } else {
      bytes[0] = static_cast<unsigned char>(v[0] << 4 | v[1]);
      bytes[1] = static_cast<unsigned char>(v[2] << 4 | v[3]);
    }
    // The lookup needs an SSL object, which is what the probe is for. Codes this OpenSSL does not
    // know are passed over, so one list can serve different builds.
    const SSL_CIPHER *c = SSL_CIPHER_find(probe, bytes);
    if (c == nullptr || !usable(c, fips)) continue;
    bool v13 = bytes[0] == 0x13;
    // A TLS list holds ECDHE and TLS 1.3 suites only; a V3 list no TLS 1.3 ones.
    if (width == 2 && v13) continue;
    if (width == 4 && !v13 && SSL_CIPHER_get_kx_nid(c) != NID_kx_ecdhe) continue;
    (v13 ? tls13 : tls12).push_back(c);
  }
}

// TLS 1.2 suites are offered with forward secrecy first: ECDHE, then DHE, then the rest (plain
// RSA key exchange), each group in its list order, so that a server honouring the client's
// order never picks a suite without it while one with it is common.
int keyExchangeRank(const SSL_CIPHER *c) {
  const int kx = SSL_CIPHER_get_kx_nid(c);
  return kx == NID_kx_ecdhe ? 0 : kx == NID_kx_dhe ? 1 : 2;
}

// Takes the vector by value because it may sort it. The stable sort keeps list order inside a
// group, and the colon is the separator both OpenSSL setters expect.
std::string joinedNames(std::vector<const SSL_CIPHER *> suites, bool byKeyExchange) {
  if (byKeyExchange)
    std::stable_sort(suites.begin(), suites.end(),
                     [](const SSL_CIPHER *a, const SSL_CIPHER *b) { return keyExchangeRank(a) < keyExchangeRank(b); });
  std::string out;
  for (const SSL_CIPHER *c : suites) {
    if (!out.empty()) out += ':';
    out += SSL_CIPHER_get_name(c);
  }
  return out;
}

// Turns the two code lists into OpenSSL's cipher settings and narrows the protocol range to
// versions that have a suite.
int applyCiphers(Environment *e) {
  SSL *probe = SSL_new(e->ctx);
  if (probe == nullptr) return VLX_ERR_INTERNAL;
  std::vector<const SSL_CIPHER *> suites12, suites13;
  bool fips = e->fips == VLX_FIPS_ON;
  if (e->cipherV3 == VLX_CIPHER_V3_ON) resolveList(probe, e->v3Specs, 2, fips, suites12, suites13);
  if (e->protocolTls == VLX_PROTOCOL_TLSV1_ON) resolveList(probe, e->tlsSpecs, 4, fips, suites12, suites13);
  // Both lists feed the same vectors, V3 first. A V3 code 9D is gathered before a TLS code C030
  // but offered after it, since plain RSA ranks 2 and ECDHE ranks 0.
  const std::string tls12 = joinedNames(suites12, true), tls13 = joinedNames(suites13, false);
  SSL_free(probe);
  if (tls12.empty() && tls13.empty()) return VLX_ERR_NO_CIPHERS;
  // The TLS 1.2 list is not set in this case, so the minimum version is raised; otherwise OpenSSL
  // would offer its built-in TLS 1.2 suites.
  if (tls12.empty()) {
    SSL_CTX_set_min_proto_version(e->ctx, TLS1_3_VERSION);
  } else if (SSL_CTX_set_cipher_list(e->ctx, tls12.c_str()) != 1) {
    return VLX_ERR_NO_CIPHERS;
  }
  if (tls13.empty()) SSL_CTX_set_max_proto_version(e->ctx, TLS1_2_VERSION);
  // Runs even with no TLS 1.3 suite chosen, so that OpenSSL's built-in list does not stay in
  // force.
  if (SSL_CTX_set_ciphersuites(e->ctx, tls13.c_str()) != 1) return VLX_ERR_NO_CIPHERS;
  ERR_clear_error();
  return VLX_OK;
}

// --- key database ---

int loadKeyring(Environment *e) {
  if (e->keyringFile.empty()) return VLX_OK;  // no trust anchors: every peer is untrusted
  if (e->stashFile.empty()) return VLX_ERR_STASH;
  std::vector<unsigned char> stash, bytes;
  std::string password;
  if (!vlx::readWholeFile(e->stashFile, stash) || !vlx::decodeStash(stash.data(), stash.size(), password)) return VLX_ERR_STASH;
  std::vector<vlx::KeyDbEntry> entries;
  if (!vlx::readWholeFile(e->keyringFile, bytes) || vlx::parseKeyDb(bytes.data(), bytes.size(), password, entries) != VLXKM_OK) {
    OPENSSL_cleanse(password.data(), password.size());
    return VLX_ERR_KEYRING;
  }
  // Every certificate entry is a trust anchor on its own, intermediates included.
  X509_STORE *store = SSL_CTX_get_cert_store(e->ctx);
  // Lets verification end at any certificate in the store. Without the flag OpenSSL would insist
  // on reaching a self-signed root.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  for (const vlx::KeyDbEntry &entry : entries) {
    // Entries with a private key are own certificates and do not become anchors. One that cannot
    // be added is passed over and its error cleared. The store takes its own reference, so the
    // entries may go when this function returns.
    if (entry.epki.empty() && X509_STORE_add_cert(store, entry.cert.get()) != 1) ERR_clear_error();
  }
  int rc = VLX_OK;
  // No label means no client certificate. A label without a matching key entry is not an error
  // here either: ownCert stays empty, and vlx_attribute_get_cert_info later answers
  // VLX_ERR_NO_CERTIFICATE.
  if (!e->keyringLabel.empty()) {
    for (size_t i = 0; i < entries.size() && rc == VLX_OK; ++i) {
      if (entries[i].label != e->keyringLabel || entries[i].epki.empty()) continue;
      vlx::PkeyPtr key = vlx::decryptPrivateKey(entries[i].epki, password);
      if (!key || SSL_CTX_use_certificate(e->ctx, entries[i].cert.get()) != 1 || SSL_CTX_use_PrivateKey(e->ctx, key.get()) != 1 ||
          SSL_CTX_check_private_key(e->ctx) != 1) {
        rc = VLX_ERR_OWN_CERTIFICATE;
        break;
      }
      std::vector<size_t> chain = vlx::chainOf(entries, i);
      // Starts at 1 because the own certificate, at index 0, is already set. The add1 form takes
      // its own reference.
      for (size_t k = 1; k < chain.size(); ++k) SSL_CTX_add1_chain_cert(e->ctx, entries[chain[k]].cert.get());
      // The entry keeps its reference and frees it at the end of this function, so ownCert needs
      // one of its own.
      X509_up_ref(entries[i].cert.get());
      e->ownCert.reset(entries[i].cert.get());
      break;
    }
  }
  OPENSSL_cleanse(password.data(), password.size());
  ERR_clear_error();
  return rc;
}

// --- session cache ---

int newSession(SSL *ssl, SSL_SESSION *session) {
  auto *c = static_cast<Connection *>(SSL_get_app_data(ssl));
  // Without a peer id the session could not be tied to a peer, so it is not cached.
  if (c == nullptr || c->peerId.empty()) return 0;
  Environment *e = c->env;
  std::lock_guard lock(e->mutex);
  if (e->v3CacheSize <= 0) return 0;
  // Each peer has at most one session. The old one is removed and the new one goes to the back,
  // which also makes it the last to be evicted.
  for (auto it = e->sessions.begin(); it != e->sessions.end(); ++it) {
    if (it->first == c->peerId) {
      SSL_SESSION_free(it->second);
      e->sessions.erase(it);
      break;
    }
  }
  e->sessions.emplace_back(c->peerId, session);
  // With the default size of 8, the ninth peer pushes out the one whose session is oldest.
  while (static_cast<int>(e->sessions.size()) > e->v3CacheSize) {
    SSL_SESSION_free(e->sessions.front().second);
    e->sessions.pop_front();
  }
  return 1;  // the cache keeps the reference
}

// A fixed-length, zero-free text made from the peer's address and the host it is checked for.
std::string peerIdOf(int fd, const std::string &host) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  // A failure gives an empty id, which means the session is neither offered nor cached; the
  // handshake itself goes on.
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0) return {};
  std::string key(reinterpret_cast<const char *>(&addr), length);
  // The zero byte separates address and host. A host cannot contain one, because
  // vlx_attribute_set_buffer refuses it.
  key += '\0';
  key += host;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(key.data(), key.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
  char out[33];
  // The first 16 of the 32 digest bytes, at two hex digits each, make the 32 characters.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", md[i]);
  return std::string(out, 32);
}

// Drops one connection from the count and finishes a delayed close when it was the last. The
// decision is made under the lock, but the delete comes after it, since the mutex is part of the
// object.
void releaseConnection(Environment *e) {
  bool destroy;
  {
    std::lock_guard lock(e->mutex);
    --e->connections;
    destroy = e->closed && e->connections == 0;
  }
  if (destroy) delete e;
}

// --- handshake results ---

bool isDateError(long v) {
  return v == X509_V_ERR_CERT_HAS_EXPIRED || v == X509_V_ERR_CERT_NOT_YET_VALID || v == X509_V_ERR_CRL_HAS_EXPIRED ||
         v == X509_V_ERR_CRL_NOT_YET_VALID;
}

// Turns a failed SSL_connect into one code. The order matters, as one cause leaves several traces:
// a failed callback wins, then a verification error, then what the TLS library reports. The end of
// the stream comes late because a peer often sends an alert and then closes.
int handshakeCode(Connection *c) {
  unsigned long err = ERR_peek_error();
  int reason = ERR_GET_REASON(err);
  // Stays X509_V_OK when no certificate has been checked yet, so an early failure falls through to
  // the tests below.
  long verify = SSL_get_verify_result(c->ssl);
  ERR_clear_error();
  if (c->ioFailed) return VLX_ERR_IO;
  if (verify != X509_V_OK) return isDateError(verify) ? VLX_ERR_CERT_DATES : VLX_ERR_UNTRUSTED;
  if (ERR_GET_LIB(err) == ERR_LIB_SSL) {
    // OpenSSL reports a received alert as its number plus this offset of 1000: alert 40, handshake
    // failure, appears as reason 1040.
    if (reason >= SSL_AD_REASON_OFFSET) return VLX_ERR_REFUSED;  // an alert from the peer
    switch (reason) {
      case SSL_R_NO_CIPHERS_AVAILABLE:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_NO_SHARED_CIPHER:
        return VLX_ERR_REFUSED;
      default:
        break;
    }
  }
  if (c->eof) return VLX_ERR_IO;
  return VLX_ERR_PROTOCOL;
}

int transferCode(Connection *c, int result) {
  // Must run before the queue is cleared, because SSL_get_error looks at the queue.
  int error = SSL_get_error(c->ssl, result);
  ERR_clear_error();
  if (c->ioFailed) return VLX_ERR_IO;
  if (error == SSL_ERROR_ZERO_RETURN || c->eof) return VLX_ERR_CLOSED;
  // Remembered for vlx_secure_soc_close, which then does not keep the session resumable.
  c->protocolError = true;
  return VLX_ERR_PROTOCOL;
}

// --- certificate information ---

bool appendInfo(VlxCertInfoElement **tail, int id, const std::string &value) {
  auto *el = static_cast<VlxCertInfoElement *>(std::calloc(1, sizeof(VlxCertInfoElement)));
  if (el == nullptr) return false;
  el->value = static_cast<char *>(std::malloc(value.size() + 1));
  if (el->value == nullptr) {
    std::free(el);
    return false;
  }
  std::memcpy(el->value, value.c_str(), value.size() + 1);
  el->element_id = id;
  el->value_length = static_cast<int>(value.size());
  *tail = el;
  return true;
}

std::string nameText(X509_NAME *name) {
  BIO *mem = BIO_new(BIO_s_mem());
  if (mem == nullptr) return {};
  // Dropping the ESC_MSB flag leaves non-ASCII letters as UTF-8 instead of backslash escapes.
  X509_NAME_print_ex(mem, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  long n = BIO_get_mem_data(mem, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(mem);
  return out;
}

// The time is given in UTC: 0 becomes "1970-01-01 00:00:00".
std::string dateText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// Needs ownCert to be set. The list is built once during initialisation and then only lent out. A
// row whose text is empty still gets an element, with length 0.
int buildCertInfo(Environment *e) {
  e->certInfo.clear();
  X509 *cert = e->ownCert.get();
  X509_NAME *subject = X509_get_subject_name(cert);
  const std::pair<int, std::string> rows[] = {
      {VLX_CERT_SUBJECT, nameText(subject)},
      {VLX_CERT_ISSUER, nameText(X509_get_issuer_name(cert))},
      {VLX_CERT_COMMON_NAME, vlx::nameField(subject, NID_commonName)},
      {VLX_CERT_COUNTRY, vlx::nameField(subject, NID_countryName)},
      {VLX_CERT_ORGANIZATION, vlx::nameField(subject, NID_organizationName)},
      {VLX_CERT_ORG_UNIT, vlx::nameField(subject, NID_organizationalUnitName)},
      {VLX_CERT_VALIDITY_START, dateText(vlx::certNotBefore(cert))},
      {VLX_CERT_VALIDITY_END, dateText(vlx::certNotAfter(cert))},
  };
  VlxCertInfoElement **tail = &e->certInfo.head;
  for (const auto &[id, value] : rows) {
    if (!appendInfo(tail, id, value)) {
      e->certInfo.clear();
      return VLX_ERR_NO_MEMORY;
    }
    tail = &(*tail)->next;
  }
  return VLX_OK;
}

// Builds everything the connections share. The I/O callbacks must have been set, since the
// connections have no other way to move bytes.
int initEnvironment(Environment *e) {
  if (!e->callbacksSet) return VLX_ERR_BAD_STATE;
  // Null stands for OpenSSL's default library context.
  OSSL_LIB_CTX *libctx = nullptr;
  if (e->fips == VLX_FIPS_ON) {
    // The system's FIPS provider where one is installed; without it FIPS mode is the suite
    // restriction alone, never a failure.
    e->fipsLibCtx = OSSL_LIB_CTX_new();
    if (e->fipsLibCtx != nullptr && OSSL_PROVIDER_available(e->fipsLibCtx, "fips") != 1) {
      OSSL_LIB_CTX_free(e->fipsLibCtx);
      e->fipsLibCtx = nullptr;
    }
    // The "base" provider supplies the encoders and decoders that the FIPS one does not have.
    // Loading both into a separate context leaves the rest of the process on its usual providers.
    if (e->fipsLibCtx != nullptr && (OSSL_PROVIDER_load(e->fipsLibCtx, "fips") == nullptr ||
                                     OSSL_PROVIDER_load(e->fipsLibCtx, "base") == nullptr)) {
      OSSL_LIB_CTX_free(e->fipsLibCtx);
      e->fipsLibCtx = nullptr;
    }
    libctx = e->fipsLibCtx;
    ERR_clear_error();
  }
  e->ctx = SSL_CTX_new_ex(libctx, nullptr, TLS_client_method());
  if (e->ctx == nullptr) return VLX_ERR_INTERNAL;
  // The full range comes first, because applyCiphers may narrow it afterwards.
  SSL_CTX_set_min_proto_version(e->ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(e->ctx, TLS1_3_VERSION);
  // A peer that closes without a closing alert is treated as a normal end of data, and requests to
  // renegotiate are refused.
  SSL_CTX_set_options(e->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // Whole reads of what has arrived, rather than a record header and then its body: half the
  // callbacks, each of which may wait.
  SSL_CTX_set_read_ahead(e->ctx, 1);
  // With no callback given, OpenSSL's own verdict stands and an unverified server ends the
  // handshake.
  SSL_CTX_set_verify(e->ctx, SSL_VERIFY_PEER, nullptr);
  // Client mode makes OpenSSL call newSession. The internal store is off, so the environment's own
  // cache is the one that decides about size and reuse.
  SSL_CTX_set_session_cache_mode(e->ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(e->ctx, newSession);
  SSL_CTX_set_timeout(e->ctx, e->v3Timeout);
  // Later steps use earlier results: the certificate information needs the own certificate that
  // loadKeyring sets.
  int rc = applyCiphers(e);
  if (rc == VLX_OK) rc = loadKeyring(e);
  if (rc == VLX_OK && e->ownCert) rc = buildCertInfo(e);
  if (rc == VLX_OK) {
    e->bioMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vallox callbacks");
    if (e->bioMethod == nullptr || BIO_meth_set_write(e->bioMethod, bioWrite) != 1 || BIO_meth_set_read(e->bioMethod, bioRead) != 1 ||
        BIO_meth_set_ctrl(e->bioMethod, bioCtrl) != 1 || BIO_meth_set_create(e->bioMethod, bioCreate) != 1)
      rc = VLX_ERR_NO_MEMORY;
  }
  // The environment stays uninitialised after a failure, so its attributes can still be changed.
  if (rc != VLX_OK) {
    SSL_CTX_free(e->ctx);
    e->ctx = nullptr;
    e->ownCert.reset();
    e->certInfo.clear();
    ERR_clear_error();
    return rc;
  }
  e->initialized = true;
  return VLX_OK;
}

// Sets up the SSL object and runs the handshake in one blocking call. c->ssl is set even when it
// fails, so vlx_secure_soc_init refuses a second try and a new connection has to be opened.
int handshake(Connection *c) {
  Environment *e = c->env;
  c->ssl = SSL_new(e->ctx);
  BIO *bio = c->ssl != nullptr ? BIO_new(e->bioMethod) : nullptr;
  if (bio == nullptr) return VLX_ERR_NO_MEMORY;
  BIO_set_data(bio, c);
  // The SSL object takes over the BIO; passing the same one for both directions uses a single
  // reference.
  SSL_set_bio(c->ssl, bio, bio);
  SSL_set_app_data(c->ssl, c);
  // With no server host set, the chain is verified but no name is compared.
  if (!c->serverHost.empty()) {
    unsigned char ip[16];
    bool literal = inet_pton(AF_INET, c->serverHost.c_str(), ip) == 1 || inet_pton(AF_INET6, c->serverHost.c_str(), ip) == 1;
    // An address is compared with the certificate's IP entries and is not sent as a server name,
    // because that extension carries DNS names only.
    if (literal) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl), c->serverHost.c_str()) != 1) return VLX_ERR_BAD_VALUE;
    } else if (SSL_set_tlsext_host_name(c->ssl, c->serverHost.c_str()) != 1 || SSL_set1_host(c->ssl, c->serverHost.c_str()) != 1) {
      return VLX_ERR_BAD_VALUE;
    }
  }
  // Has to be known before SSL_connect, which may already call newSession, and that files the
  // session under this id.
  c->peerId = peerIdOf(c->fd, c->serverHost);
  // A cached session is offered only to the peer it was made with.
  if (!c->offeredPeerId.empty() && c->offeredPeerId == c->peerId) {
    // The lock must end before SSL_connect: newSession takes the same mutex, which is not
    // recursive.
    std::lock_guard lock(e->mutex);
    for (auto &s : e->sessions) {
      if (s.first == c->peerId && SSL_SESSION_is_resumable(s.second)) SSL_set_session(c->ssl, s.second);
    }
  }
  // handshakeCode looks at the oldest queued error, so leftovers from earlier calls would be taken
  // for this handshake's.
  ERR_clear_error();
  int r = SSL_connect(c->ssl);
  if (r != 1) return handshakeCode(c);
  c->handshaken = true;
  c->handshakeStatus = SSL_session_reused(c->ssl) ? VLX_HANDSHAKE_RESUMED : VLX_HANDSHAKE_NEW;
  // Two uppercase hex digits for each byte, so a 32-byte id gives 64 characters.
  unsigned int idLength = 0;
  const unsigned char *id = SSL_SESSION_get_id(SSL_get_session(c->ssl), &idLength);
  c->sessionId.clear();
  for (unsigned int i = 0; i < idLength; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    c->sessionId += hex;
  }
  return VLX_OK;
}

// Returns a pointer to the field itself, which lets reading and writing share one mapping. Null
// means the attribute is not a text of an environment.
std::string *envText(Environment *e, int attribute) {
  switch (attribute) {
    case VLX_KEYRING_FILE: return &e->keyringFile;
    case VLX_KEYRING_LABEL: return &e->keyringLabel;
    case VLX_KEYRING_STASH_FILE: return &e->stashFile;
    case VLX_V3_CIPHER_SPECS: return &e->v3Specs;
    case VLX_TLS_CIPHER_SPECS: return &e->tlsSpecs;
    default: return nullptr;
  }
}

int *envNumber(Environment *e, int attribute) {
  switch (attribute) {
    case VLX_V2_SESSION_TIMEOUT: return &e->v2Timeout;
    case VLX_V3_SESSION_TIMEOUT: return &e->v3Timeout;
    case VLX_V2_SID_CACHE_SIZE: return &e->v2CacheSize;
    case VLX_V3_SID_CACHE_SIZE: return &e->v3CacheSize;
    default: return nullptr;
  }
}

// The enumeration attributes of an environment with the values each accepts.
struct EnumRow {
  int attribute;
  // A pointer to member, so one row serves both vlx_attribute_set_enum and vlx_attribute_get_enum.
  int Environment::*field;
  int first, second;
};
const EnumRow kEnumRows[] = {
    {VLX_CIPHER_V3, &Environment::cipherV3, VLX_CIPHER_V3_ON, VLX_CIPHER_V3_OFF},
    {VLX_PROTOCOL_TLSV1, &Environment::protocolTls, VLX_PROTOCOL_TLSV1_ON, VLX_PROTOCOL_TLSV1_OFF},
    {VLX_CLOSE_OPTION, &Environment::closeOption, VLX_CLOSE_IMMEDIATE, VLX_CLOSE_DELAYED},
    {VLX_FIPS_MODE, &Environment::fips, VLX_FIPS_ON, VLX_FIPS_OFF},
    {VLX_CRYPTO_PROVIDER, &Environment::provider, VLX_PROVIDER_DEFAULT, VLX_PROVIDER_NAX},
    {VLX_DES_DEPRECATED, &Environment::desDeprecated, 0, 1},
};

const EnumRow *enumRow(int attribute) {
  for (const EnumRow &r : kEnumRows) {
    if (r.attribute == attribute) return &r;
  }
  return nullptr;
}

struct CodeText {
  int code;
  const char *text;
};
// A code missing from this table gets the general text of vlx_strerror, so a new code needs a row
// here.
const CodeText kCodeTexts[] = {
    {VLX_OK, "Success"},
    {VLX_ERR_BAD_ARGUMENT, "An argument is missing or out of range"},
    {VLX_ERR_NO_MEMORY, "Out of memory"},
    {VLX_ERR_BAD_HANDLE, "The handle is empty or of the wrong kind"},
    {VLX_ERR_BAD_ATTRIBUTE, "The attribute is unknown or does not apply here"},
    {VLX_ERR_BAD_VALUE, "The attribute value is not accepted"},
    {VLX_ERR_BAD_STATE, "The handle is not in a state that allows this call"},
    {VLX_ERR_NO_CERTIFICATE, "No certificate with a private key under the label"},
    {VLX_ERR_KEYRING, "The key database cannot be read"},
    {VLX_ERR_STASH, "The stash file cannot be read"},
    {VLX_ERR_IO, "I/O failure, time-out or stop"},
    {VLX_ERR_NO_CIPHERS, "No usable cipher suite"},
    {VLX_ERR_INTERNAL, "Internal TLS failure"},
    {VLX_ERR_UNTRUSTED, "The peer's certificate is not trusted or does not match its name"},
    {VLX_ERR_CERT_DATES, "A certificate has expired or is not yet valid"},
    {VLX_ERR_PROTOCOL, "The peer broke the TLS protocol"},
    {VLX_ERR_OWN_CERTIFICATE, "The own certificate or its key cannot be used"},
    {VLX_ERR_REFUSED, "The peer refused the handshake, or there is no common protocol or cipher suite"},
    {VLX_ERR_CLOSED, "The peer closed the connection"},
};

}  // namespace

extern "C" {

// Gives an environment with its default settings. It must be initialised before connections can be
// opened and is released with vlx_environment_close.
int vlx_environment_open(vlx_handle *environment) {
  if (environment == nullptr) return VLX_ERR_BAD_ARGUMENT;
  return guarded([&]() -> int {
    *environment = new Environment;
    return VLX_OK;
  });
}

int vlx_environment_init(vlx_handle environment) {
  Environment *e = asEnv(environment);
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  if (e->initialized) return VLX_ERR_BAD_STATE;
  return guarded([&]() -> int { return initEnvironment(e); });
}

// With connections open, the immediate option refuses and leaves the handle usable. The delayed
// option marks the environment closed, and the last vlx_secure_soc_close deletes it. In both
// successful cases the caller's handle becomes null.
int vlx_environment_close(vlx_handle *environment) {
  if (environment == nullptr) return VLX_ERR_BAD_ARGUMENT;
  Environment *e = asEnv(*environment);
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  bool destroy;
  {
    std::lock_guard lock(e->mutex);
    if (e->connections > 0 && e->closeOption != VLX_CLOSE_DELAYED) return VLX_ERR_BAD_STATE;
    e->closed = true;
    destroy = e->connections == 0;
  }
  *environment = nullptr;
  if (destroy) delete e;
  return VLX_OK;
}

int vlx_secure_soc_open(vlx_handle environment, vlx_handle *connection) {
  Environment *e = asEnv(environment);
  if (connection == nullptr) return VLX_ERR_BAD_ARGUMENT;
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  if (!e->initialized) return VLX_ERR_BAD_STATE;
  return guarded([&]() -> int {
    // Allocated before the count is raised, so running out of memory cannot leave a connection
    // counted that does not exist.
    auto c = std::make_unique<Connection>();
    c->env = e;
    {
      // The closed test and the increment share one lock, so a close cannot slip in between and
      // delete the environment.
      std::lock_guard lock(e->mutex);
      if (e->closed) return VLX_ERR_BAD_STATE;
      ++e->connections;
    }
    *connection = c.release();
    return VLX_OK;
  });
}

int vlx_secure_soc_init(vlx_handle connection) {
  Connection *c = asConn(connection);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  // The descriptor starts at -1, so VLX_FD must have been set. An existing SSL object means the
  // handshake was already tried.
  if (c->ssl != nullptr || c->fd < 0) return VLX_ERR_BAD_STATE;
  return guarded([&]() -> int { return handshake(c); });
}

int vlx_secure_soc_close(vlx_handle *connection) {
  if (connection == nullptr) return VLX_ERR_BAD_ARGUMENT;
  Connection *c = asConn(*connection);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  if (c->handshaken && !c->protocolError) {
    // A session stays resumable after a clean end, an end of stream or a time-out; only a
    // broken protocol drops it.
    if (!c->ioFailed && !c->eof) SSL_shutdown(c->ssl);
    // SSL_free marks a session as not resumable when the connection was not shut down. Setting
    // both flags avoids that without sending anything.
    SSL_set_shutdown(c->ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  }
  ERR_clear_error();
  // Kept aside because c is about to go. The environment is released last: it may be deleted
  // there, and the SSL object still uses its context and BIO method.
  Environment *e = c->env;
  delete c;
  *connection = nullptr;
  releaseConnection(e);
  return VLX_OK;
}

// Returns as soon as some data is there, so *bytesRead may be less than length. It is 0 on a
// failure that comes after the argument checks.
int vlx_secure_soc_read(vlx_handle connection, char *buffer, int length, int *bytesRead) {
  Connection *c = asConn(connection);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  if (buffer == nullptr || length <= 0 || bytesRead == nullptr) return VLX_ERR_BAD_ARGUMENT;
  *bytesRead = 0;
  if (!c->handshaken) return VLX_ERR_BAD_STATE;
  return guarded([&]() -> int {
    int n = SSL_read(c->ssl, buffer, length);
    if (n <= 0) return transferCode(c, n);
    *bytesRead = n;
    return VLX_OK;
  });
}

// Sends everything or fails. On failure *bytesWritten stays 0, even when part of the data has
// already gone out. A length of 0 succeeds without sending anything, and the buffer may then be
// null.
int vlx_secure_soc_write(vlx_handle connection, const char *buffer, int length, int *bytesWritten) {
  Connection *c = asConn(connection);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  if ((buffer == nullptr && length != 0) || length < 0 || bytesWritten == nullptr) return VLX_ERR_BAD_ARGUMENT;
  *bytesWritten = 0;
  if (!c->handshaken) return VLX_ERR_BAD_STATE;
  return guarded([&]() -> int {
    int done = 0;
    while (done < length) {
      int n = SSL_write(c->ssl, buffer + done, length - done);
      if (n <= 0) return transferCode(c, n);
      done += n;
    }
    *bytesWritten = done;
    return VLX_OK;
  });
}

int vlx_attribute_set_buffer(vlx_handle handle, int attribute, const char *buffer, int length) {
  if (buffer == nullptr || length < 0) return VLX_ERR_BAD_ARGUMENT;
  return guarded([&]() -> int {
    // Length 0 means a zero-terminated text: "abc" with 0 stores three characters. A given length
    // is taken literally, zero bytes included.
    std::string value = length == 0 ? std::string(buffer) : std::string(buffer, static_cast<size_t>(length));
    if (Environment *e = asEnv(handle)) {
      // Initialisation has already built the TLS context from these values, so a later change
      // would have no effect.
      if (e->initialized) return VLX_ERR_BAD_STATE;
      std::string *field = envText(e, attribute);
      if (field == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
      *field = value;
      return VLX_OK;
    }
    Connection *c = asConn(handle);
    if (c == nullptr) return VLX_ERR_BAD_HANDLE;
    // The callbacks' user data may change at any time (a new time-out); the rest is fixed
    // by the handshake.
    if (c->ssl != nullptr && attribute != VLX_IOCALLBACK_USERDATA) return VLX_ERR_BAD_STATE;
    switch (attribute) {
      case VLX_IOCALLBACK_USERDATA:
        // Kept zero-terminated for the callbacks, whatever length it was handed with.
        c->userData = value.substr(0, value.find('\0'));
        c->userDataSet = true;
        return VLX_OK;
      case VLX_PEER_ID: c->offeredPeerId = value; return VLX_OK;
      case VLX_SERVER_HOST:
        // The host is later passed on as a C string, which would end at the zero and so check a
        // shorter name.
        if (value.find('\0') != std::string::npos) return VLX_ERR_BAD_VALUE;
        c->serverHost = value;
        return VLX_OK;
      default: return VLX_ERR_BAD_ATTRIBUTE;
    }
  });
}

// The text is lent, not copied: it is valid until the attribute changes or the handle is closed.
// An empty value comes back as null with length 0.
int vlx_attribute_get_buffer(vlx_handle handle, int attribute, char **buffer, int *length) {
  if (buffer == nullptr || length == nullptr) return VLX_ERR_BAD_ARGUMENT;
  const std::string *value = nullptr;
  if (Environment *e = asEnv(handle)) {
    if (attribute == VLX_V2_CIPHER_SPECS) {  // SSL V2 has no suites
      *buffer = nullptr;
      *length = 0;
      return VLX_OK;
    }
    value = envText(e, attribute);
  } else if (Connection *c = asConn(handle)) {
    switch (attribute) {
      case VLX_IOCALLBACK_USERDATA: value = &c->userData; break;
      // After the handshake this is the computed id. A caller can set it as VLX_PEER_ID on a later
      // connection to the same address and host to have the session resumed.
      case VLX_PEER_ID: value = c->handshaken ? &c->peerId : &c->offeredPeerId; break;
      case VLX_SERVER_HOST: value = &c->serverHost; break;
      case VLX_SESSION_ID: value = &c->sessionId; break;
      default: break;
    }
  } else {
    return VLX_ERR_BAD_HANDLE;
  }
  if (value == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
  *buffer = value->empty() ? nullptr : const_cast<char *>(value->c_str());
  *length = static_cast<int>(value->size());
  return VLX_OK;
}

// Negative numbers are refused for both handle kinds; 0 is accepted, also as a descriptor. VLX_FD
// is fixed once the handshake has been started.
int vlx_attribute_set_numeric_value(vlx_handle handle, int attribute, int value) {
  if (Environment *e = asEnv(handle)) {
    if (e->initialized) return VLX_ERR_BAD_STATE;
    int *field = envNumber(e, attribute);
    if (field == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
    if (value < 0) return VLX_ERR_BAD_VALUE;
    *field = value;
    return VLX_OK;
  }
  Connection *c = asConn(handle);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  if (attribute != VLX_FD) return VLX_ERR_BAD_ATTRIBUTE;
  if (c->ssl != nullptr) return VLX_ERR_BAD_STATE;
  if (value < 0) return VLX_ERR_BAD_VALUE;
  c->fd = value;
  return VLX_OK;
}

int vlx_attribute_get_numeric_value(vlx_handle handle, int attribute, int *value) {
  if (value == nullptr) return VLX_ERR_BAD_ARGUMENT;
  if (Environment *e = asEnv(handle)) {
    int *field = envNumber(e, attribute);
    if (field == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
    *value = *field;
    return VLX_OK;
  }
  Connection *c = asConn(handle);
  if (c == nullptr) return VLX_ERR_BAD_HANDLE;
  if (attribute != VLX_FD) return VLX_ERR_BAD_ATTRIBUTE;
  *value = c->fd;
  return VLX_OK;
}

int vlx_attribute_set_enum(vlx_handle handle, int attribute, int value) {
  Environment *e = asEnv(handle);
  if (e == nullptr) return asConn(handle) != nullptr ? VLX_ERR_BAD_ATTRIBUTE : VLX_ERR_BAD_HANDLE;
  if (e->initialized) return VLX_ERR_BAD_STATE;
  // SSL V2 is not supported, so switching it off succeeds without storing anything and switching
  // it on is refused.
  if (attribute == VLX_CIPHER_V2) return value == VLX_CIPHER_V2_OFF ? VLX_OK : VLX_ERR_BAD_VALUE;
  const EnumRow *row = enumRow(attribute);
  if (row == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
  if (value != row->first && value != row->second) return VLX_ERR_BAD_VALUE;
  e->*(row->field) = value;
  return VLX_OK;
}

int vlx_attribute_get_enum(vlx_handle handle, int attribute, int *value) {
  if (value == nullptr) return VLX_ERR_BAD_ARGUMENT;
  if (Connection *c = asConn(handle)) {
    if (attribute != VLX_HANDSHAKE_STATUS) return VLX_ERR_BAD_ATTRIBUTE;
    // Whether a session was resumed is known only after a successful handshake.
    if (!c->handshaken) return VLX_ERR_BAD_STATE;
    *value = c->handshakeStatus;
    return VLX_OK;
  }
  Environment *e = asEnv(handle);
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  if (attribute == VLX_CIPHER_V2) {
    *value = VLX_CIPHER_V2_OFF;
    return VLX_OK;
  }
  const EnumRow *row = enumRow(attribute);
  if (row == nullptr) return VLX_ERR_BAD_ATTRIBUTE;
  *value = e->*(row->field);
  return VLX_OK;
}

// The list belongs to the environment: callers must not free it, and it ends with the environment.
int vlx_attribute_get_cert_info(vlx_handle handle, int attribute, VlxCertInfoElement **list) {
  if (list == nullptr) return VLX_ERR_BAD_ARGUMENT;
  Environment *e = asEnv(handle);
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  if (attribute != VLX_OWN_CERT_INFO) return VLX_ERR_BAD_ATTRIBUTE;
  if (!e->initialized) return VLX_ERR_BAD_STATE;
  if (!e->ownCert) return VLX_ERR_NO_CERTIFICATE;
  *list = e->certInfo.head;
  return VLX_OK;
}

int vlx_attribute_set_callback(vlx_handle handle, int attribute, const void *callbacks) {
  Environment *e = asEnv(handle);
  if (e == nullptr) return VLX_ERR_BAD_HANDLE;
  if (attribute != VLX_IO_CALLBACK) return VLX_ERR_BAD_ATTRIBUTE;
  if (e->initialized) return VLX_ERR_BAD_STATE;
  const auto *record = static_cast<const VlxIoCallbacks *>(callbacks);
  if (record == nullptr || record->receive == nullptr || record->send == nullptr) return VLX_ERR_BAD_VALUE;
  // The record is copied, so the caller's may go out of scope; the functions it names must stay
  // callable. They serve all connections of the environment, which are told apart by descriptor
  // and user data.
  e->callbacks = *record;
  e->callbacksSet = true;
  return VLX_OK;
}

// The texts are constants, so the caller must not free the result. It is never null.
const char *vlx_strerror(int code) {
  for (const CodeText &row : kCodeTexts) {
    if (row.code == code) return row.text;
  }
  return "Unknown return code";
}

}  // extern "C"
