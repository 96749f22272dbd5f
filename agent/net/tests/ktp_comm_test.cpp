// Communication control: every row of the transport and server-code tables against the
// recording server, the clock realigned on a time-not-in-sync answer, the security levels with
// the client certificate's states, level changes, and plain file downloads.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ktp_comm.h"
#include "net_owners.h"
#include "net_test_support.h"
#include "qel_abstime.h"

using nettest::KtpServer;
using namespace netown;

namespace {

// What the fake TLS environment reports.
struct FakeTls {
  // The hooks are plain function pointers with no context argument, so the fake's state has to be
  // static. It outlives a test: SetUp resets only status and present, so a test that sets present
  // must also set the id and both dates.
  static inline int status = 0;
  static inline int present = 0;
  static inline qel_int64 certId = 0;
  static inline qel_int64 start = 0, end = 0;
  static int getStatus() { return status; }
  static void getCert(int *p, qel_int64 *id, char *org, int length, qel_int64 *s, qel_int64 *e) {
    *p = present;
    *id = certId;
    if (length > 0) org[0] = '\0';
    *s = start;
    *e = end;
  }
};

struct CommFixture : ::testing::Test {
  zeltest::TempDir dir{"ktpcomm"};
  CommSettings settings{};
  CommInitInfo info{};
  // The original hooks are saved when the fixture is constructed, before SetUp replaces them.
  ValloxStatusFn savedStatus = commValloxStatus;
  ClientCertInfoFn savedCert = commClientCertInfo;
  void SetUp() override {
    FakeTls::status = 0;
    FakeTls::present = 0;
    commValloxStatus = FakeTls::getStatus;
    commClientCertInfo = FakeTls::getCert;
  }
  void TearDown() override {
    // Closing comes first, while the fakes are still installed. It also runs after tests that have
    // already closed, or whose last init failed, so closeHttpCommunication must tolerate being
    // called with nothing open.
    closeHttpCommunication();
    commValloxStatus = savedStatus;
    commClientCertInfo = savedCert;
  }
  // The three ports are consecutive: plain at port, secure at port + 1, client authentication at
  // port + 2. A test can therefore tell from the port alone which address was chosen.
  int init(int level, int port, const char *id = "7") {
    settings = CommSettings{};
    std::snprintf(settings.agentId, sizeof settings.agentId, "%s", id);
    settings.securityLevel = level;
    std::snprintf(settings.organization, sizeof settings.organization, "ACME");
    std::snprintf(settings.server, sizeof settings.server, "127.0.0.1");
    std::snprintf(settings.path, sizeof settings.path, "/servlet/ktp");
    settings.port = static_cast<uint16_t>(port);
    settings.securePort = static_cast<uint16_t>(port + 1);
    settings.clientAuthSecurePort = static_cast<uint16_t>(port + 2);
    std::snprintf(settings.tempDir, sizeof settings.tempDir, "%s", dir.path().c_str());
    info = CommInitInfo{};
    return initHttpCommunication(&settings, &info);
  }
};

// The reply has no CR LF after the closing bracket, so the control line is ended by the end of the
// stream and must be accepted that way. The value is passed as text because millisecond times do
// not fit an int.
std::string control(int a, int b, const std::string &value, const std::string &message) {
  return "HTTP/1.0 200 OK\r\n\r\n<response:" + std::to_string(a) + "," + std::to_string(b) + "," + value + ":" + message +
         ">";
}

TEST_F(CommFixture, ServerCodesBecomeServiceResults) {
  // A good answer with code 0 gives 3, not 0; the 0 in this table belongs to code -8. The last row
  // uses a code without a mapping of its own and gets the general 2.
  const std::pair<int, int> kRows[] = {
      {0, 3},    {1, 17},    {-1, 5},    {-2, 18},   {-3, 19},   {-4, 33},   {-5, 49},   {-6, 50},  {-8, 0},
      {-9, 20},  {-10, 21},  {-11, 22},  {-499, 2},  {-501, 22}, {-503, 34}, {-506, 2},  {-600, 2}, {-601, 2},
      {-602, 2}, {-603, 2},  {-604, 2},  {-800, 2},  {-802, 84}, {-804, 83}, {-999, 2},  {510, 82}, {511, 85},
      {512, 86}, {12345, 2},
  };
  std::vector<std::string> replies;
  // Replies are used up in order, one for each call, so both loops have to walk the table in the
  // same sequence.
  for (auto [code, result] : kRows) replies.push_back(control(0, code, "0", "m"));
  replies.push_back(control(1, 0, "0", "not ok"));
  KtpServer server(nettest::scenario(replies));
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_EQ(init(0, server.port()), 0);
  for (auto [code, result] : kRows) EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), result) << code;
  // The code is 0 here as in the first row, but the first number is 1, so the result is 2 instead
  // of 3: the code counts only when the line itself reports success.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 2);  // control line not ok
}

