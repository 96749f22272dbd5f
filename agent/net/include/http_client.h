// HTTP/1.0 client of the agent: one request and one reply per connection, plain or inside a
// secure stream, directly or through a proxy (absolute URI for plain requests, a CONNECT tunnel
// for secure ones); recognises the redirections 301 and 302 and writes the multipart framing of
// uploads. Every record belongs to one exchange; nothing is shared between threads.
#pragma once
#include <cstdint>

#include "ktp_codec.h"
#include "qel_bufstream.h"
#include "qel_stream.h"

enum { HTTP_PROTOCOL = 0, HTTPS_PROTOCOL = 1 };
enum { HTTP_METHOD_GET = 0, HTTP_METHOD_POST = 1, HTTP_METHOD_CONNECT = 2 };

// Result of every call below that takes an `error` out parameter.
enum HttpErrorCode {
  HTTP_OK = 0,
  HTTP_PROTOCOL_NOT_SUPPORTED = 1,
  HTTP_INTERNAL_ERROR = 2,
  HTTP_CONNECT_ERROR = 3,
  HTTP_IO_ERROR = 4,
  HTTP_DATA_FORMAT_ERROR = 5,
  HTTP_REDIRECTION = 6,
};

constexpr int kHttpMaxHeaders = 20;

struct Url {
  int32_t protocol;  // HTTP_PROTOCOL or HTTPS_PROTOCOL
  char host[512];    // name, IPv4 literal or IPv6 literal without brackets
  uint16_t port;
  char uri[1024];  // begins with "/"
};

struct Proxy {
  char host[512];
  uint16_t port;
};

struct HeaderData {
  char name[64];
  char value[128];
};

// The files of a POST body that are sent from their descriptors (defined by the client).
struct HttpBodyFiles;

// One connection to the server or to the proxy. url and proxy are borrowed. For a secure
// handle `socket` is the connected socket stream under the secure `stream`; for a plain one
// both name the same socket stream.
struct HttpHandleCon {
  Url *url;
  Proxy *proxy;
  int16_t timeout;
  Stream *stream;
  Stream *socket;
};

struct HttpUrlConnection {
  HttpHandleCon *handle;
  BufferedStream *input;  // made by getInputStream
  int method;
  HeaderData *requestHeaders[kHttpMaxHeaders];  // borrowed
  int requestHeaderCount;
  StringBuffer *body;  // POST only: the body's text
  char responseVersion[11];
  int32_t status;
  char reason[128];
  HeaderData *responseHeaders[kHttpMaxHeaders];  // owned
  int responseHeaderCount;
  HeaderData *hostHeader;  // borrowed
  Stream *inputStream;     // owned records
  Stream *outputStream;
  HttpBodyFiles *bodyFiles;  // owned; the files appended to the body, each at its place in the text
};

extern const char *const protocolNames[2];
extern const char *const httpMethods[3];
extern HeaderData contentTypeMultipart;
extern HeaderData cacheControlHeader;

// How the client makes its streams. The defaults are newSocketStream / closeSocketStream and the
// TLS secure socket stream (vallox_secure_stream.h), which is told the host of the url (the real
// server's, also through a proxy) so that the server's certificate is checked for it. Tests of
// clear-text peers put in the pass-through secure stream below and an empty host setter.
typedef Stream *(*HttpSocketStreamFactory)(const char *host, int hostLength, uint16_t port, uint32_t timeout);
typedef void (*HttpSocketStreamRelease)(Stream *stream);
typedef Stream *(*HttpSecureStreamFactory)(Stream *socketStream);
typedef void (*HttpSecureStreamRelease)(Stream *secureStream);
typedef int (*HttpSecureStreamHost)(Stream *secureStream, const char *host);  // 0, or a failure
extern HttpSocketStreamFactory httpNewSocketStream;
extern HttpSocketStreamRelease httpCloseSocketStream;
extern HttpSecureStreamFactory httpNewSecureStream;
extern HttpSecureStreamRelease httpCloseSecureStream;
extern HttpSecureStreamHost httpSetSecureStreamHost;  // null: the secure stream takes no host
// The pass-through secure stream: open does nothing, read, write and close go to the socket.
Stream *newPassThroughSecureStream(Stream *socketStream);
void closePassThroughSecureStream(Stream *secureStream);

// Records filled and cut to fit; null when memory is short. Free them with free().
Url *newUrl(int protocol, const char *host, uint16_t port, const char *uri);
Proxy *newProxy(const char *host, uint16_t port);
HeaderData *newHeaderData(const char *name, const char *value);

