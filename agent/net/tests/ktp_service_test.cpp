// Service execution end to end against the recording loopback server: the request as sent (KTP
// headers, common properties, body, end line, multipart parts), the reply readers and control
// line, redirected replies, Download File naming and checks, the plain GET download, failures,
// and the tables of codes and names.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ktp_service.h"
#include "net_owners.h"
#include "net_test_support.h"

using nettest::KtpServer;
using zeltest::TempDir;

using namespace netown;

namespace {


// Hands the list straight to an owning PropsPtr, so a failed ASSERT that leaves a test early still
// releases it. With no pairs it gives an empty list, which the tests pass as the output for a
// service to fill.
PropsPtr props(const std::vector<std::pair<std::string, std::string>> &pairs) {
  PropList *list = createList(sizeof(PropEntry));
  for (const auto &[k, v] : pairs) addPropToList(&list, k.c_str(), v.c_str());
  return PropsPtr(list);
}

std::string value(PropList *list, const char *key) {
  const char *v = getPropValueNoTrace(list, key);
  return v != nullptr ? v : "<none>";
}

// Kept as an array, not a pointer: ChangingPeer::serve takes the length to send from sizeof, less
// the closing NUL. The text after the colon is what the tests expect in control.message.
const char kOkReply[] = "HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:OK>";

// The service layer pointed at a server on 127.0.0.1 with a download directory of its own.
struct ServiceFixture : ::testing::Test {
  TempDir dir{"ktpservice"};
  // Returns void because ASSERT_EQ needs that. The tests call run() after this url has gone out of
  // scope, so they rely on initServices not holding on to the pointer.
  void pointAt(int port, int protocol = HTTP_PROTOCOL) {
    UrlPtr url(newUrl(protocol, "127.0.0.1", static_cast<uint16_t>(port), "/servlet/ktp"));
    // The ampersand in the organization name is there to be escaped: PingOnTheWire expects it in
    // the body as "ACME &amp; Co".
    ASSERT_EQ(initServices(url.get(), nullptr, 42, "ACME & Co", "host-1", (dir.path() + "/").c_str()), 1);
  }
  // Runs after an ASSERT has cut a test short too, so the global service settings do not reach the
  // next test. Tests that already closed the services get here as well, so closeServices has to
  // bear a second call.
  void TearDown() override { closeServices(); }
  int run(int service, void *input, void *output, List *uploads = nullptr) {
    // Cleared before each call, so that a message or redirect path left by an earlier service
    // cannot satisfy the checks on this one.
    control = ServiceControlData{};
    return executeService(nullptr, nullptr, service, input, uploads, output, &control, 5);
  }
  ServiceControlData control{};
};

// Both helpers need a request that holds the blank line. Without one, npos + 4 wraps round to 3:
// headPart then gives the first three bytes, and bodyPart throws on a request shorter than that.
std::string headPart(const std::string &request) { return request.substr(0, request.find("\r\n\r\n") + 4); }
std::string bodyPart(const std::string &request) { return request.substr(request.find("\r\n\r\n") + 4); }

TEST_F(ServiceFixture, PingOnTheWire) {
  KtpServer server(nettest::scenario({kOkReply}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  EXPECT_EQ(run(SERVICE_PING, nullptr, nullptr), KTP_OK);
  EXPECT_EQ(control.ok, 1);
  EXPECT_STREQ(control.message, "OK");
  std::string request = server.request(1);
  // The body is cut out first because the expected Content-Length is worked out from the bytes
  // that really arrived. The head is compared as a whole, so an added, lost or reordered header
  // fails the test.
  std::string body = bodyPart(request);
  EXPECT_EQ(headPart(request),
            "POST /servlet/ktp HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nUser-Agent: ZEL Agent http/lib1.0\r\nConnection: close\r\nPragma: no-cache\r\n"
                "Cache-Control: no-cache\r\nAccept-Charset: UTF-8\r\nContent-Type: text/plain\r\n"
                "SubjectType: QELAgent\r\nKTPVersion: 7.5.0.18\r\nService: 1\r\nSubjectID: host-1\r\n"
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // regex_match has to cover the whole body, so nothing may stand before the timestamp or after
  // the end line. The timestamp must end in three zeros, and serverGUID may be empty.
  EXPECT_TRUE(std::regex_match(body, std::regex("timestamp=[1-9][0-9]*000\r\ncustomer=ACME &amp; Co\r\nagentId=42\r\n"
                                                "serverGUID=[^\r]*\r\nagentStatus=[0-9]+\r\n<request:ok>\r\n")))
      << body;
}

// The test server's standing answers by the request's Service header (a list of them taken in
// turn, the last repeated); other services take the scripted replies.
TEST_F(ServiceFixture, TestServerAnswersPerService) {
  KtpServer server(R"({"services": {"1": {"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:ping>"]]},
                                    "2": [{"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:plug 1>"]]},
                                          {"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:plug 2>"]]}]},
                       "replies": [{"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:other>"]]}]})");
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  PropsPtr none = props({});
  PropsPtr out = props({});
  // Plugin calls are interleaved with others to show that each service keeps its own place in its
  // answers: the first takes "plug 1", the pings and the parameter download do not advance it, and
  // the later two both get "plug 2".
  const struct {
    int service;
    void *input, *output;
    const char *message;
  } steps[] = {{SERVICE_PLUGIN, none.get(), nullptr, "plug 1"},
               {SERVICE_PING, nullptr, nullptr, "ping"},
               {SERVICE_PING, nullptr, nullptr, "ping"},
               {SERVICE_DOWNLOAD_PARAMETERS, nullptr, out.get(), "other"},
               {SERVICE_PLUGIN, none.get(), nullptr, "plug 2"},
               {SERVICE_PLUGIN, none.get(), nullptr, "plug 2"}};
  for (const auto &step : steps) {
    EXPECT_EQ(run(step.service, step.input, step.output), KTP_OK);
    EXPECT_STREQ(control.message, step.message) << "service " << step.service;
  }
  // The fourth step is the parameter download, service 8. Line ends on both sides make this match
  // one whole header line, not a longer number or the tail of another header.
  EXPECT_NE(server.request(4).find("\r\nService: 8\r\n"), std::string::npos);
}

