// HTTP/1.0 client: Host header values, status and header lines, redirection addresses and the
// multipart framing in memory; then byte for byte on the wire against the recording server
// (direct, as a proxy, through a CONNECT tunnel, over IPv6) and through tinyproxy; and HTTPS in
// TLS on the toolkit stand-in, direct and tunnelled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"
#include "net_owners.h"
#include "net_test_support.h"
#include "vallox_loader.h"
#include "vallox_secure_stream.h"
#include "vallox_ssl_handles.h"

using nettest::KtpServer;
using nettest::ReplyStream;
using zeltest::ScriptedStream;
using nettest::TinyProxy;

using namespace netown;

namespace {


// A connection record without a socket, for reading replies from memory.
struct ReplyFixture {
  // The three records point at one another inside the object, handle to url and connection to
  // handle, so a copied fixture would still refer to the original's members.
  Url url{};
  HttpHandleCon handle{};
  HttpUrlConnection connection{};
  // The protocol matters beyond the port: the redirection test reads the same reply under HTTP and
  // HTTPS and expects different answers, and this URL is the only place where the two differ.
  explicit ReplyFixture(int protocol = HTTP_PROTOCOL) {
    url.protocol = protocol;
    std::strcpy(url.host, "server");
    url.port = protocol == HTTPS_PROTOCOL ? 443 : 80;
    std::strcpy(url.uri, "/");
    handle.url = &url;
    connection.handle = &handle;
  }
  ~ReplyFixture() {
    // No ConnectionPtr owns this record, so the headers stored by readHttpResponse are released
    // here, up to the count it left behind.
    for (int i = 0; i < connection.responseHeaderCount; ++i) std::free(connection.responseHeaders[i]);
  }
  // The return value and *error say different things. A 302 reply returns 0, since the head was
  // read, while *error holds HTTP_REDIRECTION, so tests have to check both.
  int read(const std::string &reply, int *error) {
    ReplyStream s(reply);
    return readHttpResponse(&s.stream, &connection, error);
  }
};

TEST(HttpHostHeaderTest, PortOnlyWhenNotTheDefault) {
  struct Case {
    int protocol;
    const char *host;
    uint16_t port;
    const char *want;
  };
  // The port is left out only when it is the default of the URL's own protocol: 80 disappears for
  // HTTP but stays for HTTPS. An address with colons gets brackets whether or not a port follows,
  // since otherwise its last group could be taken for one.
  const Case kCases[] = {
      {HTTP_PROTOCOL, "server.example", 80, "server.example"},
      {HTTP_PROTOCOL, "server.example", 8080, "server.example:8080"},
      {HTTPS_PROTOCOL, "10.0.0.1", 443, "10.0.0.1"},
      {HTTPS_PROTOCOL, "10.0.0.1", 80, "10.0.0.1:80"},
      {HTTP_PROTOCOL, "fe80::1", 9000, "[fe80::1]:9000"},
      {HTTP_PROTOCOL, "::1", 80, "[::1]"},
  };
  for (const Case &c : kCases) {
    UrlPtr url(newUrl(c.protocol, c.host, c.port, "/"));
    char out[128];
    ASSERT_EQ(getHostHeaderValueByUrl(url.get(), out, sizeof out), 0);
    EXPECT_STREQ(out, c.want);
  }
  UrlPtr url(newUrl(HTTP_PROTOCOL, "abcdef", 8080, "/"));
  // Six characters of host, a colon and four digits make 11, and the NUL makes 12. One byte less
  // must give -1 and not a shortened host or port.
  char exact[12];  // "abcdef:8080" and its NUL
  EXPECT_EQ(getHostHeaderValueByUrl(url.get(), exact, sizeof exact - 1), -1);
  EXPECT_EQ(getHostHeaderValueByUrl(url.get(), exact, sizeof exact), 0);
}

TEST(HttpReplyTest, StatusLines) {
  struct Case {
    const char *line;
    int result, error, status;
    const char *reason;
  };
  // A well-formed 404 counts as HTTP_OK at this level, because the error tells whether the
  // exchange worked and not what the server decided. Only 301 and 302 are reported as
  // redirections; 303 and 307 pass as ordinary replies. A status without a reason text is refused,
  // even when the blank after the number is there.
  const Case kCases[] = {
      {"HTTP/1.0 200 OK", 0, HTTP_OK, 200, "OK"},
      {"HTTP/1.1 404 Not Found Here", 0, HTTP_OK, 404, "Not Found Here"},
      {"HTTP/1.0 301 Moved", 0, HTTP_REDIRECTION, 301, "Moved"},
      {"HTTP/1.0 302 Found", 0, HTTP_REDIRECTION, 302, "Found"},
      {"HTTP/1.0 303 See Other", 0, HTTP_OK, 303, "See Other"},
      {"HTTP/1.0 307 Temporary", 0, HTTP_OK, 307, "Temporary"},
      {"HTTP/1.0 200", -1, HTTP_DATA_FORMAT_ERROR, 0, ""},
      {"HTTP/1.0 200 ", -1, HTTP_DATA_FORMAT_ERROR, 0, ""},
      {"HTTP/1.0 abc OK", -1, HTTP_DATA_FORMAT_ERROR, 0, ""},
      {"garbage", -1, HTTP_DATA_FORMAT_ERROR, 0, ""},
  };
  for (const Case &c : kCases) {
    // Each line gets a fresh record, so the status 0 and empty reason expected after a refusal
    // cannot be hidden by values from the line before.
    ReplyFixture f;
    int error = -1;
    // A valid header, blank line and body follow each status line, so a refusal can come only from
    // the status line itself.
    EXPECT_EQ(f.read(std::string(c.line) + "\r\nA: b\r\n\r\nbody", &error), c.result) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    EXPECT_EQ(f.connection.status, c.status) << c.line;
    EXPECT_STREQ(f.connection.reason, c.reason) << c.line;
  }
  ReplyFixture cut;
  int error = 0;
  // The last header line is complete but the blank line never comes. Running out of input is an
  // I/O error, unlike a malformed line, which is a data format error; the empty reply below is
  // judged the same way.
  EXPECT_EQ(cut.read("HTTP/1.0 200 OK\r\nA: b\r\n", &error), -1);  // ends inside the headers
  EXPECT_EQ(error, HTTP_IO_ERROR);
  EXPECT_EQ(cut.read("", &error), -1);
  EXPECT_EQ(error, HTTP_IO_ERROR);
}

TEST(HttpReplyTest, HeaderLines) {
  ReplyFixture f;
  int error = -1;
  ASSERT_EQ(f.read("HTTP/1.0 200 OK\r\nServer:    kept\tas is\r\nno colon here\r\nEmpty:\r\nlocation: /x\r\n"
                   "X: a:b\r\n\r\n",
                   &error),
            0);
  // Each of the five lines takes a slot, including the one without a colon, which is kept at index
  // 1 with an empty name and value. Indexes therefore follow the order of the lines in the reply.
  ASSERT_EQ(f.connection.responseHeaderCount, 5);
  HeaderData h{};
  ASSERT_EQ(getResponseHeaderByName(&f.connection, "Server", &h), 0);
  // Blanks between the colon and the value are dropped, while the tab and the blank inside the
  // value stay.
  EXPECT_STREQ(h.value, "kept\tas is");
  EXPECT_STREQ(f.connection.responseHeaders[1]->name, "");
  EXPECT_STREQ(f.connection.responseHeaders[1]->value, "");
  ASSERT_EQ(getResponseHeaderByName(&f.connection, "Empty", &h), 0);
  EXPECT_STREQ(h.value, "");
  // Names are compared with their case, so the received "location" does not answer to "Location".
  // A missing name gives 3 here, whereas findHeaderValueByKey below gives -1.
  EXPECT_EQ(getResponseHeaderByName(&f.connection, "Location", &h), 3);
  EXPECT_EQ(getRedirectionURL(&f.connection), nullptr);
  ASSERT_EQ(getResponseHeaderByName(&f.connection, "X", &h), 0);
  // Only the first colon separates name from value.
  EXPECT_STREQ(h.value, "a:b");

  // The buffer is created with 4 and the value has ten characters, so it has to come back whole
  // from a buffer that started out small.
  StringBuffer *b = newStringBuffer(4);
  EXPECT_EQ(findHeaderValueByKey("Server", &f.connection, b), 0);
  EXPECT_STREQ(getString(b), "kept\tas is");
  EXPECT_EQ(findHeaderValueByKey("server", &f.connection, b), -1);
  freeStringBuffer(b);

  // Long names and values are cut to their fields.
  ReplyFixture cut;
  // Overlong fields are no error: the read still returns 0, and 63 and 127 characters remain of
  // the 80 and 200 sent.
  ASSERT_EQ(cut.read("HTTP/1.0 200 OK\r\n" + std::string(80, 'n') + ": " + std::string(200, 'v') + "\r\n\r\n", &error), 0);
  EXPECT_EQ(std::strlen(cut.connection.responseHeaders[0]->name), 63u);
  EXPECT_EQ(std::strlen(cut.connection.responseHeaders[0]->value), 127u);
}

// The first twenty headers are kept and the rest read past, while the head (status line and
// headers with their line ends) stays within 64 KiB.
TEST(HttpReplyTest, HeadersPastTheTwentiethAreSkippedWithinTheHeadSize) {
  const std::string status = "HTTP/1.0 302 Found\r\n";
  struct Case {
    const char *what;
    int lines;
    size_t lastValue;  // the value length of the last header line
    int result, error, kept;
  };
  const int kLimit = 64 * 1024;
  // The head's size without the last header's value: the status line, lines "Hn: v" and the
  // last one's "Hn: ", and the blank line.
  auto headWithout = [&](int lines) {
    // The two extra bytes are the blank line that ends the head.
    size_t n = status.size() + 2;
    // Every line costs its name, colon, blank and line end, plus one value byte on all but the
    // last, whose value length is what the cases vary.
    for (int i = 0; i < lines; ++i) n += ("H" + std::to_string(i) + ": ").size() + (i < lines - 1 ? 1 : 0) + 2;
    return n;
  };
  // The status line and blank line take 22 bytes, the 25 names with colon and blank 115, the 24
  // short values 24 and the line ends 50, together 211. That leaves 65536 - 211 = 65325 bytes for
  // the last value.
  const size_t exact = kLimit - headWithout(25);
  // The limit covers skipped headers too, so 9000 short lines, about 89 KB, fail although twenty
  // of them were already stored. The megabyte line fails before it is complete, so nothing of it
  // is kept.
  const Case kCases[] = {
      {"twenty", 20, 1, 0, HTTP_REDIRECTION, 20},
      {"twenty-five, as a proxy adds them", 25, 1, 0, HTTP_REDIRECTION, 20},
      {"a head of exactly 64 KiB", 25, exact, 0, HTTP_REDIRECTION, 20},
      {"one byte more", 25, exact + 1, -1, HTTP_DATA_FORMAT_ERROR, 20},
      {"many short lines past 64 KiB", 9000, 1, -1, HTTP_DATA_FORMAT_ERROR, 20},
      {"one line of a megabyte", 1, 1 << 20, -1, HTTP_DATA_FORMAT_ERROR, 0},
  };
  for (const Case &c : kCases) {
    std::string reply = status;
    for (int i = 0; i < c.lines; ++i)
      reply += "H" + std::to_string(i) + ": " + std::string(i == c.lines - 1 ? c.lastValue : 1, 'v') + "\r\n";
    ReplyFixture f;
    int error = -1;
    ScriptedStream s;
    s.reply(reply + "\r\nbody", 512);
    EXPECT_EQ(readHttpResponse(&s.stream, &f.connection, &error), c.result) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(f.connection.responseHeaderCount, c.kept) << c.what;
    // Finding H19 in the last slot shows that the first twenty were kept, and not the last twenty.
    if (c.kept > 0) {
      EXPECT_STREQ(f.connection.responseHeaders[c.kept - 1]->name, ("H" + std::to_string(c.kept - 1)).c_str());
    }
    // Once the head is refused, the position in the stream means nothing, so the body is checked
    // only after a good read.
    if (c.result != 0) continue;
    // Five zeroed bytes for a read of four leave the text terminated for the comparison.
    char rest[5] = {};
    EXPECT_EQ(s.stream.read(s.stream.handle, rest, 4, 0), 4) << c.what;  // the body follows the head
    EXPECT_STREQ(rest, "body") << c.what;
  }
}

TEST(HttpRedirectionTest, LocationBecomesAUrl) {
  struct Case {
    int fromProtocol;
    const char *location;
    bool ok;
    int protocol;
    const char *host;
    int port;
    const char *uri;
  };
  // A missing port becomes 80 or 443 by the scheme of the location, and a given one must lie in 1
  // to 65535. Brackets are removed from the host, and only a bracketed host may come without a
  // path, which then becomes "/". Colons and brackets after the first slash belong to the path.
  // From an HTTPS connection a plain HTTP target is refused, while HTTP to HTTPS is accepted.
  const Case kCases[] = {
      {HTTP_PROTOCOL, "https://files.example:9443/cat/x.zip", true, HTTPS_PROTOCOL, "files.example", 9443, "/cat/x.zip"},
      {HTTP_PROTOCOL, "http://files.example/a", true, HTTP_PROTOCOL, "files.example", 80, "/a"},
      {HTTP_PROTOCOL, "https://files.example/", true, HTTPS_PROTOCOL, "files.example", 443, "/"},
      {HTTP_PROTOCOL, "http://[fe80::2]", true, HTTP_PROTOCOL, "fe80::2", 80, "/"},
      {HTTP_PROTOCOL, "http://[fe80::2]/p", true, HTTP_PROTOCOL, "fe80::2", 80, "/p"},
      {HTTP_PROTOCOL, "http://[fe80::2]:8080/p", true, HTTP_PROTOCOL, "fe80::2", 8080, "/p"},
      {HTTP_PROTOCOL, "http://[fe80::2/p", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h:0/p", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h:70000/p", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h:65535/p", true, HTTP_PROTOCOL, "h", 65535, "/p"},
      {HTTP_PROTOCOL, "http://h:x/p", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h:8080", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http://h/?[x]", true, HTTP_PROTOCOL, "h", 80, "/?[x]"},
      {HTTP_PROTOCOL, "http://h/a:b", true, HTTP_PROTOCOL, "h", 80, "/a:b"},
      {HTTP_PROTOCOL, "ftp://h/a", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "no scheme", false, 0, "", 0, ""},
      {HTTP_PROTOCOL, "http:h/a", false, 0, "", 0, ""},
      {HTTPS_PROTOCOL, "http://h/a", false, 0, "", 0, ""},
      {HTTPS_PROTOCOL, "https://h/a", true, HTTPS_PROTOCOL, "h", 443, "/a"},
  };
  for (const Case &c : kCases) {
    ReplyFixture f(c.fromProtocol);
    int error = 0;
    // Reading succeeds with HTTP_REDIRECTION for the bad locations as well; the address is judged
    // only when getRedirectionURL is called.
    ASSERT_EQ(f.read(std::string("HTTP/1.0 302 Found\r\nLocation: ") + c.location + "\r\n\r\n", &error), 0);
    EXPECT_EQ(error, HTTP_REDIRECTION);
    UrlPtr url(getRedirectionURL(&f.connection));
    // This has to be an ASSERT, because the checks below dereference the URL.
    ASSERT_EQ(url != nullptr, c.ok) << c.location;
    if (!c.ok) continue;
    EXPECT_EQ(url->protocol, c.protocol) << c.location;
    EXPECT_STREQ(url->host, c.host) << c.location;
    EXPECT_EQ(url->port, c.port) << c.location;
    EXPECT_STREQ(url->uri, c.uri) << c.location;
  }
  EXPECT_TRUE(checkHttpRedirection(301));
  EXPECT_FALSE(checkHttpRedirection(303));
}

TEST(HttpMessagesTest, EveryCodeHasItsText) {
  const char *const kTexts[] = {"Http: OK",           "Http: Protocol not supported", "Http: Internal error",
                                "Http: Connect error", "Http: I/O error",              "Http: Data format Error",
                                "Http: Redirection",   "Http: Unknown error"};
  // The numbers 0 to 7 are used instead of the constants, so a reordered message table or
  // enumeration shows up. Code 7 already has the text that -1 gets.
  for (int code = 0; code < 8; ++code) EXPECT_STREQ(getHttpMessage(code), kTexts[code]);
  EXPECT_STREQ(getHttpMessage(-1), "Http: Unknown error");
}

TEST(HttpMultipartTest, FramingHasNoLeadingDashes) {
  const std::string boundary = "---------------------------7d732c1530bd4";
  ScriptedStream s;
  // These writers return 1 for success and -1 for failure, unlike the 0 and -1 of the connection
  // functions.
  EXPECT_EQ(startFirstMultipartBody(&s.stream, "text/plain"), 1);
  EXPECT_EQ(startNextMultipartBody(&s.stream, "application/octet-stream", "upload", "scan.xml.gz"), 1);
  EXPECT_EQ(startNextKtpBody(&s.stream), 1);
  EXPECT_EQ(endMultipartBody(&s.stream), 1);
  // The first part starts directly with the boundary, while each later part and the end put a line
  // end before it, which closes the part above. The end is marked by two dashes after the
  // boundary.
  EXPECT_EQ(s.written, boundary + "\r\nContent-Type: text/plain\r\n\r\n" + "\r\n" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"scan.xml.gz\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           "\r\n" + boundary + "\r\nContent-Type: text/plain\r\n\r\n" + "\r\n" + boundary + "--\r\n");
  // The header has to announce exactly the text that the boundary lines use, or a receiver could
  // not split the body.
  EXPECT_EQ(std::string(contentTypeMultipart.value), "multipart/mixed; boundary=" + boundary);

  ScriptedStream limit;
  // The disposition value has 31 fixed characters (form-data, name, filename, quotes and
  // separators). With 40 and 56 more it reaches 127, the longest accepted; a file name of 57 makes
  // it 128 and is refused.
  EXPECT_EQ(startNextMultipartBody(&limit.stream, "t", std::string(40, 'n').c_str(), std::string(56, 'f').c_str()), 1);
  size_t before = limit.written.size();
  EXPECT_EQ(startNextMultipartBody(&limit.stream, "t", std::string(40, 'n').c_str(), std::string(57, 'f').c_str()), -1);
  // A refused part writes nothing at all, not even its boundary line, so the stream does not end
  // up with half a part header.
  EXPECT_EQ(limit.written.size(), before);
  ScriptedStream failing;
  failing.failWrites = true;
  EXPECT_EQ(endMultipartBody(&failing.stream), -1);
}

// Request headers: the defaults first, then the caller's, at most 20 in all.
TEST(HttpRequestTest, TwentyRequestHeadersAtMost) {
  // Nothing needs to listen on port 1, because a plain HTTP connection is not opened when its
  // record is created.
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", 1, "/"));
  int error = -1;
  ConnectionPtr c(newHttpUrlConnection(url.get(), nullptr, 0, &error));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(error, HTTP_OK);
  // The timeout argument 0 selects the default of 180.
  EXPECT_EQ(c->handle->timeout, 180);
  ASSERT_EQ(c->requestHeaderCount, 4);
  EXPECT_STREQ(c->requestHeaders[0]->name, "User-Agent");
  // The comparison is by address: the slot refers to the shared cacheControlHeader object and not
  // to a copy of it.
  EXPECT_EQ(c->requestHeaders[3], &cacheControlHeader);
  std::vector<HeaderPtr> extra;
  for (int i = 0; i < 17; ++i) {
    extra.emplace_back(newHeaderData(("X" + std::to_string(i)).c_str(), "v"));
    // Four defaults and sixteen more fill the twenty places, so the call for i = 16 is the first
    // to fail.
    EXPECT_EQ(setRequestHeader(c.get(), extra.back().get()), i < 16 ? 0 : -1) << i;
  }
  EXPECT_EQ(c->requestHeaderCount, 20);
  EXPECT_EQ(getOutputStream(c.get()), nullptr);  // no body before POST
  EXPECT_EQ(setMethod(c.get(), 7), -1);
}

// ---- On the wire ----

std::string defaultHeaders() {
  // The text is in the order in which the headers are sent. In each expected request it follows
  // the Host line and precedes the caller's own headers.
  return "User-Agent: ZEL Agent http/lib1.0\r\nConnection: close\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
}

// One exchange: POST `body` (or GET when empty) and read the reply body to its end.
struct Exchange {
  // Both errors start at -1, so a step that was never reached can be told from one that reported a
  // result. When creation fails, inputError keeps its -1.
  int newError = -1, inputError = -1;
  std::string reply;
  bool connected = false;
  ConnectionPtr connection;
  UrlPtr redirect;

  // The whole exchange runs in the constructor, and the tests only look at the members afterwards.
  // Failures are recorded instead of asserted, because some tests expect them.
  Exchange(Url *url, Proxy *proxy, const std::string &body, std::vector<HeaderData *> headers = {},
           int16_t timeout = 5) {
    connection.reset(newHttpUrlConnection(url, proxy, timeout, &newError));
    if (connection == nullptr) return;
    connected = true;
    char hostValue[128];
    // The value comes from the same function that HttpHostHeaderTest checks, so the requests
    // recorded by the server also show its result on the wire.
    getHostHeaderValueByUrl(url, hostValue, sizeof hostValue);
    host.reset(newHeaderData("Host", hostValue));
    setHostHeader(connection.get(), host.get());
    if (!body.empty()) {
      // The method has to be set first, since getOutputStream returns null before POST.
      setMethod(connection.get(), HTTP_METHOD_POST);
      Stream *out = getOutputStream(connection.get());
      out->write(out->handle, body.data(), static_cast<int>(body.size()), 0);
    }
    // The headers are set after the body is written and still go out ahead of it. That works
    // because nothing is sent before getInputStream, when the body's length is known too.
    for (HeaderData *h : headers) setRequestHeader(connection.get(), h);
    Stream *in = getInputStream(connection.get(), &inputError);
    if (in == nullptr) return;
    char chunk[512];
    // A reply without a length ends when the peer closes, so reading goes on until a read gives 0
    // or less. A read error here looks like the end of the body, and tests notice it by the
    // missing text.
    for (int n; (n = in->read(in->handle, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<size_t>(n));
    // For a reply without a usable redirection this leaves the pointer null.
    redirect.reset(getRedirectionURL(connection.get()));
  }
  // The exchange owns the Host header because the connection is handed a plain pointer, and the
  // header must still exist when getInputStream sends the request.
  HeaderPtr host;
};

TEST(HttpWireTest, PostWritesHeadersInOrderWithTheBodyLength) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\nServer: rec\r\n\r\nline one\r\n<response:0,0,0:OK>"}));
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/servlet/ktp"));
  HeaderPtr service(newHeaderData("Service", "8"));
  Exchange x(url.get(), nullptr, "a=b\r\n<request:ok>\r\n", {service.get()});
  EXPECT_EQ(x.inputError, HTTP_OK);
  EXPECT_EQ(x.reply, "line one\r\n<response:0,0,0:OK>");
  // Comparing the whole request fixes the order: Host, the defaults, the caller's headers, then
  // Content-Length. The length 19 is 5 bytes for the first line and 14 for the second, line ends
  // included.
  EXPECT_EQ(server.request(1), "POST /servlet/ktp HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                   "\r\n" + defaultHeaders() + "Service: 8\r\nContent-Length: 19\r\n\r\n" +
                                   "a=b\r\n<request:ok>\r\n");
}

// An upload body as service execution frames it: the multipart header, a KTP part and a file
// part, each boundary line without a leading "--".
TEST(HttpWireTest, MultipartUploadOnTheWire) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\n<response:0,0,0:OK>"}));
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/up"));
  int error = -1;
  ConnectionPtr c(newHttpUrlConnection(url.get(), nullptr, 5, &error));
  ASSERT_NE(c, nullptr);
  HeaderData host{"Host", "h"};
  setHostHeader(c.get(), &host);
  ASSERT_EQ(setMethod(c.get(), HTTP_METHOD_POST), 0);
  // This call adds the Content-Type header with the boundary. The part writers below only write
  // into the body, so without it the server would never learn the boundary.
  ASSERT_EQ(setRequestMultipart(c.get()), 0);
  Stream *out = getOutputStream(c.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(startFirstMultipartBody(out, "text/plain"), 1);
  out->write(out->handle, "k=v\r\n", 5, 0);
  EXPECT_EQ(startNextMultipartBody(out, "application/octet-stream", "data", "scan.gz"), 1);
  // Two bytes outside plain text show that the body is passed on by its given length and not
  // treated as a string.
  out->write(out->handle, "\x1f\x8b", 2, 0);
  EXPECT_EQ(endMultipartBody(out), 1);
  // The request leaves the client here, so the recorded request can be compared only after this
  // call.
  ASSERT_NE(getInputStream(c.get(), &error), nullptr);
  const std::string b = "---------------------------7d732c1530bd4";
  // The text part ends with two line ends, its own after k=v and the one that the next boundary
  // puts in front.
  const std::string body = b + "\r\nContent-Type: text/plain\r\n\r\nk=v\r\n\r\n" + b +
                           "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"scan.gz\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n\x1f\x8b\r\n" + b + "--\r\n";
  EXPECT_EQ(server.request(1), "POST /up HTTP/1.0\r\nHost: h\r\n" + defaultHeaders() + "Content-Type: multipart/mixed; boundary=" + b +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(HttpWireTest, ARedirectionReplyStillHandsOverItsBody) {
  KtpServer server(nettest::scenario({"HTTP/1.0 302 Found\r\nLocation: http://[::1]:8081/f/x\r\n\r\nmoved"}));
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/get"));
  Exchange x(url.get(), nullptr, "");
  // The error is not HTTP_OK and yet a stream came back. Callers therefore have to test the stream
  // for null instead of taking every other code as a failure.
  EXPECT_EQ(x.inputError, HTTP_REDIRECTION);
  EXPECT_EQ(x.reply, "moved");
  ASSERT_NE(x.redirect, nullptr);
  EXPECT_STREQ(x.redirect->host, "::1");
  EXPECT_EQ(x.redirect->port, 8081);
  // A GET carries neither a body nor a Content-Length line.
  EXPECT_EQ(server.request(1), "GET /get HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                                   defaultHeaders() + "\r\n");
}

TEST(HttpWireTest, IPv6ServerAndHostHeader) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nsix"}), AF_INET6);
  // Hosts without IPv6 on the loopback are common, so a server that cannot listen there skips the
  // test instead of failing it.
  if (server.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
  UrlPtr url(newUrl(HTTP_PROTOCOL, "::1", static_cast<uint16_t>(server.port()), "/v6"));
  Exchange x(url.get(), nullptr, "");
  EXPECT_EQ(x.reply, "six");
  EXPECT_EQ(server.request(1), "GET /v6 HTTP/1.0\r\nHost: [::1]:" + std::to_string(server.port()) + "\r\n" +
                                   defaultHeaders() + "\r\n");
}

// The recording server stands as the proxy: a plain request carries the absolute URI, a secure
// one first a CONNECT (then, over the pass-through secure stream, the request itself).
TEST(HttpWireTest, ProxiedRequestsCarryBracketedAddresses) {
  KtpServer proxy(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nplain"}));
  ASSERT_GT(proxy.port(), 0);
  ProxyPtr p(newProxy("127.0.0.1", static_cast<uint16_t>(proxy.port())));
  UrlPtr url(newUrl(HTTP_PROTOCOL, "::1", 80, "/servlet"));
  Exchange x(url.get(), p.get(), "");
  EXPECT_EQ(x.reply, "plain");
  // The request line names port 80 even though it is the default, while the Host header leaves it
  // out.
  EXPECT_EQ(proxy.request(1), "GET http://[::1]:80/servlet HTTP/1.0\r\nHost: [::1]\r\n" + defaultHeaders() + "\r\n");

  // The first reply answers the CONNECT and the second the request sent inside the tunnel.
  KtpServer tunnel(nettest::scenario({"HTTP/1.0 200 Connection established\r\nProxy-agent: rec\r\n\r\n",
                                      "HTTP/1.0 200 OK\r\n\r\ntunnelled"},
                                     true));
  ASSERT_GT(tunnel.port(), 0);
  ProxyPtr tp(newProxy("127.0.0.1", static_cast<uint16_t>(tunnel.port())));
  UrlPtr secure(newUrl(HTTPS_PROTOCOL, "::1", 9443, "/servlet"));
  Exchange y(secure.get(), tp.get(), "k=v\r\n");
  EXPECT_EQ(y.newError, HTTP_OK);
  EXPECT_EQ(y.reply, "tunnelled");
  // Target and Host both carry the bracketed address with its port. The CONNECT has no
  // Content-Length although the caller is posting, because the body belongs to the inner request.
  EXPECT_EQ(tunnel.request(1), "CONNECT [::1]:9443 HTTP/1.0\r\nHost: [::1]:9443\r\n" + defaultHeaders() + "\r\n");
  // Inside the tunnel the request line has the bare path again, as on a direct connection.
  EXPECT_EQ(tunnel.request(2), "POST /servlet HTTP/1.0\r\nHost: [::1]:9443\r\n" + defaultHeaders() +
                                   "Content-Length: 5\r\n\r\nk=v\r\n");
}

TEST(HttpWireTest, SecureDirectConnectsAtCreation) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nsecure"}));
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTPS_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/s"));
  Exchange x(url.get(), nullptr, "x");
  EXPECT_EQ(x.reply, "secure");
  EXPECT_EQ(server.request(1).substr(0, 16), "POST /s HTTP/1.0");

  // With nothing listening on this port, connecting fails and shows at which step each protocol
  // connects.
  int closed = zeltest::freeLoopbackPort();
  UrlPtr nowhere(newUrl(HTTPS_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(closed), "/s"));
  Exchange y(nowhere.get(), nullptr, "x");
  // A secure connection is opened while it is created, so the failure leaves no record at all. The
  // plain one below is created without trouble and reports the same error only from
  // getInputStream.
  EXPECT_FALSE(y.connected);
  EXPECT_EQ(y.newError, HTTP_CONNECT_ERROR);
  UrlPtr plainNowhere(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(closed), "/s"));
  Exchange z(plainNowhere.get(), nullptr, "x");
  EXPECT_TRUE(z.connected);
  EXPECT_EQ(z.inputError, HTTP_CONNECT_ERROR);
}

TEST(HttpWireTest, EarlyCloseAndSlowPeerAreIoErrors) {
  // In the raw string the \r\n stay as backslash escapes for the server's JSON reader, which turns
  // them into line ends. The first reply stops before the blank line, and the second comes only
  // after three seconds.
  KtpServer server(R"({"replies": [
      {"steps": [["send", "HTTP/1.0 200 OK\r\nA: b\r\n"], ["close"]]},
      {"steps": [["sleep", 3], ["send", "HTTP/1.0 200 OK\r\n\r\n"]]}]})");
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/"));
  Exchange cut(url.get(), nullptr, "");
  EXPECT_EQ(cut.inputError, HTTP_IO_ERROR);
  // The timeout of 1 runs out well before the three second pause does.
  Exchange slow(url.get(), nullptr, "", {}, 1);
  EXPECT_EQ(slow.inputError, HTTP_IO_ERROR);
}

TEST(HttpWireTest, TheTwentyFirstHeaderIsNotSent) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\n"}));
  ASSERT_GT(server.port(), 0);
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/"));
  // The connection is given plain pointers, so this vector keeps the headers alive until the
  // request has been recorded.
  std::vector<HeaderPtr> owned;
  std::vector<HeaderData *> headers;
  for (int i = 0; i < 17; ++i) {
    owned.emplace_back(newHeaderData(("X" + std::to_string(i)).c_str(), "v"));
    headers.push_back(owned.back().get());
  }
  Exchange x(url.get(), nullptr, "", headers);
  std::string request = server.request(1);
  // X15 is the twentieth header after four defaults, which also shows that Host takes none of the
  // twenty places. Exchange ignores the refusal of X16, and the request goes out without it.
  EXPECT_NE(request.find("X15: v\r\n"), std::string::npos);
  EXPECT_EQ(request.find("X16"), std::string::npos);
}

// ---- Through tinyproxy ----

TEST(HttpTinyproxyTest, PostAndTunnel) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\nvia proxy"}));
  TinyProxy proxy;
  ASSERT_GT(server.port(), 0);
  if (proxy.port() == 0) GTEST_SKIP() << "tinyproxy did not start";
  ProxyPtr p(newProxy("127.0.0.1", static_cast<uint16_t>(proxy.port())));
  UrlPtr url(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/servlet/ktp"));
  Exchange post(url.get(), p.get(), "body=1\r\n");
  EXPECT_EQ(post.inputError, HTTP_OK);
  EXPECT_EQ(post.reply, "via proxy");
  std::string seen = server.request(1);
  // The 27 characters include the carriage return, which shows that the server gets the bare path
  // and not the absolute URI sent to the proxy. Only the start and end are compared, as a proxy
  // may add headers in between.
  EXPECT_EQ(seen.substr(0, 27), "POST /servlet/ktp HTTP/1.0\r");
  EXPECT_EQ(seen.substr(seen.size() - 8), "body=1\r\n");

  UrlPtr secure(newUrl(HTTPS_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/servlet/ktp"));
  Exchange tunnelled(secure.get(), p.get(), "t=2\r\n");
  EXPECT_EQ(tunnelled.newError, HTTP_OK);
  EXPECT_EQ(tunnelled.reply, "via proxy");
  // In a tunnel the proxy only passes bytes along, so here the whole request can be compared. It
  // is readable because the pass-through secure stream is in place.
  EXPECT_EQ(server.request(2), "POST /servlet/ktp HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                   "\r\n" + defaultHeaders() + "Content-Length: 5\r\n\r\nt=2\r\n");
}

// The proxy's reply is read byte by byte: what the far end sends at once stays in the tunnel.
TEST(HttpTinyproxyTest, NoTunnelByteIsConsumedWithTheProxyHeaders) {
  // The greeting is sent without waiting for a request, so it may arrive right behind the proxy's
  // own headers.
  KtpServer server(R"({"greet": "HELLO\r\n", "replies": []})");
  TinyProxy proxy;
  ASSERT_GT(server.port(), 0);
  if (proxy.port() == 0) GTEST_SKIP() << "tinyproxy did not start";
  // The proxy is addressed as the server itself, and the path is the far end's host and port,
  // which is the form a CONNECT request line needs.
  UrlPtr target(newUrl(HTTP_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(proxy.port()),
                       ("127.0.0.1:" + std::to_string(server.port())).c_str()));
  int error = -1;
  ConnectionPtr c(newHttpUrlConnection(target.get(), nullptr, 5, &error));
  ASSERT_NE(c, nullptr);
  setMethod(c.get(), HTTP_METHOD_CONNECT);
  Stream *tunnel = getTunneledStream(c.get(), &error);
  ASSERT_NE(tunnel, nullptr);
  EXPECT_EQ(error, HTTP_OK);
  EXPECT_EQ(c->status, 200);
  std::string got;
  char byte;
  while (got.size() < 7 && tunnel->read(tunnel->handle, &byte, 1, 0) == 1) got += byte;
  // One greeting byte lost to the header reader would leave got short or shifted. The loop stops
  // at the first failed read, so that ends in a mismatch and not in a hang.
  EXPECT_EQ(got, "HELLO\r\n");
  tunnel->close(tunnel->handle);
  httpCloseSocketStream(tunnel);
}

TEST(HttpTinyproxyTest, ProxyAuthenticationRefusalIsAConnectError) {
  KtpServer server(nettest::scenario({"HTTP/1.0 200 OK\r\n\r\n"}));
  // The proxy now asks for credentials, and the client is given none to send.
  TinyProxy proxy("agent secret");
  ASSERT_GT(server.port(), 0);
  if (proxy.port() == 0) GTEST_SKIP() << "tinyproxy did not start";
  ProxyPtr p(newProxy("127.0.0.1", static_cast<uint16_t>(proxy.port())));
  UrlPtr secure(newUrl(HTTPS_PROTOCOL, "127.0.0.1", static_cast<uint16_t>(server.port()), "/"));
  int error = -1;
  ConnectionPtr c(newHttpUrlConnection(secure.get(), p.get(), 5, &error));
  // A refused tunnel is treated like a failed connect: the caller gets no record and so cannot
  // mistake the proxy's answer for the server's.
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(error, HTTP_CONNECT_ERROR);
}

// ---- HTTPS in TLS on the toolkit stand-in ----

// The real secure stream over handles with the agent's client certificate, and the python3 TLS
// peer of the toolkit's tests answering each request with the SNI and client CN it saw.
class HttpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char version[256];
    ASSERT_EQ(loadVallox((std::string(ZEL_BINARY_DIR) + "/vallox").c_str(), version, sizeof version), 0);
    ASSERT_EQ(vlxkm_init(), 0);
    std::string db = dir / "key.kdb", pki = VALLOX_TEST_PKI_DIR;
    // The key database is created, filled with the client certificate and closed before its
    // password is stashed. setupSsl then opens it through the database and stash files alone,
    // without being given the password.
    VLXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(vlxkm_create_new_key_db(db.c_str(), "fendrix", 0, &h), 0);
    ASSERT_EQ(vlxkm_import_keys(h, (pki + "/client.p12").c_str(), "fendrix"), 0);
    ASSERT_EQ(vlxkm_close_key_db(h), 0);
    ASSERT_EQ(vlxkm_stash_key_db_pwd(db.c_str(), "fendrix"), 0);
    ASSERT_EQ(initSslHandlesLock(), 0);
    ASSERT_EQ(setupSsl(db.c_str(), (dir / "key.sth").c_str(), 0, 1, "uvor agent certificate"), 0);
    // The hooks are global and decide which stream every HTTPS connection uses. The other tests
    // here depend on the pass-through ones, which is why TearDown has to put them back.
    httpNewSecureStream = newSecureSocketStream;
    httpCloseSecureStream = closeSecureSocketStream;
    httpSetSecureStreamHost = setSecureSocketStreamHost;
    ASSERT_TRUE(peer.start({"python3", std::string(ZEL_SOURCE_DIR) + "/standins/vallox/tests/data/tls_peer.py", "{port}",
                            pki + "/server-chain.pem", pki + "/server.key", "http", pki + "/cas.pem"}))
        << peer.describe();
  }
  // Steps run in the reverse order of SetUp, with the toolkit unloaded last, after everything that
  // was set up on it is closed. GoogleTest calls this even when an ASSERT in SetUp failed.
  void TearDown() override {
    httpNewSecureStream = newPassThroughSecureStream;
    httpCloseSecureStream = closePassThroughSecureStream;
    httpSetSecureStreamHost = nullptr;
    closeSsl();
    closeSslHandlesLock();
    unloadVallox();
  }
  zeltest::TempDir dir;
  zeltest::LoopbackPeer peer;
};

TEST_F(HttpTlsTest, DirectAndTunnelledTheServersNameGoesAsSni) {
  TinyProxy proxy;
  ProxyPtr p(newProxy("127.0.0.1", static_cast<uint16_t>(proxy.port())));
  struct Case {
    const char *host;
    bool viaProxy;
    const char *want;
  };
  // SNI carries host names only, so the literal address is expected to show up as "-". The client
  // CN in each answer shows that the agent's certificate was presented on every path.
  const Case cases[] = {
      {"localhost", false, "sni=localhost|cn=12345|TLSv1.3\n"},
      {"127.0.0.1", false, "sni=-|cn=12345|TLSv1.3\n"},
      {"localhost", true, "sni=localhost|cn=12345|TLSv1.3\n"},  // the real server's name, not the proxy's
  };
  for (const Case &c : cases) {
    // The skip comes only when the proxied case is reached, so both direct cases have been checked
    // even on a host without tinyproxy.
    if (c.viaProxy && proxy.port() == 0) GTEST_SKIP() << "tinyproxy did not start";
    UrlPtr url(newUrl(HTTPS_PROTOCOL, c.host, static_cast<uint16_t>(peer.port()), "/servlet/ktp"));
    Exchange x(url.get(), c.viaProxy ? p.get() : nullptr, "");
    EXPECT_EQ(x.newError, HTTP_OK) << c.host << c.viaProxy;
    EXPECT_EQ(x.inputError, HTTP_OK) << c.host << c.viaProxy;
    EXPECT_EQ(x.reply, c.want) << c.host << c.viaProxy;
  }
}

TEST_F(HttpTlsTest, AServerOutsideTheTrustedCaIsNoConnection) {
  zeltest::LoopbackPeer other;
  std::string pki = VALLOX_TEST_PKI_DIR;
  // This server presents a certificate from outside the CA that the agent's key database trusts.
  ASSERT_TRUE(other.start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-cert", pki + "/other.pem", "-key",
                           pki + "/other.key", "-www", "-quiet"}))
      << other.describe();
  UrlPtr url(newUrl(HTTPS_PROTOCOL, "localhost", static_cast<uint16_t>(other.port()), "/"));
  Exchange x(url.get(), nullptr, "");
  // The refusal may come at creation or when the reply is read. Either will do, as long as the two
  // steps do not both succeed.
  EXPECT_NE(x.newError == HTTP_OK && x.inputError == HTTP_OK, true);
  EXPECT_EQ(x.reply, "");
}

}  // namespace