// A handle for the url, through the proxy when given; a secure handle is connected here (and
// tunnelled through the proxy). Null on failure with error set.
HttpHandleCon *newHttpHandleCon(Url *url, Proxy *proxy, int16_t timeout, int *error);
void freeHttpHandleCon(HttpHandleCon *handle);

// A connection with its handle and the four default headers; timeout 0 means 180 seconds.
HttpUrlConnection *newHttpUrlConnection(Url *url, Proxy *proxy, int16_t timeout, int *error);
// 0, or -1 (unknown method, or no memory for the POST body).
int setMethod(HttpUrlConnection *connection, int method);
// 0, or -1 when 20 headers are set. The header is borrowed.
int setRequestHeader(HttpUrlConnection *connection, HeaderData *header);
int setHostHeader(HttpUrlConnection *connection, HeaderData *header);
int setHttpUserAgentHeader(HttpUrlConnection *connection, HeaderData *header);
int setRequestMultipart(HttpUrlConnection *connection);
// The body stream (write only, appends to the POST body); null without a body. Owned by the
// connection.
Stream *getOutputStream(HttpUrlConnection *connection);
// Appends the file at path to what the stream carries. On a connection's body stream the file is
// opened now and its size taken once; its bytes go out when the request is sent, read in blocks
// from the descriptor (over plain TCP straight from the file to the socket), so that no body is
// held in memory. A file that then gives fewer bytes than that size fails the request, as a cut
// connection does; bytes it gained meanwhile are not sent. On any other stream the file is copied
// in now. 1, or -1 when the file cannot be opened or read, or the stream fails.
int appendFileToBody(Stream *stream, const char *path);
// Sends the request (the POST body's text and files, Content-Length their sum) and reads the
// status line and headers; the reply body stream (read only, owned by the connection), or null
// with error set. On success error is 0, or 6 for 301/302.
Stream *getInputStream(HttpUrlConnection *connection, int *error);
// Reads up to count bytes of the reply body of a connection whose getInputStream succeeded: the
// bytes still in the read buffer first, then straight from the stream below in one read, so a
// large body is not cut into buffer-sized reads. The bytes read, or the stream's end or error
// code (which stays for later calls), as readBufferStr gives them.
int readHttpBody(HttpUrlConnection *connection, void *bytes, int count);
// Sends the CONNECT request on the raw socket and reads the reply byte by byte; on a status of
// 200 to 206 the socket stream, detached from the connection (the caller owns it); else null.
Stream *getTunneledStream(HttpUrlConnection *connection, int *error);
// 0, or -1 (also for a body file that gives fewer bytes than its size).
int sendHttpRequest(Stream *stream, HttpUrlConnection *connection);
// 0, or -1 with error set (5 also for a 21st header line).
int readHttpResponse(Stream *stream, HttpUrlConnection *connection, int *error);
// Status line into the connection; 0, or -1 (data format).
int parseHttpResponseLine(HttpUrlConnection *connection, char *line);
// One header line into a new record; null when memory is short.
HeaderData *parseHttpHeader(const char *line);
// "name: value" CR LF; the bytes written or a negative stream code.
int writeHttpHeader(Stream *stream, const HeaderData *header);

// 0, or 3 when no response header has exactly that name.
int getResponseHeaderByName(HttpUrlConnection *connection, const char *name, HeaderData *out);
// 0, or -1 (absent, or the buffer cannot grow).
int findHeaderValueByKey(const char *name, HttpUrlConnection *connection, StringBuffer *buffer);
// Host header value: host (bracketed for IPv6) and ":port" unless the scheme's default; 0, or -1
// when it does not fit in size bytes.
int getHostHeaderValueByUrl(const Url *url, char *out, int size);
// A new Url from the "Location" header, or null (absent, unparsable, port outside 1-65535, or a
// secure request sent to a plain address).
Url *getRedirectionURL(HttpUrlConnection *connection);
bool checkHttpRedirection(int status);
const char *getHttpMessage(int code);
void freeHttpUrlConnection(HttpUrlConnection *connection);

// Multipart framing; 1 or -1.
int startFirstMultipartBody(Stream *stream, const char *contentType);
int startNextMultipartBody(Stream *stream, const char *contentType, const char *name, const char *filename);
int startNextKtpBody(Stream *stream);
int endMultipartBody(Stream *stream);