TEST_F(ServiceFixture, FailuresAndTheirCodes) {
  struct Case {
    std::string reply;
    int service;
    int result;
    const char *message;
  };
  // A bad HTTP status wins over a well-formed control line. Two numbers in place of three, a
  // status line with no reason text and a parameter line without "=" are format errors, while a
  // head that ends before its blank line is an I/O error. The "broken" reply gives KTP_OK: the
  // result tells that the exchange worked, and what the server thinks of the request comes through
  // control.
  const Case kCases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\n<response:0,0,0:OK>", SERVICE_PING, KTP_HTTP_ERROR, "ktp service failed"},
      {"HTTP/1.0 200 OK\r\n\r\n<response:0,0:OK>", SERVICE_PING, KTP_DATA_FORMAT_ERROR, "ktp service failed"},
      {"HTTP/1.0 200\r\n\r\n", SERVICE_PING, KTP_DATA_FORMAT_ERROR, "ktp service failed"},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", SERVICE_PING, KTP_IO_ERROR, "ktp service failed"},
      {"HTTP/1.0 200 OK\r\n\r\n<response:1,-999,0:broken>", SERVICE_PING, KTP_OK, "broken"},
      {"HTTP/1.0 200 OK\r\n\r\na=1\r\nb#\r\n<response:0,0,0:OK>", SERVICE_DOWNLOAD_PARAMETERS, KTP_DATA_FORMAT_ERROR,
       "ktp service failed"},
  };
  for (const Case &c : kCases) {
    KtpServer server(nettest::scenario({c.reply}));
    ASSERT_GT(server.port(), 0) << server.describe();
    pointAt(server.port());
    PropsPtr out = props({});
    EXPECT_EQ(run(c.service, nullptr, out.get()), c.result) << c.reply;
    // Where the service fails before a control line is accepted, the message is the fixed text and
    // not something taken from the reply.
    EXPECT_STREQ(control.message, c.message) << c.reply;
    // Each pass has a new server on a new port, so the settings are dropped before the next
    // pointAt sets them again.
    closeServices();
  }
  // Nothing is expected to listen on a port just reported free, so the connection itself fails and
  // no reply is involved.
  pointAt(zeltest::freeLoopbackPort());
  EXPECT_EQ(run(SERVICE_PING, nullptr, nullptr), KTP_CONNECT_ERROR);
}