TEST_F(CommFixture, TransportResults) {
  KtpServer server(R"({"replies": [
      {"steps": [["send", "HTTP/1.0 404 Not Found\r\n\r\n"]]},
      {"steps": [["send", "HTTP/1.0 200 OK\r\nA: b\r\n"], ["close"]]},
      {"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n<response:0,0>"]]},
      {"steps": [["send", "HTTP/1.0 200 OK\r\nFileHash: h\r\n\r\n"]]}]})");
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_EQ(init(0, server.port()), 0);
  // Result 1 means the exchange broke off or never started; 2 means that an answer came but could
  // not be used, or that the request itself was not valid, as with service 9 below.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 2);  // http error
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 1);  // I/O error
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 2);  // data format
  PropsPtr in(createList(sizeof(PropEntry)));
  PropList *l = in.get();
  addPropToList(&l, "FileVersion", "1");
  addPropToList(&l, "FileHash", "h");
  addPropToList(&l, "fileDestinationPath", dir.path().c_str());
  addPropToList(&l, "fileType", "5");
  PropsPtr out(createList(sizeof(PropEntry)));
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_DOWNLOAD_FILE, in.get(), nullptr, out.get(), 5), 2);  // protocol
  EXPECT_EQ(ctrlHttpCommService(nullptr, 9, nullptr, nullptr, nullptr, 5), 2);                          // internal
  // The settings are tied to the first server's port, so the connection is closed and set up again
  // on a port without a listener.
  closeHttpCommunication();
  ASSERT_EQ(init(0, zeltest::freeLoopbackPort()), 0);
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 1);  // connect error
}

TEST_F(CommFixture, TimeNotInSyncRealignsTheClock) {
  KtpServer server(nettest::scenario({control(0, 6, "1700000000999", "time not in sync"),
                                      control(0, 6, "1700000100000", "time not in sync"), control(0, 0, "0", "OK")}));
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_EQ(init(0, server.port()), 0);
  setValidTimeStatus(0);
  // The server sends milliseconds: 1700000000999 becomes 1700000000 seconds. The upper bound of
  // 1700000002 leaves room for the time that passes between the answer and the check.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 4);
  AgentTime now = getQelAbsTimeWithOffset(0, nullptr);
  EXPECT_GE(now, 1700000000);
  EXPECT_LE(now, 1700000002);
  // The status is not set back to 0 before this call, and the same server code now gives 2 instead
  // of 4. The clock is still moved, by the new value, to at least 1700000100.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 2);
  EXPECT_GE(getQelAbsTimeWithOffset(0, nullptr), 1700000100);
  setValidTimeStatus(0);
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), 3);
  EXPECT_EQ(isValidTime(), 1);  // an ok answer marks the time valid
}

TEST_F(CommFixture, SecurityLevelsAndTheClientCertificate) {
  qel_int64 now = time(nullptr);
  struct Case {
    int level;
    int present;
    qel_int64 start, end;
    const char *configuredId;
    int result, curSec, polling, protocol, portOffset;
    qel_int64 agentId;
  };
  // Level 2 needs a certificate that is valid now. When it is absent, expired or not yet valid,
  // the level drops to 1, polling is switched on and the port is 9001 instead of 9002. The
  // certificate's id 555 is used only when the configured id is "0"; an id of "7" wins over it.
  // The end date in 2100 is beyond a signed 32-bit time.
  const Case kCases[] = {
      {0, 0, 0, 0, "7", 0, 0, 0, HTTP_PROTOCOL, 0, 7},
      {1, 0, 0, 0, "7", 0, 1, 0, HTTPS_PROTOCOL, 1, 7},
      {2, 0, 0, 0, "7", 0, 1, 1, HTTPS_PROTOCOL, 1, 7},
      {2, 1, now - 86400 * 2, now - 86400, "7", 0, 1, 1, HTTPS_PROTOCOL, 1, 7},
      {2, 1, now + 86400, now + 86400 * 2, "7", 0, 1, 1, HTTPS_PROTOCOL, 1, 7},
      {2, 1, now - 86400, now + 86400, "0", 0, 2, 0, HTTPS_PROTOCOL, 2, 555},
      {2, 1, now - 86400, now + 86400, "7", 0, 2, 0, HTTPS_PROTOCOL, 2, 7},
      {2, 1, now - 86400, 4102444800, "7", 0, 2, 0, HTTPS_PROTOCOL, 2, 7},  // valid until 2100
      {3, 0, 0, 0, "7", 2, -1, 0, 0, 0, 0},
  };
  for (const Case &c : kCases) {
    FakeTls::present = c.present;
    FakeTls::certId = 555;
    FakeTls::start = c.start;
    FakeTls::end = c.end;
    // cur_sec is a global that keeps the previous case's level, so it is overwritten to make sure
    // that a match comes from this init.
    cur_sec = -1;
    EXPECT_EQ(init(c.level, 9000, c.configuredId), c.result) << c.level;
    // Level 3 is refused, so there is no default address to check and the row's remaining columns
    // are unused.
    if (c.result != 0) continue;
    EXPECT_EQ(cur_sec, c.curSec) << c.level << " " << c.start;
    EXPECT_EQ(info.pollingNeeded, c.polling) << c.level << " " << c.start;
    EXPECT_EQ(info.agentId, c.agentId) << c.level;
    EXPECT_EQ(agentId, c.agentId) << c.level;
    ASSERT_NE(defaultUrl, nullptr);
    EXPECT_EQ(defaultUrl->protocol, c.protocol);
    EXPECT_EQ(defaultUrl->port, 9000 + c.portOffset);
    // A slash is added to the configured temporary directory, so a file name can be appended
    // directly.
    EXPECT_STREQ(defaultDownloadPath, (dir.path() + "/").c_str());
    closeHttpCommunication();
  }
}

