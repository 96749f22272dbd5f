// Communication manager: the conversions the command handlers see (ping not needed, unknown
// agent, rescans, time), the start-up checks and the agent id taken from the client certificate,
// and the file fetches: signed (made with openssl), certificate files, failures that must leave
// no file, and the local staging directory.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "agent_comm.h"
#include "comm_test_env.h"
#include "qel_abstime.h"
#include "qel_agentcache.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

using commtest::control;
using commtest::Server;

// Counters for the fakes below. They are plain globals because the hooks are bare function
// pointers that carry no state.
int pluginCalls = 0;
void countPlugin() { ++pluginCalls; }
int hwScans = 0, swScans = 0;
// The comma expression counts the call and then returns 48. A nonzero result is chosen so that a
// ping still answering 0 shows that the rescan's failure is not passed on.
int failingHwScan(char[][kCliParmSize], int) { return ++hwScans, 48; }
int failingSwScan(char[][kCliParmSize], int) { return ++swScans, 99; }

// Stands in for the certificate query with agent id 555 and a validity from a day ago to a day
// ahead. The value of present outlasts a test, so it is TearDown putting back commClientCertInfo
// that ends the fake's effect.
struct CertFake {
  static inline int present = 0;
  static void info(int *p, qel_int64 *id, char *org, int length, int32_t *s, int32_t *e) {
    *p = present;
    *id = 555;
    // The organization is returned empty, and a buffer of length 0 is not written to.
    if (length > 0) org[0] = '\0';
    *s = static_cast<int32_t>(time(nullptr)) - 86400;
    *e = static_cast<int32_t>(time(nullptr)) + 86400;
  }
};

// The hooks are saved by the member initializers, which run when the fixture is constructed and so
// before SetUp or a derived SetUp can replace them. A test may therefore set any of these hooks
// without restoring it.
struct CommManager : ::testing::Test {
  zeltest::TempDir dir{"commmgr"};
  PluginUnknownAgentFn savedPlugin = commPluginUnknownAgent;
  SyncScanFn savedHw = commSyncHwScan, savedSw = commSyncSwScan;
  VerifySignatureFn savedVerify = commVerifySignature;
  SignatureLengthFn savedLength = commSignatureLength;
  ClientCertInfoFn savedCert = commClientCertInfo;

  void SetUp() override {
    // The global directories point into the temporary directory before the cache is opened, so
    // each test starts with a cache directory of its own.
    std::snprintf(cacheDir, sizeof cacheDir, "%s", dir.mkdir("cache").c_str());
    std::snprintf(confDir, sizeof confDir, "%s", dir.path().c_str());
    ASSERT_EQ(initAgentCache(), 0);
    commPluginUnknownAgent = countPlugin;
    commSyncHwScan = failingHwScan;
    commSyncSwScan = failingSwScan;
    pluginCalls = hwScans = swScans = 0;
  }
  void TearDown() override {
    // Some tests have already closed the communication and deleted the variables when this runs,
    // so both calls must bear being repeated.
    closeCommunication();
    deleteConfigurationVariables();
    closeAgentCache();
    commPluginUnknownAgent = savedPlugin;
    commSyncHwScan = savedHw;
    commSyncSwScan = savedSw;
    commVerifySignature = savedVerify;
    commSignatureLength = savedLength;
    commClientCertInfo = savedCert;
    cacheDir[0] = confDir[0] = '\0';
  }
  int proxyPort = 0;  // set: through the HTTP proxy on 127.0.0.1 at this port
  // zelagent.ini for a server on 127.0.0.1; 0 when the communication started.
  int start(int port, int secure, int clientAuth, const char *level = "0", const char *id = "7") {
    // -1 means that the ini file could not be loaded, which keeps it apart from the results of
    // initCommunication, such as 2 for refused ports.
    if (!commtest::loadAgentIni(dir, port, secure, clientAuth, level, id, proxyPort)) return -1;
    int polling = -1;
    return initCommunication(&polling);
  }
  // Returns the code a command handler would see, not the number in the server's reply: a reply of
  // -1 comes back as 17. With needed at 0 the result is 16 and no request goes out.
  int ping(int needed = 1) {
    PingInput in{needed};
    return ctrlCommService(nullptr, SERVICE_PING, &in, nullptr, 5);
  }
};