TEST_F(ServiceFixture, RefusedServicesSendNothing) {
  KtpServer server(nettest::scenario({kOkReply}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  // These ids are turned down with an internal error before a connection is made, which the ping
  // further down proves.
  for (int id : {9, 10, 27, -1}) EXPECT_EQ(run(id, nullptr, nullptr), KTP_INTERNAL_ERROR) << id;
  // FileHash is left out on purpose: Download File needs it next to FileVersion and is refused
  // without it.
  PropsPtr noHash = props({{"FileVersion", "1"}, {"fileType", "5"}});
  PropsPtr out = props({});
  EXPECT_EQ(run(SERVICE_DOWNLOAD_FILE, noHash.get(), out.get()), KTP_INTERNAL_ERROR);
  EXPECT_EQ(run(SERVICE_PING, nullptr, nullptr), KTP_OK);  // the first request the server saw
  // Request 1 being the ping shows that none of the five refused calls reached the server. The
  // line end after the 1 keeps a service such as 10 from matching.
  EXPECT_NE(server.request(1).find("Service: 1\r\n"), std::string::npos);
}

TEST_F(ServiceFixture, DownloadFileDirect) {
  KtpServer server(nettest::scenario(
      {"HTTP/1.0 200 OK\r\nFileVersion: 1234\r\nFileHash: abc\r\n\r\n<catalog>\r\nrow\r\n<response:0,0,0:OK>"}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  std::string d = dir.mkdir("D");
  // The version asked for (1200) differs from the one the reply announces (1234), so the checks
  // below can tell which of them names the file.
  PropsPtr in = props({{"FileVersion", "1200"}, {"FileHash", "old"}, {"fileDestinationPath", d}, {"fileType", "5"}});
  PropsPtr out = props({});
  ASSERT_EQ(run(SERVICE_DOWNLOAD_FILE, in.get(), out.get()), KTP_OK);
  // The name is the base for type 5, "catalog_", then the version from the reply and ".xml". Text
  // lines are stored with a bare newline in place of CRLF, and the control line is left out of the
  // file.
  EXPECT_EQ(zeltest::readFile(d + "/catalog_1234.xml"), "<catalog>\nrow\n");
  struct stat st {};
  ASSERT_EQ(stat((d + "/catalog_1234.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(value(out.get(), "FileVersion"), "1234");
  EXPECT_EQ(value(out.get(), "FileHash"), "abc");
  // The same key goes in as a directory and comes out as the full path of the saved file.
  EXPECT_EQ(value(out.get(), "fileDestinationPath"), d + "/catalog_1234.xml");
  EXPECT_EQ(value(in.get(), "FileVersion"), "<none>");  // moved into the headers
  std::string head = headPart(server.request(1));
  // The version and hash travel as headers between Service and SubjectID, while fileType stays in
  // the body as the last property before the end line.
  EXPECT_NE(head.find("Service: 26\r\nFileVersion: 1200\r\nFileHash: old\r\nSubjectID: host-1\r\n"), std::string::npos);
  EXPECT_NE(bodyPart(server.request(1)).find("fileType=5\r\n<request:ok>"), std::string::npos);
}

// The destination is replaced only by a complete reply: one cut before its control line, or
// with a control line that does not parse, leaves the earlier file and no other.
TEST_F(ServiceFixture, ACutDownloadKeepsTheEarlierFile) {
  const std::string head = "HTTP/1.0 200 OK\r\nFileVersion: 5\r\nFileHash: h\r\n\r\n";
  struct Case {
    std::string reply;
    int result;
    const char *content;
  };
  const Case kCases[] = {
      {head + "new 1\r\nnew 2\r\n", KTP_DATA_FORMAT_ERROR, "earlier\n"},
      {head + "new 1\r\n<response:0,0:bad>", KTP_DATA_FORMAT_ERROR, "earlier\n"},
      {head + "new 1\r\n<response:0,0,0:OK>", KTP_OK, "new 1\n"},
  };
  for (const Case &c : kCases) {
    KtpServer server(nettest::scenario({c.reply}));
    ASSERT_GT(server.port(), 0) << server.describe();
    pointAt(server.port());
    std::string d = dir.mkdir("K");
    // Written under the very name the download will choose: type 0 gives "zel_hw_config_" and the
    // reply's version gives 5. A download that wrote in place would spoil it.
    ASSERT_TRUE(zeltest::writeFile(d + "/zel_hw_config_5.xml", "earlier\n"));
    PropsPtr in = props({{"FileVersion", "4"}, {"FileHash", "h"}, {"fileDestinationPath", d}, {"fileType", "0"}});
    PropsPtr out = props({});
    EXPECT_EQ(run(SERVICE_DOWNLOAD_FILE, in.get(), out.get()), c.result) << c.reply;
    EXPECT_EQ(zeltest::readFile(d + "/zel_hw_config_5.xml"), c.content) << c.reply;
    // Counts the directory's entries. One means that no temporary file is left beside the
    // destination, after a failure or a success.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d), {}), 1) << c.reply;
    // The path is filled in for the failed cases too, so its presence does not tell that a new
    // file was stored. The service's result does.
    EXPECT_EQ(value(out.get(), "fileDestinationPath"), d + "/zel_hw_config_5.xml");
    closeServices();
  }
}

TEST_F(ServiceFixture, DownloadFileVersionHeaderIsChecked) {
  // The version becomes part of a file name, so a value with slashes could lead out of the
  // destination directory. Also refused are a missing header, a version that starts with a letter
  // and one that ends in a dot.
  for (const char *header : {"", "FileVersion: 1/../../x\r\n", "FileVersion: x1\r\n", "FileVersion: 1.\r\n"}) {
    KtpServer server(nettest::scenario(
        {std::string("HTTP/1.0 200 OK\r\n") + header + "FileHash: abc\r\n\r\nbody\r\n<response:0,0,0:OK>"}));
    ASSERT_GT(server.port(), 0) << server.describe();
    pointAt(server.port());
    std::string d = dir.mkdir("V");
    PropsPtr in = props({{"FileVersion", "1"}, {"FileHash", "h"}, {"fileDestinationPath", d}, {"fileType", "5"}});
    PropsPtr out = props({});
    EXPECT_EQ(run(SERVICE_DOWNLOAD_FILE, in.get(), out.get()), KTP_PROTOCOL_NOT_SUPPORTED) << header;
    // The refusal must come before anything is created, even a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(d)) << header;
    closeServices();
  }
}

TEST_F(ServiceFixture, DownloadFileRedirected) {
  struct Case {
    const char *target;
    const char *saved;
  };
  // The extension follows the redirect target and falls back to ".gz" when the target has none.
  // The base name and version 77 still come from the redirecting reply, not from the target's
  // name.
  const Case kCases[] = {{"/files/cat.gz", "catalog_77.gz"}, {"/files/cat", "catalog_77.gz"}, {"/f/c.zip", "catalog_77.zip"}};
  for (const Case &c : kCases) {
    // This server has to be up first, because its port goes into the Location header of the other
    // one. The body is exactly the announced six bytes: G, Z, CR, LF, 0x01 and 0xff.
    KtpServer files(nettest::scenario({"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nGZ\r\n\x01\xff"}));
    ASSERT_GT(files.port(), 0) << files.describe();
    KtpServer server(nettest::scenario({"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" +
                                        std::to_string(files.port()) + c.target +
                                        "\r\nFileVersion: 77\r\nFileHash: h\r\n\r\n"}));
    ASSERT_GT(server.port(), 0) << server.describe();
    pointAt(server.port());
    std::string d = dir.mkdir("R");
    PropsPtr in = props({{"FileVersion", "1"}, {"FileHash", "h"}, {"fileDestinationPath", d}, {"fileType", "5"}});
    PropsPtr out = props({});
    ASSERT_EQ(run(SERVICE_DOWNLOAD_FILE, in.get(), out.get()), KTP_OK) << c.target;
    // The CRLF survives here, unlike in a direct download, whose text lines are rewritten. A
    // compressed file would be ruined by that.
    EXPECT_EQ(zeltest::readFile(d + "/" + c.saved), "GZ\r\n\x01\xff") << c.target;  // raw bytes
    EXPECT_EQ(control.ok, 1);
    EXPECT_STREQ(control.message, "Service redirected");
    EXPECT_EQ(control.redirectPath, d + "/" + c.saved);
    // Four is the length of "GET ", so this compares the method and the target path and leaves out
    // the rest of the request line.
    EXPECT_EQ(files.request(1).substr(0, 4 + std::strlen(c.target)), std::string("GET ") + c.target);
    // The first two cases save under the same name, catalog_77.gz. Without the removal, the file
    // of the first pass could pass for the result of the second.
    std::filesystem::remove_all(d);
    closeServices();
  }
}

TEST_F(ServiceFixture, RedirectedParametersAreReadFromTheDownload) {
  // The redirected file has the form of an ordinary reply body: properties, then a control line.
  // "&vbar;" has to be decoded to "|" on this path as well.
  KtpServer files(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nscan=7\r\nname=a&vbar;b\r\n<response:0,0,0:fresh>"}));
  ASSERT_GT(files.port(), 0) << files.describe();
  KtpServer server(nettest::scenario({"HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:" +
                                      std::to_string(files.port()) + "/p/params.txt\r\n\r\n"}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  PropsPtr out = props({});
  ASSERT_EQ(run(SERVICE_DOWNLOAD_PARAMETERS, nullptr, out.get()), KTP_OK);
  EXPECT_EQ(value(out.get(), "scan"), "7");
  EXPECT_EQ(value(out.get(), "name"), "a|b");
  EXPECT_STREQ(control.message, "fresh");  // the downloaded control line replaces the redirection state
  // Without a destination property the file goes to the default download directory given in
  // pointAt, under the last part of the Location path. It is still there after its parameters have
  // been read.
  EXPECT_TRUE(std::filesystem::exists(dir.file("params.txt")));

  // From a secure request, a plain address is refused.
  closeServices();
  KtpServer secure(nettest::scenario({"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" +
                                      std::to_string(files.port()) + "/p/x.txt\r\n\r\n"}));
  ASSERT_GT(secure.port(), 0) << secure.describe();
  pointAt(secure.port(), HTTPS_PROTOCOL);
  // The target server is up and reachable, so the error comes from the change of protocol and not
  // from a failed connection. The missing x.txt confirms that nothing was saved.
  EXPECT_EQ(run(SERVICE_DOWNLOAD_PARAMETERS, nullptr, out.get()), KTP_HTTP_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
}

TEST_F(ServiceFixture, UploadOfTwoFilesPartByPart) {
  KtpServer server(nettest::scenario({kOkReply}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  // The length is given because the data holds a NUL: built from the literal alone, the string
  // would stop after two bytes. The six bytes show that the upload goes by file size and not by
  // string length.
  ASSERT_TRUE(dir.write("one.gz", std::string("\x1f\x8b\0one", 6)));
  // Ends in CRLF itself, so the expected body shows two in a row: the file's own and the one
  // written before the next boundary.
  ASSERT_TRUE(dir.write("two.xml", "<two/>\r\n"));
  List *files = createList(sizeof(UploadFile));
  // The path member is an array and the temporary directory is known only at run time, so it
  // starts empty and is filled by the snprintf that follows.
  UploadFile a{25, "", "zel_hw_1.gz", "application/octet-stream", "HW Scan"};
  std::snprintf(a.path, sizeof a.path, "%s", dir.file("one.gz").c_str());
  UploadFile b{25, "", "zel_sw_2.xml", "text/xml", "SW Scan"};
  std::snprintf(b.path, sizeof b.path, "%s", dir.file("two.xml").c_str());
  append(files, &a);
  append(files, &b);
  EXPECT_EQ(run(SERVICE_UPLOAD_DATA, nullptr, nullptr, files), KTP_OK);
  // The caller still owns the upload list after the service has run and must delete it.
  deleteList(files);
  // The same text stands in the Content-Type header and in the body, with no further dashes in
  // front of it. The last one in the body is marked by two dashes after it.
  const std::string bd = "---------------------------7d732c1530bd4";
  std::string request = server.request(1);
  EXPECT_NE(headPart(request).find("Content-Type: multipart/mixed; boundary=" + bd + "\r\nSubjectType"),
            std::string::npos);
  std::string body = bodyPart(request);
  // Thirty is the length of the CRLF, the 24 characters of the Content-Type header and the two
  // CRLFs after it. The common properties follow as the first part.
  ASSERT_EQ(body.substr(0, bd.size() + 30), bd + "\r\nContent-Type: text/plain\r\n\r\n");
  size_t end = body.find("<request:ok>\r\n");
  ASSERT_NE(end, std::string::npos);
  // Compared from the end line to the very end of the body, so that bytes after the closing
  // boundary would fail too.
  EXPECT_EQ(body.substr(end), "<request:ok>\r\n\r\n" + bd +
                                  "\r\nContent-Disposition: form-data; name=\"HW Scan\"; filename=\"zel_hw_1.gz\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n" + std::string("\x1f\x8b\0one", 6) +
                                  "\r\n" + bd +
                                  "\r\nContent-Disposition: form-data; name=\"SW Scan\"; filename=\"zel_sw_2.xml\"\r\n"
                                  "Content-Type: text/xml\r\n\r\n<two/>\r\n\r\n" + bd + "--\r\n");
  // As the server's multipart parser splits it.
  EXPECT_EQ(server.part(1, 1).substr(0, 34), "\r\nContent-Type: text/plain\r\n\r\ntime");
  // A piece runs from just after one boundary to just before the next, so it keeps the CRLF that
  // ends the boundary line and the one that follows the file's bytes.
  EXPECT_EQ(server.part(1, 2), "\r\nContent-Disposition: form-data; name=\"HW Scan\"; filename=\"zel_hw_1.gz\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n" + std::string("\x1f\x8b\0one", 6) + "\r\n");
  EXPECT_EQ(server.part(1, 3), "\r\nContent-Disposition: form-data; name=\"SW Scan\"; filename=\"zel_sw_2.xml\"\r\n"
                               "Content-Type: text/xml\r\n\r\n<two/>\r\n\r\n");
  // The fourth piece is what follows the last boundary: the two closing dashes and a line end.
  EXPECT_EQ(server.part(1, 4), "--\r\n");
}

// A reverse proxy before the server adds headers of its own: the server's acceptance behind
// 25 header lines is still an accepted upload.
TEST_F(ServiceFixture, UploadAcceptedBehindTwentyFiveHeaderLines) {
  std::string reply = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 25; ++i) reply += "X-Proxy-" + std::to_string(i) + ": hop\r\n";
  // The last proxy header already ends its own line, so the CRLF added here is the blank line that
  // closes the head.
  KtpServer server(nettest::scenario({reply + "\r\n<response:0,0,0:OK>"}));
  ASSERT_GT(server.port(), 0) << server.describe();
  pointAt(server.port());
  ASSERT_TRUE(dir.write("one.gz", "scan"));
  List *files = createList(sizeof(UploadFile));
  UploadFile a{25, "", "zel_hw_1.gz", "application/octet-stream", "HW Scan"};
  std::snprintf(a.path, sizeof a.path, "%s", dir.file("one.gz").c_str());
  append(files, &a);
  EXPECT_EQ(run(SERVICE_UPLOAD_DATA, nullptr, nullptr, files), KTP_OK);
  deleteList(files);
  // KTP_OK alone does not prove acceptance, since a reply such as the "broken" one in
  // FailuresAndTheirCodes gives it as well. The control line's fields have to be checked too.
  EXPECT_EQ(control.ok, 1);
  EXPECT_STREQ(control.message, "OK");
}

// A loopback peer for one request that runs `change` once it has read the request's head (the
// client is then blocked in the body of a large upload), reads the body as far as it comes and
// answers only a whole one. It keeps the announced length, the body bytes received and their end.
class ChangingPeer {
 public:
  // The callback runs on the peer's thread, so whatever it captures must outlive the peer.
  explicit ChangingPeer(std::function<void()> change) : change_(std::move(change)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 lets the system choose, and getsockname reads the choice back. On failure port_ stays
    // 0 and no thread is started, which the test sees as port() not being above 0.
    if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // Started last, once the listener and port are set, because serve() uses the members at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~ChangingPeer() {
    // The thread must be finished before the descriptor is closed, or accept4 could be working on
    // a number that has been given to something else.
    join();
    close(listener_);
  }
  int port() const { return port_; }
  // Waits until the peer is done; the figures below are valid afterwards.
  void join() {
    // Wakes an accept4 that is still waiting because no client came, so the join cannot hang on
    // it. A connection already accepted is not touched. The joinable check lets the destructor
    // call this again after the test has.
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  // With announced at -1 no Content-Length was seen. The body loop in serve() is then skipped, and
  // since received cannot equal -1, no answer is sent.
  long long announced = -1, received = 0;
  std::string tail;

 private:
  void serve() {
    int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string data;
    char buf[1 << 16];
    size_t end;
    // The head may arrive in several reads, so all the data so far is searched each time. A peer
    // that closes early leaves announced at -1.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)close(c);
      data.append(buf, static_cast<size_t>(n));
    }
    std::smatch m;
    std::string head = data.substr(0, end);
    if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)"))) announced = std::stoll(m[1]);
    change_();
    // Body bytes that came in along with the head count towards the announced length. Dropped,
    // they would leave the total short, and the loop would wait for bytes that are not coming.
    keep(data.substr(end + 4));
    while (received < announced) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      keep(std::string(buf, static_cast<size_t>(n)));
    }
    // The client may have gone already. MSG_NOSIGNAL turns that into an error return, where
    // SIGPIPE would end the whole test program.
    if (received == announced) send(c, kOkReply, sizeof kOkReply - 1, MSG_NOSIGNAL);
    close(c);
  }
  void keep(const std::string &bytes) {
    received += static_cast<long long>(bytes.size());
    // Keeps the last 64 bytes however the reads are cut: 64 held and 10 new make 74, so the first
    // 10 are dropped, while 20 and 30 make 50 and all of it stays.
    tail = (tail + bytes).substr(tail.size() + bytes.size() > 64 ? tail.size() + bytes.size() - 64 : 0);
  }
  std::function<void()> change_;
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

// The file's size is taken once, when the upload begins: a file that shrinks while it is sent
// fails the service as a cut connection does (the server never gets a whole body) and stays; a
// file that grows is sent as long as it was. Plain TCP sends from the file to the socket, the
// (pass-through) secure stream through its writes.
TEST_F(ServiceFixture, AnUploadFileThatChangesWhileItIsSentGoesAsLongAsItWas) {
  constexpr off_t kSize = 24 << 20;  // more than the loopback socket buffers hold
  struct Case {
    int protocol;
    off_t changedTo;
    int result;
  };
  // Both directions run over both protocols. The file starts at 24 MiB and either shrinks to 1
  // MiB, so the announced length cannot be met, or grows to 25 MiB, where the added 1 MiB must not
  // be sent.
  const Case kCases[] = {
      {HTTP_PROTOCOL, 1 << 20, KTP_IO_ERROR},
      {HTTPS_PROTOCOL, 1 << 20, KTP_IO_ERROR},
      {HTTP_PROTOCOL, kSize + (1 << 20), KTP_OK},
      {HTTPS_PROTOCOL, kSize + (1 << 20), KTP_OK},
  };
  const std::string bd = "---------------------------7d732c1530bd4";
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.protocol) + " " + std::to_string(c.changedTo));
    const std::string path = dir.file("zel_hw_1-2.gz");
    // Written afresh in each pass, since the pass before left the file at another size.
    ASSERT_TRUE(dir.write("zel_hw_1-2.gz", std::string(static_cast<size_t>(kSize), 'a')));
    ChangingPeer peer([&] {
      if (c.changedTo > kSize) {
        FILE *f = std::fopen(path.c_str(), "ab");
        // The added bytes are 'b' where the file holds 'a', so any of them that were sent in front
        // of the closing boundary would show in the peer's tail.
        std::fputs(std::string(static_cast<size_t>(c.changedTo - kSize), 'b').c_str(), f);
        std::fclose(f);
      } else {
        EXPECT_EQ(truncate(path.c_str(), c.changedTo), 0);
      }
    });
    ASSERT_GT(peer.port(), 0);
    pointAt(peer.port(), c.protocol);
    List *files = createList(sizeof(UploadFile));
    UploadFile part{25, "", "zel_hw_1-2.gz", "application/octet-stream", "HW Scan"};
    std::snprintf(part.path, sizeof part.path, "%s", path.c_str());
    append(files, &part);
    EXPECT_EQ(run(SERVICE_UPLOAD_DATA, nullptr, nullptr, files), c.result);
    deleteList(files);
    closeServices();
    // The peer's figures are written on its own thread without a lock, so the join has to come
    // before they are read.
    peer.join();
    // The announced length covers the whole file as it was at the start plus the multipart
    // framing, and so exceeds kSize even where the file has shrunk since.
    ASSERT_GT(peer.announced, kSize);
    if (c.result == KTP_OK) {
      EXPECT_EQ(peer.received, peer.announced);
      const std::string closing = "\r\n" + bd + "--\r\n";
      // The last 64 bytes must be the closing boundary with nothing but 'a' before it, which shows
      // that the file part ended at its old length.
      EXPECT_EQ(peer.tail, std::string(64 - closing.size(), 'a') + closing);
    } else {
      EXPECT_LT(peer.received, peer.announced);
      // Cut inside the file: nothing after it went out. Pages of a file truncated under
      // sendfile may reach the socket zeroed, so the file's bytes here are 'a' or NUL.
      EXPECT_EQ(peer.tail.size(), 64u);
      // The length is given so that the NUL belongs to the set of allowed characters. A boundary
      // character in the tail would mean that the sender had gone on past the cut file.
      EXPECT_EQ(peer.tail.find_first_not_of(std::string("a\0", 2)), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);  // the service never removes what it sends
    EXPECT_EQ(st.st_size, c.changedTo);
  }
}

TEST_F(ServiceFixture, RetrieveFileKeepsNoPartialFile) {
  struct Case {
    std::string reply;
    int result;
  };
  // A body shorter than announced fails, whatever the letter case of the header's name. With no
  // length announced, the end of the connection ends the body. A redirect is an error here and is
  // not followed.
  const Case kCases[] = {
      {"HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\n12345", KTP_HTTP_ERROR},
      {"HTTP/1.0 200 OK\r\n\r\n12345", KTP_OK},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", KTP_OK},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n123", KTP_HTTP_ERROR},
      {"HTTP/1.0 404 Not Found\r\n\r\nmissing", KTP_HTTP_ERROR},
      {"HTTP/1.0 302 Found\r\nLocation: http://h/x\r\n\r\n", KTP_HTTP_ERROR},
  };
  for (const Case &c : kCases) {
    KtpServer server(nettest::scenario({c.reply}));
    ASSERT_GT(server.port(), 0) << server.describe();
    ASSERT_TRUE(dir.write("sub/file.bin", "earlier"));
    UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/dl/file.bin"));
    char path[kDownloadPathSize];
    // The buffer goes both ways: it enters as a directory with its closing slash and comes back
    // with the file name from the address added.
    std::snprintf(path, sizeof path, "%s/sub/", dir.path().c_str());
    EXPECT_EQ(retrieveFile(url.get(), nullptr, path, sizeof path, 5, 1), c.result) << c.reply;
    EXPECT_EQ(zeltest::readFile(dir.file("sub/file.bin")), c.result == KTP_OK ? "12345" : "earlier") << c.reply;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("sub")), {}), 1) << c.reply;
    // The returned path is checked for each reply with status 200, the short bodies included. For
    // the 404 and the 302 nothing is asked of it.
    if (c.result != KTP_HTTP_ERROR || c.reply.find("200") != std::string::npos) {
      EXPECT_EQ(std::string(path), dir.file("sub/file.bin")) << c.reply;
    }
    std::string head = headPart(server.request(1));
    EXPECT_EQ(head.substr(0, 25), "GET /dl/file.bin HTTP/1.0");
    // A plain download is no service call, so the Service header must be absent.
    EXPECT_EQ(head.find("Service:"), std::string::npos);
  }
}

// The same service through tinyproxy: plain with the absolute address, secure through a tunnel
// (the pass-through secure stream).
TEST_F(ServiceFixture, ThroughTinyproxy) {
  // Replies are taken in the order of the loop below, the plain request first. The tunnel is set
  // up by the proxy itself, so it uses up no reply, and the secure request is the server's second.
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nk=v\r\n<response:0,0,0:plain>",
                                      "HTTP/1.0 200 OK\r\n\r\nk=w\r\n<response:0,0,0:secure>"}));
  nettest::TinyProxy proxy;
  ASSERT_GT(server.port(), 0) << server.describe();
  ASSERT_GT(proxy.port(), 0) << proxy.describe();
  Proxy p{"127.0.0.1", static_cast<uint16_t>(proxy.port())};
  for (int protocol : {HTTP_PROTOCOL, HTTPS_PROTOCOL}) {
    UrlPtr url(newUrl(protocol, "127.0.0.1", static_cast<uint16_t>(server.port()), "/servlet/ktp"));
    ASSERT_EQ(initServices(url.get(), &p, 42, "ACME", "host-1", (dir.path() + "/").c_str()), 1);
    PropsPtr out = props({});
    EXPECT_EQ(run(SERVICE_DOWNLOAD_PARAMETERS, nullptr, out.get()), KTP_OK) << protocol;
    EXPECT_EQ(value(out.get(), "k"), protocol == HTTP_PROTOCOL ? "v" : "w");
    EXPECT_STREQ(control.message, protocol == HTTP_PROTOCOL ? "plain" : "secure");
    closeServices();
  }
  // The server sees just the path, because the proxy has taken the scheme and host off the
  // absolute address. The 28 bytes are the request line with its CRLF.
  EXPECT_EQ(server.request(1).substr(0, 28), "POST /servlet/ktp HTTP/1.0\r\n");
  EXPECT_NE(server.request(2).find("Service: 8\r\n"), std::string::npos);
}

TEST(ServiceTablesTest, CodesNamesAndExtensions) {
  // HTTP code 2 and the values 6, 9 and -1 all end at 6, so a code without a mapping of its own
  // still gives a failure and not 0.
  const std::pair<int, int> kHttpToKtp[] = {{0, 0}, {1, 5}, {2, 6}, {3, 1}, {4, 3}, {5, 4}, {6, 6}, {9, 6}, {-1, 6}};
  for (auto [http, ktp] : kHttpToKtp) EXPECT_EQ(getKtpCodeByHttpCode(http), ktp) << http;
  EXPECT_STREQ(getKtpMessage(0), "Ktp: Service OK");
  EXPECT_STREQ(getKtpMessage(7), "Ktp: Service redirected OK");
  EXPECT_STREQ(getKtpMessage(11), "");
  EXPECT_STREQ(getKtpMessage(13), "Ktp: Unknown error");

  char out[kDownloadPathSize];
  const std::pair<int, const char *> kDownloaded[] = {{0, "zel_hw_config_"}, {5, "catalog_"}, {7, "zel_dep_config_"},
                                                      {6, nullptr},          {8, nullptr}};
  for (auto [type, name] : kDownloaded) {
    EXPECT_EQ(getDownloadedFileName(type, out), name != nullptr ? 0 : 6) << type;
    // A refused type must also empty the buffer. Type 6 comes right after 7, so a leftover
    // "zel_dep_config_" would be noticed.
    EXPECT_STREQ(out, name != nullptr ? name : "");
  }
  const std::tuple<int, const char *, const char *> kScans[] = {
      {0, "zel_hw_", "HW Scan"},   {3, "zel_remote_sw_", "Remote SW Scan"}, {6, "zel_use_", "Use Scan"},
      {9, "zel_dep_", "Dependency Scan"}, {4, nullptr, nullptr}, {5, nullptr, nullptr}, {7, nullptr, nullptr},
      {8, nullptr, nullptr}};
  for (auto [scan, base, content] : kScans) {
    EXPECT_EQ(getBexOutputFileBaseName(scan, out), base != nullptr ? 0 : 6) << scan;
    // Writes into the same buffer as the call above, so the comparison below sees the content name
    // and not the base name.
    EXPECT_EQ(getUploadFileServiceContentName(scan, out), content != nullptr ? 0 : 6) << scan;
    if (content != nullptr) {
      EXPECT_STREQ(out, content);
    }
  }
  // The part from the last dot counts, so "b.tar.gz" gives ".gz". An address without a slash has
  // no extension here, dot or not. A long one is cut to fit the five-byte buffer: ".longext"
  // becomes ".lon" and the closing NUL.
  const std::pair<const char *, const char *> kExtensions[] = {
      {"/a/b.tar.gz", ".gz"}, {"/x.zip", ".zip"}, {"/a/b", nullptr}, {"/a/b/", nullptr}, {"/a/c", nullptr},
      {"nodir.gz", nullptr}, {"/a/f.longext", ".lon"}};
  for (auto [uri, ext] : kExtensions) {
    UrlPtr url(newUrl(HTTP_PROTOCOL, "h", 80, uri));
    char e[5] = "";
    EXPECT_EQ(getFileExtentionFromUrl(url.get(), e, sizeof e), ext != nullptr ? 0 : 6) << uri;
    if (ext != nullptr) {
      EXPECT_STREQ(e, ext) << uri;
    }
  }
}

TEST(ServiceSettingsTest, ChangeKeepsWhatIsNotGiven) {
  UrlPtr url(newUrl(HTTP_PROTOCOL, "first", 80, "/k"));
  Proxy proxy{"proxy", 3128};
  ASSERT_EQ(initServices(url.get(), &proxy, 1, "org", "subject", "/tmp-not-used/"), 1);
  UrlPtr second(newUrl(HTTPS_PROTOCOL, "second", 443, "/k"));
  // Passed by address so that null can mean "not given", which no plain number could say without
  // losing a usable id.
  qel_int64 id = 99;
  // Null stands for "keep the present value": the proxy, organization and download path must come
  // through unchanged. Success is 0 here but 1 from initServices.
  EXPECT_EQ(changeDefaultSettings(second.get(), nullptr, &id, nullptr, "other", nullptr), 0);
  EXPECT_STREQ(defaultUrl->host, "second");
  EXPECT_STREQ(defaultProxy->host, "proxy");
  EXPECT_EQ(agentId, 99);
  EXPECT_STREQ(organizationName, "org");
  EXPECT_STREQ(subjectId->value, "other");
  EXPECT_STREQ(defaultDownloadPath, "/tmp-not-used/");
  // This test does not use the fixture, so no TearDown closes the services for it. The check after
  // it shows that closing also resets the global pointer.
  closeServices();
  EXPECT_EQ(defaultUrl, nullptr);
}

}  // namespace