TEST_F(CommFixture, ChangingTheLevelRebuildsTheDefaultAddress) {
  ASSERT_EQ(init(1, 9000), 0);
  EXPECT_EQ(defaultUrl->protocol, HTTPS_PROTOCOL);
  settings.securityLevel = 0;
  // An empty id in the new settings keeps the id already in use, 7, while "88" further down
  // replaces it.
  settings.agentId[0] = '\0';
  EXPECT_EQ(changeHttpCommSettings(&settings), 0);
  EXPECT_EQ(cur_sec, 0);
  EXPECT_EQ(defaultUrl->protocol, HTTP_PROTOCOL);
  EXPECT_EQ(defaultUrl->port, 9000);
  EXPECT_EQ(agentId, 7);
  settings.securityLevel = 1;
  std::snprintf(settings.agentId, sizeof settings.agentId, "88");
  EXPECT_EQ(changeHttpCommSettings(&settings), 0);
  EXPECT_EQ(defaultUrl->protocol, HTTPS_PROTOCOL);
  EXPECT_EQ(defaultUrl->port, 9001);
  EXPECT_EQ(agentId, 88);
  settings.securityLevel = 3;
  // A refused change must leave the working state alone: cur_sec stays at 1 from the change
  // before.
  EXPECT_EQ(changeHttpCommSettings(&settings), 2);
  EXPECT_EQ(cur_sec, 1);
}

// With no CA certificate a secure level fails the call instead of sending it in clear.
TEST_F(CommFixture, NoCaCertificateNeverMeansPlainHttp) {
  KtpServer server(nettest::scenario({control(0, 0, "0", "OK")}));
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_EQ(init(1, 9000), 0);
  // The status changes only after a successful init, so the failure has to come from a check made
  // during the call.
  FakeTls::status = 3;
  // The record is a copy of the default server, so it survives the close and can be used again at
  // level 0. Its port leads to the plain server: had the first call been sent there in clear, it
  // could have received the ok answer and returned 3.
  ServerRecord record = default_server;
  record.port = server.port();
  EXPECT_EQ(ctrlHttpCommService(&record, SERVICE_PING, nullptr, nullptr, nullptr, 5), 1);
  closeHttpCommunication();
  ASSERT_EQ(init(0, 9000), 0);
  EXPECT_EQ(ctrlHttpCommService(&record, SERVICE_PING, nullptr, nullptr, nullptr, 5), 3);  // level 0 uses its port
  EXPECT_EQ(server.request(1).substr(0, 4), "POST");
}

TEST_F(CommFixture, PlainFileDownloads) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nfile body", "HTTP/1.0 404 Not Found\r\n\r\n"}));
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_EQ(init(0, server.port()), 0);
  ServerRecord record = default_server;
  // The file name comes from the last part of the record's path: "/files/agent.tar" is stored as
  // agent.tar in the directory given by path, which ends in a slash.
  std::snprintf(record.path, sizeof record.path, "/files/agent.tar");
  char path[kDownloadPathSize];
  std::snprintf(path, sizeof path, "%s/", dir.path().c_str());
  // Success is 0 here, unlike the 3 of a service call, but the failures match: 2 for the 404
  // answer and 1 when no connection can be made.
  EXPECT_EQ(qelGetFileFromServer(&record, path, sizeof path, 1), 0);
  EXPECT_EQ(zeltest::readFile(dir.file("agent.tar")), "file body");
  EXPECT_EQ(qelGetFileFromServer(&record, path, sizeof path, 0), 2);
  record.port = zeltest::freeLoopbackPort();
  EXPECT_EQ(qelGetFileFromServer(&record, path, sizeof path, 0), 1);
}

}  // namespace