// Directly and through tinyproxy, which marks what it forwards with a Via header.
TEST_F(CommManager, ConversionsForTheHandlers) {
  // The port is chosen before the proxy starts because it has to appear both in the proxy's own
  // configuration and in the options used to start it.
  zeltest::PeerOptions proxyOptions;
  proxyOptions.port = zeltest::freeLoopbackPort();
  zeltest::TempDir proxyDir{"tinyproxy"};
  proxyDir.write("tinyproxy.conf", "Port " + std::to_string(proxyOptions.port) +
                                       "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Critical\n");
  zeltest::LoopbackPeer proxy;
  ASSERT_TRUE(proxy.start({"tinyproxy", "-d", "-c", proxyDir.file("tinyproxy.conf")}, proxyOptions)) << proxy.describe();
  for (const int viaProxy : {0, proxyOptions.port}) {
    SCOPED_TRACE(viaProxy != 0 ? "through tinyproxy" : "direct");
    proxyPort = viaProxy;
    pluginCalls = hwScans = swScans = 0;
    // Replies are used up in order, one for each ping that reaches the server. The first ping
    // sends nothing, so the next six get 0, -1, 510, 512, 6 and -4 and return 0, 17, 0, 0, 8 and
    // 33. Adding or moving a ping shifts every later pair.
    Server server({control(0), control(-1), control(510), control(512), control(6, "1700000000000"), control(-4)});
    ASSERT_TRUE(server.peer.running()) << server.peer.describe();
    ASSERT_EQ(start(server.peer.port(), 9443, 9444), 0);
    EXPECT_EQ(ping(0), 16);
    EXPECT_EQ(server.requests(), 0);  // nothing sent
    EXPECT_EQ(ping(), 0);
    // Set to 1 first, so that the 0 read back after the ping can only come from the handling of
    // the unknown-agent reply.
    setAgentCacheIntValue(143, 1);
    EXPECT_EQ(ping(), 17);
    qel_int64 state = -1;
    getAgentCacheIntValue(143, &state);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(pluginCalls, 1);
    EXPECT_EQ(ping(), 0);  // HW_RESET, whatever the rescan gives
    EXPECT_EQ(hwScans, 1);
    EXPECT_EQ(ping(), 0);  // SW_RESET
    EXPECT_EQ(swScans, 1);
    // Cleared ahead of the reply that carries a time. TearDown does not restore this status, so
    // the loop sets it back to 1 at its end.
    setValidTimeStatus(0);
    EXPECT_EQ(ping(), 8);
    EXPECT_EQ(ping(), 33);  // passed through
    // Requests are numbered from 1. The Via header must be there in the proxy pass and absent in
    // the direct one, which proves that each pass took its intended route.
    EXPECT_EQ(server.request(1).find("\r\nVia: ") != std::string::npos, viaProxy != 0);
    closeCommunication();
    deleteConfigurationVariables();
    setValidTimeStatus(1);
  }
}

// The loader takes no port 0, so the values are changed in the table after loading.
TEST_F(CommManager, PortsAreChecked) {
  struct Case {
    const char *port, *secure, *clientAuth;
    int result;
  };
  // Both refused rows have a single nonzero port. The accepted rows have the client authentication
  // port together with one of the other two.
  const Case kCases[] = {{"0", "9443", "0", 2}, {"0", "0", "9444", 2}, {"8080", "0", "9444", 0}, {"0", "9443", "9444", 0}};
  for (const Case &c : kCases) {
    // A first start with good ports fills the table. It is closed again so that the second
    // initCommunication works from the changed values.
    ASSERT_EQ(start(8080, 9443, 9444), 0);
    closeCommunication();
    ASSERT_EQ(setConfigurationValue(CONF_port, c.port), 1);
    ASSERT_EQ(setConfigurationValue(CONF_secure_port, c.secure), 1);
    ASSERT_EQ(setConfigurationValue(CONF_client_auth_secure_port, c.clientAuth), 1);
    int polling = 0;
    EXPECT_EQ(initCommunication(&polling), c.result) << c.port << " " << c.secure << " " << c.clientAuth;
    closeCommunication();
    deleteConfigurationVariables();
  }
}

TEST_F(CommManager, TheCertificateAgentIdIsWrittenBack) {
  CertFake::present = 1;
  commClientCertInfo = CertFake::info;
  // The ini file starts with agent id 0 and security level 2. The id from the certificate must
  // then replace the 0 both in the table in memory and in the file.
  ASSERT_EQ(start(8080, 9443, 9444, "2", "0"), 0);
  char id[32] = "";
  getConfigurationValue(CONF_agentid, id, sizeof id);
  EXPECT_STREQ(id, "555");
  // The pattern is tied to a whole line, so neither agentid=5551 nor a longer key ending in
  // agentid would match, while spaces around the value are allowed.
  EXPECT_TRUE(std::regex_search(zeltest::readFile(dir.file("zelagent.ini")), std::regex("(^|\n)agentid= *555 *\n")))
      << zeltest::readFile(dir.file("zelagent.ini"));
  EXPECT_EQ(cur_sec, 2);
}

// The same default URL is switched back and forth: level 0 gives HTTP on 8080 and level 1 gives
// HTTPS on 9443. Level 5 is refused with 2.
TEST_F(CommManager, SettingsChangeUnderTheLock) {
  ASSERT_EQ(start(8080, 9443, 9444, "1"), 0);
  CommSettings settings{};
  settings.securityLevel = 0;
  EXPECT_EQ(changeCommSettings(&settings), 0);
  EXPECT_EQ(defaultUrl->protocol, HTTP_PROTOCOL);
  EXPECT_EQ(defaultUrl->port, 8080);
  settings.securityLevel = 1;
  EXPECT_EQ(changeCommSettings(&settings), 0);
  EXPECT_EQ(defaultUrl->protocol, HTTPS_PROTOCOL);
  EXPECT_EQ(defaultUrl->port, 9443);
  settings.securityLevel = 5;
  EXPECT_EQ(changeCommSettings(&settings), 2);
  // The refused change comes last on purpose, so this checks that the error path has let go of the
  // lock too.
  EXPECT_EQ(readLock(services_lock), 0);  // never left held
  EXPECT_EQ(releaseLock(services_lock), 0);
}

// No server runs here, so the content can only come from the staging directory. The last part of
// record.path names the file: /catalogs/catalog.xml is read from qastmp/catalog.xml and copied to
// scanner/catalog.xml, and the staged file stays where it was.
TEST_F(CommManager, StagedFilesComeFromQastmp) {
  ASSERT_EQ(start(8080, 9443, 9444), 0);
  ASSERT_TRUE(dir.write("qastmp/catalog.xml", "staged"));
  std::string target = dir.mkdir("scanner");
  ServerRecord record{};
  std::snprintf(record.path, sizeof record.path, "/catalogs/catalog.xml");
  char path[1024];
  std::snprintf(path, sizeof path, "%s", target.c_str());
  EXPECT_EQ(qelGetSignedFile(&record, path, sizeof path, 2), 0);
  EXPECT_EQ(zeltest::readFile(target + "/catalog.xml"), "staged");
  EXPECT_TRUE(std::filesystem::exists(dir.file("qastmp/catalog.xml")));
  std::snprintf(record.path, sizeof record.path, "/catalogs/missing.xml");
  EXPECT_EQ(qelGetSignedFile(&record, path, sizeof path, 2), 2);
  EXPECT_EQ(qelGetSignedFile(&record, path, sizeof path, 3), 2);
}

// Signatures made with openssl over a 512-bit key (64-byte signatures) and checked by openssl.
struct SignedFetch : CommManager {
  static std::string sign(const std::string &content) { return commtest::OpensslSignature::sign(content); }
  void SetUp() override {
    // The base fixture comes first because it sets up the directories and the cache. Its TearDown
    // also restores the two signature hooks set below.
    CommManager::SetUp();
    std::string keyDir = dir.mkdir("keys");
    std::string cmd = "openssl genrsa -out " + keyDir + "/key.pem 512 >/dev/null 2>&1 && openssl rsa -in " + keyDir +
                      "/key.pem -pubout -out " + keyDir + "/pub.pem >/dev/null 2>&1";
    // The commands are joined with &&, so a failure of either one, or a missing openssl, ends the
    // set-up here and the test body does not run.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    commtest::OpensslSignature::key = keyDir + "/key.pem";
    commtest::OpensslSignature::pub = keyDir + "/pub.pem";
    commtest::OpensslSignature::work = keyDir;
    commVerifySignature = commtest::OpensslSignature::verify;
    commSignatureLength = [] { return commtest::OpensslSignature::kKeyBytes; };
  }
};

TEST_F(SignedFetch, OnlyAVerifiedFileIsKept) {
  const std::string content = "#!/bin/sh\necho scanner\n";
  const std::string good = sign(content);
  ASSERT_EQ(good.size(), 64u);
  std::string changed = content;
  // Index 3 is the b of /bin, so the script begins with #!/Xin/sh. The length stays the same and
  // only the signature can tell the two apart.
  changed[3] = 'X';
  // With HTTP/1.0 and no Content-Length the body ends when the connection closes. The 63-byte
  // signature therefore arrives as a complete body and has to be refused for its size or content,
  // not as a broken transfer.
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
  struct Case {
    const char *name;
    std::string file, signature;
    int result;
  };
  const Case kCases[] = {
      {"valid", ok + content, ok + good, 0},
      {"one changed byte", ok + changed, ok + good, 2},
      {"a 63-byte signature", ok + content, ok + good.substr(0, 63), 2},
      {"no signature", ok + content, "HTTP/1.0 404 Not Found\r\n\r\n", 2},
  };
  for (const Case &c : kCases) {
    Server server({c.file, c.signature});
    ASSERT_TRUE(server.peer.running()) << server.peer.describe();
    ASSERT_EQ(start(server.peer.port(), 9443, 9444), 0);
    std::string target = dir.mkdir("dl");
    // An older file is already in place, so a failed fetch must leave it as it was and a good one
    // must replace it.
    zeltest::writeFile(target + "/bxscan.sh", "earlier");
    ServerRecord record = default_server;
    std::snprintf(record.path, sizeof record.path, "/files/bxscan.sh");
    char path[1024];
    std::snprintf(path, sizeof path, "%s", target.c_str());
    EXPECT_EQ(qelGetSignedFile(&record, path, sizeof path, 1), c.result) << c.name;
    EXPECT_EQ(zeltest::readFile(target + "/bxscan.sh"), c.result == 0 ? content : "earlier") << c.name;
    // The single entry is bxscan.sh itself. A leftover temporary or signature file would make the
    // count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1) << c.name;  // nothing else left
    EXPECT_EQ(server.request(2).substr(0, 30), "GET /files/bxscan.sh.sign2 HTT") << c.name;
    closeCommunication();
    deleteConfigurationVariables();
  }
}

TEST_F(SignedFetch, CertificateFilesNeedNoSignature) {
  // There is one reply for one request. An attempt to fetch a signature would show in the request
  // count below.
  Server server({"HTTP/1.0 200 OK\r\n\r\n-----BEGIN CERTIFICATE-----\n"});
  ASSERT_TRUE(server.peer.running()) << server.peer.describe();
  ASSERT_EQ(start(server.peer.port(), 9443, 9444), 0);
  std::string target = dir.mkdir("certs");
  ServerRecord record = default_server;
  // The leading S is not part of the requested path: the server sees /certs/ca.arm.
  std::snprintf(record.path, sizeof record.path, "S/certs/ca.arm");
  char path[1024];
  std::snprintf(path, sizeof path, "%s", target.c_str());
  EXPECT_EQ(qelGetSignedFile(&record, path, sizeof path, 1), 0);
  EXPECT_EQ(zeltest::readFile(target + "/ca.arm"), "-----BEGIN CERTIFICATE-----\n");
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(server.request(1).substr(0, 18), "GET /certs/ca.arm ");

  // Nothing listens on a port that was just found free, so the connection itself fails. That gives
  // 1, where a file refused for its signature gives 2.
  record.port = zeltest::freeLoopbackPort();
  std::snprintf(record.path, sizeof record.path, "/x");
  EXPECT_EQ(qelGetFile(&record, path, sizeof path, 1), 1);  // a connection problem
}

}  // namespace
