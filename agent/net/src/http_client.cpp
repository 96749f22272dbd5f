// HTTP/1.0 client: handles and connections, the request writer (a POST body's files sent from
// their descriptors), the reply reader, the CONNECT tunnel, redirection addresses and the
// multipart framing.
#include "http_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net_stream_io.h"
#include "qel_scoped.h"
#include "qel_socket.h"
#include "qel_trace.h"
#include "vallox_secure_stream.h"

namespace {

auto logger() { return traceLoggers[TRACE_NETWORK]; }

// Used when a caller gives a timeout of zero or less; see effectiveTimeout.
constexpr int kDefaultTimeout = 180;
constexpr int kIoBufferSize = 4096;
constexpr int kBodyUnit = 4096;
// A reply's status line and header lines together, line ends included; a longer head fails.
constexpr int kMaxReplyHeadSize = 64 * 1024;
// Limit for host and port of a CONNECT target together with the terminating zero; openTunnel fails
// above it and does not cut the target.
constexpr size_t kTunnelTargetLimit = 1024;
constexpr size_t kMaxPartNames = 96;
const char kBoundary[] = "---------------------------7d732c1530bd4";
constexpr size_t kFileBlock = 1 << 16;     // a body file goes through a stream in reads of this size
constexpr size_t kSendfileChunk = 1 << 30;  // and to a plain socket in sendfile calls of at most this

// Connections keep pointers to these shared records and do not copy them, so a change shows in the
// later requests of all connections. freeHttpUrlConnection frees the reply's headers but leaves
// the request's headers alone.
HeaderData userAgentHeader = {"User-Agent", "ZEL Agent http/lib1.0"};
HeaderData connectionHeader = {"Connection", "close"};
HeaderData pragmaHeader = {"Pragma", "no-cache"};

template <size_t N>
void copyCut(char (&out)[N], const char *text) {
  // N is the size of the array itself, so the text is cut to N - 1 characters and stays
  // terminated; a null text gives an empty string.
  std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

int16_t effectiveTimeout(int16_t timeout) { return timeout > 0 ? timeout : kDefaultTimeout; }

// The host as it stands in an address: IPv6 literals in brackets.
std::string hostForAddress(const char *host) {
  // Without the brackets the colons of the literal would run into the port's colon: ::1 with port
  // 443 has to become [::1]:443.
  if (isIpv6Literal(host)) return std::string("[") + host + "]";
  return host;
}

// Turns netWriteAll's result into the 1 or -1 that the multipart functions return.
int writeText(Stream *stream, const std::string &text) { return netWriteAll(stream, text) < 0 ? -1 : 1; }

// The passthrough secure stream's handle is the socket stream itself.
int passOpen(void *) { return 0; }
int passRead(void *h, void *bytes, int count, int flags) {
  auto *s = static_cast<Stream *>(h);
  return s->read != nullptr ? s->read(s->handle, bytes, count, flags) : QEL_STREAM_FAILURE;
}
int passWrite(void *h, const void *bytes, int count, int flags) {
  auto *s = static_cast<Stream *>(h);
  return s->write != nullptr ? s->write(s->handle, bytes, count, flags) : QEL_STREAM_FAILURE;
}
// Closes the socket stream below but releases no memory; the wrapper goes with
// closePassThroughSecureStream and the socket stream with its own release function.
int passClose(void *h) {
  auto *s = static_cast<Stream *>(h);
  return s->close != nullptr ? s->close(s->handle) : 0;
}

// The request's write operation: small writes gather in the 4096-byte buffer; a write at least
// as large as the buffer (the body of an upload) goes straight to the stream below once the
// buffer is flushed, with the same bytes in the same order.
int requestWrite(void *handle, const void *bytes, int count, int flags) {
  auto *b = static_cast<BufferedStream *>(handle);
  // With the 4096-byte buffer a write of 4095 bytes is gathered here, while one of 4096 takes the
  // direct way below.
  if (count < b->capacity) return writeBufferStr(b, bytes, count, QEL_WRITE_FLUSH);
  // Bytes gathered earlier must leave first, or the direct write would overtake them. A flush that
  // returns 0 is reported as a failure, so it cannot be taken for a write of no bytes.
  if (b->held > 0) {
    int rc = flushBufferedStream(b);
    if (rc <= 0) return rc < 0 ? rc : QEL_STREAM_FAILURE;
  }
  return b->underlying->write(b->underlying->handle, bytes, count, flags);
}

// The body stream's handle is its connection.
int bodyWrite(void *handle, const void *bytes, int count, int /*flags*/) {
  // Nothing goes to the network here: the text gathers in memory because sendHttpRequest has to
  // know its full length for the Content-Length header before the body is sent.
  return appendString(static_cast<HttpUrlConnection *>(handle)->body, static_cast<const char *>(bytes), count);
}

void closeStream(Stream *stream) {
  if (stream != nullptr && stream->close != nullptr) stream->close(stream->handle);
}

}  // namespace

// One file of a POST body: its descriptor (owned), the size taken when it was appended, and the
// length of the body's text that goes before it.
struct HttpBodyFile {
  // The struct closes nothing itself, so copies share one descriptor; HttpBodyFiles closes it once
  // for the entry it holds.
  int descriptor;
  // Content-Length is computed from this size and sendBodyFile sends exactly this many bytes, so a
  // file that grows afterwards does not upset the request.
  off_t size;
  // With 120 bytes of text written before the file this is 120. Two files with no text between
  // them have the same value and go out in the order they were appended.
  int32_t at;
  std::string path;
};
struct HttpBodyFiles {
  std::vector<HttpBodyFile> files;
  // Runs when the connection is freed, whether or not the request was sent.
  ~HttpBodyFiles() {
    for (const HttpBodyFile &f : files) close(f.descriptor);
  }
};

namespace {

// Holds SIGPIPE back from the calling thread while it lives: sendfile has no MSG_NOSIGNAL, and a
// peer that has gone must fail the write, not end the program. A SIGPIPE raised meanwhile is
// taken off the thread before the mask is put back.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // A SIGPIPE that was already pending belongs to the program and must survive this object, so
    // its state is noted before the block is set.
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    held_ = pthread_sigmask(SIG_BLOCK, &pipe, &previous_) == 0;
  }
  ~PipeSignalHeld() {
    // When the mask could not be changed there is nothing to undo, and previous_ holds no mask to
    // restore.
    if (!held_) return;
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      // A zero timeout makes sigtimedwait take the pending signal or return at once, so the
      // destructor does not block; it is repeated just when another signal interrupts it.
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    // Puts back the earlier mask and does not simply unblock SIGPIPE, so a thread that had it
    // blocked before keeps it blocked.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  // A copy would restore the mask a second time, possibly while the other object still relies on
  // the block.
  PipeSignalHeld(const PipeSignalHeld &) = delete;
  PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false, wasPending_ = false;
};

// A body file's read or send that stopped short: false after the trace.
bool bodyFileCut(const HttpBodyFile &f, off_t sent, bool ended) {
  // A read or send of 0 bytes means the file has ended, and errno says nothing then. In the other
  // case errno is read here, so the function has to be called straight after the failing call.
  if (ended)
    QEL_TRACE_ERROR(logger(), "ERROR - Upload file %s ended after %d of its %d bytes", VLG_PARM_STRING, f.path.c_str(),
                    VLG_PARM_LONG, static_cast<long long>(sent), VLG_PARM_LONG, static_cast<long long>(f.size),
                    VLG_PARM_END);
  else
    QEL_TRACE_ERROR(logger(), "ERROR - Sending upload file %s failed after %d bytes (errno=%d)", VLG_PARM_STRING,
                    f.path.c_str(), VLG_PARM_LONG, static_cast<long long>(sent), VLG_PARM_INT, errno, VLG_PARM_END);
  return false;
}

// Writes the file's first f.size bytes into the stream. Below the request buffer (flushed first)
// a plain socket takes them straight from the file; any other stream gets them in blocks read
// from the descriptor. False when the file gives fewer bytes or a write fails.
bool sendBodyFile(Stream *stream, const HttpBodyFile &f) {
  Stream *target = stream;
  // The write function identifies the kind of stream: requestWrite means the handle is the
  // request's BufferedStream. The request head and part headers may still be held there and must
  // go out before the file's bytes, which bypass the buffer.
  if (stream->write == requestWrite) {
    auto *b = static_cast<BufferedStream *>(stream->handle);
    if (b->held > 0 && flushBufferedStream(b) <= 0) return false;
    target = b->underlying;
  }
  off_t offset = 0;
  // sendfile writes to the descriptor itself, so it fits only a stream whose write is the plain
  // socket's. A secure stream must see the bytes in its own write function and takes the block
  // loop below.
  if (target->write == qel_swrite) {
    const int socket = static_cast<SocketStream *>(target->handle)->descriptor;
    PipeSignalHeld held;
    // sendfile advances offset itself by what it sent, so a short send simply continues from
    // there. A file of size 0 skips the loop and counts as sent.
    while (offset < f.size) {
      // A file of 2.5 GiB is asked for in pieces of 1 GiB, 1 GiB and 0.5 GiB, provided each call
      // sends all it is asked to.
      const size_t chunk = static_cast<size_t>(std::min<off_t>(f.size - offset, static_cast<off_t>(kSendfileChunk)));
      const ssize_t n = sendfile(socket, f.descriptor, &offset, chunk);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 means the file is now shorter than when it was appended. The Content-Length
      // already sent can no longer be met, so the request has to fail.
      if (n <= 0) return bodyFileCut(f, offset, n == 0);
    }
    return true;
  }
  std::unique_ptr<char[]> block(new (std::nothrow) char[kFileBlock]);
  if (block == nullptr) return false;
  while (offset < f.size) {
    // For a file of 150000 bytes and full reads, the blocks are 65536, 65536 and 18928 bytes.
    const size_t want = static_cast<size_t>(std::min<off_t>(f.size - offset, static_cast<off_t>(kFileBlock)));
    // pread takes its position from offset and leaves the descriptor's own position alone, so the
    // sending does not depend on earlier use of the descriptor.
    const ssize_t n = pread(f.descriptor, block.get(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bodyFileCut(f, offset, n == 0);
    if (netWriteAll(target, block.get(), static_cast<size_t>(n)) < 0) return bodyFileCut(f, offset, false);
    // Counted after the whole block was written, so the trace of a failed write gives the bytes of
    // the completed blocks.
    offset += n;
  }
  return true;
}

// Closes and releases the handle's streams (the secure one first is only a wrapper).
void releaseHandleStreams(HttpHandleCon *h) {
  // For plain HTTP stream and socket are the same object, which the second branch releases once.
  // With HTTPS they are two objects and each has its own release function.
  if (h->url != nullptr && h->url->protocol == HTTPS_PROTOCOL && h->stream != nullptr && h->stream != h->socket) {
    closeStream(h->socket);
    if (h->socket != nullptr) httpCloseSocketStream(h->socket);
    httpCloseSecureStream(h->stream);
  } else if (h->socket != nullptr) {
    httpCloseSocketStream(h->socket);
  }
  // With both pointers cleared, a second call finds nothing to release.
  h->stream = nullptr;
  h->socket = nullptr;
}

// The CONNECT exchange through the proxy for a secure handle; the tunnel socket, or null.
Stream *openTunnel(Url *url, Proxy *proxy, int16_t timeout, int *error) {
  std::string host = hostForAddress(url->host);
  // This becomes the uri of the CONNECT line: host ::1 and port 443 give "CONNECT [::1]:443
  // HTTP/1.0".
  std::string target = host + ":" + std::to_string(url->port);
  if (target.size() + 1 > kTunnelTargetLimit) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  // The record names the proxy as the host to connect to and carries the real server in its uri.
  // The tunnel's handle keeps a pointer to it, so it is freed after the tunnel connection.
  Url *tunnelUrl = newUrl(HTTP_PROTOCOL, proxy->host, proxy->port, target.c_str());
  if (tunnelUrl == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  // The connection keeps the address of this local record; that works because the tunnel is freed
  // before the function returns.
  HeaderData hostHeader{};
  copyCut(hostHeader.name, "Host");
  int connError = 0;
  HttpUrlConnection *tunnel = nullptr;
  // The Host header is made from the final server's url, not from the proxy's. A value too long
  // for the field ends the attempt before any connection is made.
  if (getHostHeaderValueByUrl(url, hostHeader.value, sizeof hostHeader.value) != 0) {
    connError = HTTP_INTERNAL_ERROR;
  } else {
    // The proxy argument is null because tunnelUrl already points at the proxy. Its protocol is
    // plain HTTP, so newHttpHandleCon does not come back into openTunnel.
    tunnel = newHttpUrlConnection(tunnelUrl, nullptr, timeout, &connError);
    if (tunnel == nullptr)
      QEL_TRACE_ERROR(logger(), "Http url connection failure, http message=%s", VLG_PARM_STRING,
                      getHttpMessage(connError), VLG_PARM_END);
  }
  Stream *stream = nullptr;
  if (tunnel != nullptr) {
    setMethod(tunnel, HTTP_METHOD_CONNECT);
    setHostHeader(tunnel, &hostHeader);
    stream = getTunneledStream(tunnel, &connError);
    if (stream == nullptr)
      QEL_TRACE_ERROR(logger(), "getTunneledStream failure, http message=%s", VLG_PARM_STRING,
                      getHttpMessage(connError), VLG_PARM_END);
    // On success getTunneledStream has taken the socket out of the handle, so freeing the
    // connection leaves the tunnel open; on failure the socket is released here with it.
    freeHttpUrlConnection(tunnel);
  }
  std::free(tunnelUrl);
  *error = connError;
  return stream;
}

// Of several headers with the same name the first received is returned. The record stays the
// connection's property and is gone once the connection is freed.
HeaderData *headerNamed(HttpUrlConnection *c, const char *name) {
  if (c == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < c->responseHeaderCount; ++i)
    if (std::strcmp(c->responseHeaders[i]->name, name) == 0) return c->responseHeaders[i];
  return nullptr;
}

}  // namespace

const char *const protocolNames[2] = {"Http", "Https"};
// Indexed by the HTTP_METHOD_ values, so the order must follow them. A new connection is zeroed,
// which makes GET its method until setMethod is called.
const char *const httpMethods[3] = {"GET", "POST", "CONNECT"};
HeaderData contentTypeMultipart = {"Content-Type",
                                   "multipart/mixed; boundary=---------------------------7d732c1530bd4"};
HeaderData cacheControlHeader = {"Cache-Control", "no-cache"};

Stream *newPassThroughSecureStream(Stream *socketStream) {
  if (socketStream == nullptr) return nullptr;
  // The wrapper just refers to the socket stream. passOpen does nothing because newHttpHandleCon
  // has the socket open before it wraps it.
  return new (std::nothrow) Stream{socketStream, passOpen, passRead, passWrite, passClose, nullptr};
}
void closePassThroughSecureStream(Stream *secureStream) { delete secureStream; }

// Creation and release go through these pointers and have to be replaced in matching pairs, as a
// stream is released by the function set at that time. Only the host setter may be null; the
// others are called without a check.
HttpSocketStreamFactory httpNewSocketStream = newSocketStream;
HttpSocketStreamRelease httpCloseSocketStream = closeSocketStream;
HttpSecureStreamFactory httpNewSecureStream = newSecureSocketStream;
HttpSecureStreamRelease httpCloseSecureStream = closeSecureSocketStream;
HttpSecureStreamHost httpSetSecureStreamHost = setSecureSocketStreamHost;

// The record is one calloc block with the strings inside, so std::free releases it. A host or uri
// too long for its field is cut without an error.
Url *newUrl(int protocol, const char *host, uint16_t port, const char *uri) {
  auto *u = static_cast<Url *>(std::calloc(1, sizeof(Url)));
  if (u == nullptr) return nullptr;
  u->protocol = protocol;
  copyCut(u->host, host);
  u->port = port;
  copyCut(u->uri, uri);
  return u;
}

Proxy *newProxy(const char *host, uint16_t port) {
  auto *p = static_cast<Proxy *>(std::calloc(1, sizeof(Proxy)));
  if (p == nullptr) return nullptr;
  copyCut(p->host, host);
  p->port = port;
  return p;
}

HeaderData *newHeaderData(const char *name, const char *value) {
  auto *h = static_cast<HeaderData *>(std::calloc(1, sizeof(HeaderData)));
  if (h == nullptr) return nullptr;
  copyCut(h->name, name);
  copyCut(h->value, value);
  return h;
}

// The handle keeps the url and proxy pointers without copying or freeing them, so both must
// outlive it.
HttpHandleCon *newHttpHandleCon(Url *url, Proxy *proxy, int16_t timeout, int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = HTTP_OK;
  if (url == nullptr || (url->protocol != HTTP_PROTOCOL && url->protocol != HTTPS_PROTOCOL)) {
    *error = url == nullptr ? HTTP_INTERNAL_ERROR : HTTP_PROTOCOL_NOT_SUPPORTED;
    return nullptr;
  }
  auto *h = static_cast<HttpHandleCon *>(std::calloc(1, sizeof(HttpHandleCon)));
  if (h == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  h->url = url;
  h->proxy = proxy;
  h->timeout = effectiveTimeout(timeout);
  // Frees the handle's memory alone; a stream made before the failure has to be released before
  // this is called.
  auto fail = [&](int code) -> HttpHandleCon * {
    *error = code;
    std::free(h);
    return nullptr;
  };

  // Plain HTTP needs no tunnel: with a proxy the socket goes to the proxy, and sendHttpRequest
  // names the real server in the request line. The socket is created but not opened here.
  if (url->protocol == HTTP_PROTOCOL) {
    const char *host = proxy != nullptr ? proxy->host : url->host;
    uint16_t port = proxy != nullptr ? proxy->port : url->port;
    h->socket = httpNewSocketStream(host, static_cast<int>(std::strlen(host)), port, static_cast<uint32_t>(h->timeout));
    if (h->socket == nullptr) return fail(HTTP_INTERNAL_ERROR);
    h->stream = h->socket;
    return h;
  }

  if (proxy == nullptr) {
    h->socket = httpNewSocketStream(url->host, static_cast<int>(std::strlen(url->host)), url->port,
                                    static_cast<uint32_t>(h->timeout));
    if (h->socket == nullptr) return fail(HTTP_INTERNAL_ERROR);
    // The secure stream is laid over a connection that already stands, so here the socket is
    // opened at once, unlike in the plain case.
    if (h->socket->open == nullptr || h->socket->open(h->socket->handle) != 0) {
      httpCloseSocketStream(h->socket);
      return fail(HTTP_CONNECT_ERROR);
    }
  } else {
    int tunnelError = 0;
    // The socket comes back open and with the CONNECT exchange done. A failure that left no code
    // of its own is reported as a connect error.
    h->socket = openTunnel(url, proxy, h->timeout, &tunnelError);
    if (h->socket == nullptr) return fail(tunnelError != HTTP_OK ? tunnelError : HTTP_CONNECT_ERROR);
  }
  h->stream = httpNewSecureStream(h->socket);
  // The name given is the final server's, also when the connection runs through a proxy. A failure
  // here drops the secure stream and joins the case where it could not be created.
  if (h->stream != nullptr && httpSetSecureStreamHost != nullptr && httpSetSecureStreamHost(h->stream, url->host) != 0) {
    httpCloseSecureStream(h->stream);
    h->stream = nullptr;
  }
  if (h->stream == nullptr) {
    // The socket was opened above or by the tunnel, so it is closed before its memory is released.
    closeStream(h->socket);
    httpCloseSocketStream(h->socket);
    return fail(HTTP_INTERNAL_ERROR);
  }
  return h;
}

void freeHttpHandleCon(HttpHandleCon *handle) {
  if (handle == nullptr) return;
  releaseHandleStreams(handle);
  std::free(handle);
}

HttpUrlConnection *newHttpUrlConnection(Url *url, Proxy *proxy, int16_t timeout, int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  auto *c = static_cast<HttpUrlConnection *>(std::calloc(1, sizeof(HttpUrlConnection)));
  if (c == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  // The error code is set by newHttpHandleCon, HTTP_OK included.
  c->handle = newHttpHandleCon(url, proxy, effectiveTimeout(timeout), error);
  if (c->handle == nullptr) {
    std::free(c);
    return nullptr;
  }
  // The User-Agent must stay the first entry, as setHttpUserAgentHeader replaces index 0. These
  // four count towards kHttpMaxHeaders.
  for (HeaderData *h : {&userAgentHeader, &connectionHeader, &pragmaHeader, &cacheControlHeader})
    c->requestHeaders[c->requestHeaderCount++] = h;
  return c;
}

int setMethod(HttpUrlConnection *connection, int method) {
  if (connection == nullptr || method < HTTP_METHOD_GET || method > HTTP_METHOD_CONNECT) return -1;
  // POST needs a body buffer, and getOutputStream returns null until this call has made it.
  // Setting POST again keeps the text already written; when the buffer cannot be made the method
  // stays as it was.
  if (method == HTTP_METHOD_POST && connection->body == nullptr) {
    connection->body = newStringBuffer(kBodyUnit);
    if (connection->body == nullptr) return -1;
  }
  connection->method = method;
  return 0;
}

// Stores the pointer, so the header must live until the request is sent. A header of the same name
// is not replaced: both are sent.
int setRequestHeader(HttpUrlConnection *connection, HeaderData *header) {
  if (connection == nullptr || header == nullptr || connection->requestHeaderCount >= kHttpMaxHeaders) return -1;
  connection->requestHeaders[connection->requestHeaderCount++] = header;
  return 0;
}

int setHostHeader(HttpUrlConnection *connection, HeaderData *header) {
  if (connection == nullptr) return -1;
  // Kept apart from the other headers so that it is written directly after the request line; null
  // leaves it out.
  connection->hostHeader = header;
  return 0;
}

int setHttpUserAgentHeader(HttpUrlConnection *connection, HeaderData *header) {
  if (connection == nullptr || header == nullptr) return -1;
  connection->requestHeaders[0] = header;
  return 0;
}

int setRequestMultipart(HttpUrlConnection *connection) { return setRequestHeader(connection, &contentTypeMultipart); }

Stream *getOutputStream(HttpUrlConnection *connection) {
  if (connection == nullptr || connection->body == nullptr) return nullptr;
  // The stream is made on the first call and returned again afterwards. It belongs to the
  // connection and can only be written to.
  if (connection->outputStream == nullptr)
    connection->outputStream = new (std::nothrow) Stream{connection, nullptr, nullptr, bodyWrite, nullptr, nullptr};
  return connection->outputStream;
}

int appendFileToBody(Stream *stream, const char *path) {
  if (stream == nullptr || path == nullptr) return -1;
  // The guard closes the descriptor on each early return; O_CLOEXEC keeps it out of programs
  // started meanwhile.
  QelFd file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.ok()) {
    QEL_TRACE_ERROR(logger(), "Cannot open upload file %s (errno=%d)", VLG_PARM_STRING, path, VLG_PARM_INT, errno,
                    VLG_PARM_END);
    return -1;
  }
  struct stat st {};
  // The Content-Length needs a size known in advance, which a pipe or a device cannot give.
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    QEL_TRACE_ERROR(logger(), "Upload file %s is not a regular file", VLG_PARM_STRING, path, VLG_PARM_END);
    return -1;
  }
  HttpBodyFile f{file.get(), st.st_size, 0, path};
  // Only a connection's body stream can postpone the file. For any other stream the bytes are
  // written now, and the guard closes the descriptor on return.
  if (stream->write != bodyWrite) return sendBodyFile(stream, f) ? 1 : -1;
  auto *c = static_cast<HttpUrlConnection *>(stream->handle);
  // The text written so far goes before the file and whatever is written later goes after it, so
  // the part header must be written before this call.
  f.at = c->body->length;
  if (c->bodyFiles == nullptr && (c->bodyFiles = new (std::nothrow) HttpBodyFiles) == nullptr) return -1;
  // push_back may throw when memory runs out. The guard still owns the descriptor then and closes
  // it, so the list and the guard do not both close it.
  try {
    c->bodyFiles->files.push_back(f);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  file.release();  // the connection owns it now
  return 1;
}

int writeHttpHeader(Stream *stream, const HeaderData *header) {
  std::string line = std::string(header->name) + ": " + header->value + "\r\n";
  return netWriteAll(stream, line);
}

int sendHttpRequest(Stream *stream, HttpUrlConnection *connection) {
  if (stream == nullptr || connection == nullptr || connection->handle == nullptr) return -1;
  const HttpHandleCon *h = connection->handle;
  std::string head = httpMethods[connection->method];
  head += ' ';
  if (h->proxy != nullptr && h->url->protocol == HTTP_PROTOCOL)
    head += "http://" + hostForAddress(h->url->host) + ":" + std::to_string(h->url->port);
  head += h->url->uri;
  head += " HTTP/1.0\r\n";
  auto addHeader = [&head](const HeaderData *d) { head += std::string(d->name) + ": " + d->value + "\r\n"; };
  if (connection->hostHeader != nullptr) addHeader(connection->hostHeader);
  for (int i = 0; i < connection->requestHeaderCount; ++i) addHeader(connection->requestHeaders[i]);
  const bool post = connection->method == HTTP_METHOD_POST && connection->body != nullptr;
  // An empty list for connections without files, so that the reference below has something lasting
  // to refer to.
  static const std::vector<HttpBodyFile> kNoFiles;
  const std::vector<HttpBodyFile> &files = connection->bodyFiles != nullptr ? connection->bodyFiles->files : kNoFiles;
  if (post) {
    // Summed in 64 bits because file sizes may pass the 32-bit range. Text of 300 bytes with files
    // of 1000 and 2500 bytes gives 3800, exactly what the loop below sends.
    long long length = connection->body->length;
    for (const HttpBodyFile &f : files) length += f.size;
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  head += "\r\n";
  if (netWriteAll(stream, head) < 0) return -1;
  if (!post) return 0;
  // The text up to each file, the file, and the text after the last one.
  const StringBuffer *body = connection->body;
  // With 300 bytes of text and files at 120 and 200, the order is text 0 to 119, first file, text
  // 120 to 199, second file, text 200 to 299.
  int32_t from = 0;
  for (const HttpBodyFile &f : files) {
    if (f.at > from && netWriteAll(stream, body->data + from, static_cast<size_t>(f.at - from)) < 0) return -1;
    from = f.at;
    if (!sendBodyFile(stream, f)) return -1;
  }
  if (body->length > from && netWriteAll(stream, body->data + from, static_cast<size_t>(body->length - from)) < 0)
    return -1;
  return 0;
}

// Cuts the line in place: "HTTP/1.0 404 Not Found" gives version HTTP/1.0, status 404 and reason
// "Not Found". The connection's fields are set after all checks have passed, so a failed parse
// leaves them unchanged.
int parseHttpResponseLine(HttpUrlConnection *connection, char *line) {
  char *save = nullptr;
  char *version = ktpstrtok(line, " ", &save);
  char *code = version != nullptr ? ktpstrtok(nullptr, " ", &save) : nullptr;
  if (code == nullptr || save == nullptr || *save == '\0') return -1;
  int status = 0;
  if (stringToInt(code, &status) != 1) return -1;
  copyCut(connection->responseVersion, version);
  connection->status = status;
  copyCut(connection->reason, save);
  return 0;
}

HeaderData *parseHttpHeader(const char *line) {
  const char *colon = std::strchr(line, ':');
  // A line without a colon becomes a record with empty name and value, so that a null result means
  // lack of memory and nothing else.
  if (colon == nullptr) return newHeaderData("", "");
  std::string name(line, static_cast<size_t>(colon - line));
  const char *value = colon + 1;
  while (*value == ' ' || *value == '\t') ++value;
  return newHeaderData(name.c_str(), value);
}

int readHttpResponse(Stream *stream, HttpUrlConnection *connection, int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  // Room for the whole head and no more: a line that would pass it fills the buffer and ends
  // the read, so that no reply makes the line grow without bound.
  StringBuffer *line = newStringBuffer(kMaxReplyHeadSize);
  if (line == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return -1;
  }
  // A growth unit of 0 keeps the buffer at its first size, on which the check for a full line in
  // nextLine depends.
  line->growthUnit = 0;
  struct Freer {
    StringBuffer *b;
    ~Freer() { freeStringBuffer(b); }
  } freer{line};
  int headSize = 0;
  // 1 a line within the head's size (*error untouched), else -1 with *error set.
  auto nextLine = [&] {
    const int rc = fetchLine(stream, line);
    // The 2 stands for the line end, which the fetched line does not contain: "HTTP/1.0 200 OK"
    // has 15 characters and counts as 17.
    if (rc == 1) headSize += line->length + 2;
    // Two ways to be too long: one line that fills the buffer before its end is found, or several
    // lines that together pass the limit. The first must be told from other zero results, which
    // become an internal error below.
    if ((rc == 0 && line->length >= line->capacity) || headSize > kMaxReplyHeadSize) {
      QEL_TRACE_ERROR(logger(), "Http response head longer than %d bytes", VLG_PARM_INT, kMaxReplyHeadSize,
                      VLG_PARM_END);
      *error = HTTP_DATA_FORMAT_ERROR;
      return -1;
    }
    if (rc != 1) {
      *error = rc == 0 ? HTTP_INTERNAL_ERROR : HTTP_IO_ERROR;
      return -1;
    }
    return 1;
  };

  if (nextLine() != 1) return -1;
  QEL_TRACE_MID(logger(), "Http response message=%s", VLG_PARM_STRING, line->data, VLG_PARM_END);
  if (parseHttpResponseLine(connection, line->data) != 0) {
    QEL_TRACE_ERROR(logger(), "Http response message=%s", VLG_PARM_STRING, line->data, VLG_PARM_END);
    *error = HTTP_DATA_FORMAT_ERROR;
    return -1;
  }
  *error = checkHttpRedirection(connection->status) ? HTTP_REDIRECTION : HTTP_OK;
  for (;;) {
    if (nextLine() != 1) return -1;
    // The empty line ends the head, and what follows in the stream is the body. The result is 0
    // for a redirection too; *error tells the two apart.
    if (line->length == 0) return 0;
    // A proxy on the way adds headers of its own; the agent needs none past the first ones.
    if (connection->responseHeaderCount >= kHttpMaxHeaders) {
      QEL_TRACE_MID(logger(), "Http response header ignored (more than %d), line=%s", VLG_PARM_INT, kHttpMaxHeaders,
                    VLG_PARM_STRING, line->data, VLG_PARM_END);
      continue;
    }
    HeaderData *header = parseHttpHeader(line->data);
    if (header == nullptr) {
      *error = HTTP_INTERNAL_ERROR;
      return -1;
    }
    // The connection owns the record from here and frees it with std::free.
    connection->responseHeaders[connection->responseHeaderCount++] = header;
  }
}

Stream *getInputStream(HttpUrlConnection *connection, int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  if (connection == nullptr || connection->handle == nullptr || connection->handle->stream == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  // One buffer serves both directions: the request is gathered in it, then the reply is read
  // through it. Method, headers and body must be complete before this call, since it sends the
  // request.
  connection->input = initBufferStream(kIoBufferSize, 1, connection->handle->stream);
  if (connection->input == nullptr) {
    *error = HTTP_CONNECT_ERROR;
    return nullptr;
  }
  // Clearing the pointer keeps freeHttpUrlConnection from closing the same buffer again.
  auto failClosed = [&](int code) -> Stream * {
    *error = code;
    closeBufferedStream(connection->input);
    connection->input = nullptr;
    return nullptr;
  };
  // A local stream that can read and write, used for the exchange alone; the caller gets a
  // separate one that can only read the body.
  Stream through{connection->input, nullptr, bufferedStreamRead, requestWrite, nullptr, nullptr};
  // The end of the request may still lie in the buffer. Without the flush the server would wait
  // for it while this side waits for the reply.
  if (sendHttpRequest(&through, connection) != 0 || flushBufferedStream(connection->input) < 0)
    return failClosed(HTTP_IO_ERROR);
  int readError = HTTP_OK;
  if (readHttpResponse(&through, connection, &readError) != 0) return failClosed(readError);
  connection->inputStream =
      new (std::nothrow) Stream{connection->input, nullptr, bufferedStreamRead, nullptr, nullptr, nullptr};
  if (connection->inputStream == nullptr) return failClosed(HTTP_INTERNAL_ERROR);
  *error = readError;
  // A stream is returned for redirections and for statuses such as 404 as well, so callers must
  // look at *error and the connection's status besides testing for null.
  return connection->inputStream;
}

int readHttpBody(HttpUrlConnection *connection, void *bytes, int count) {
  BufferedStream *b = connection != nullptr ? connection->input : nullptr;
  if (b == nullptr || count <= 0) return count <= 0 ? 0 : QEL_STREAM_FAILURE;
  // Reading the head may have pulled the first body bytes into the buffer; they must be handed out
  // first. A stored end or failure is reported through the same call.
  if (b->cursor < b->held || b->status != 0) return readBufferStr(b, bytes, count, 0);
  Stream *u = b->underlying;
  // With the buffer empty the bytes go straight into the caller's memory, without a copy through
  // the 4096-byte buffer. The result may be less than count.
  int rc = u->read != nullptr ? u->read(u->handle, bytes, count, 0) : QEL_STREAM_FAILURE;
  if (rc <= 0) {
    // The end or failure is remembered, so the next call takes the branch above and does not read
    // the stream below again.
    b->status = rc == 0 ? QEL_STREAM_END : rc;
    return b->status;
  }
  return rc;
}

Stream *getTunneledStream(HttpUrlConnection *connection, int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  HttpHandleCon *h = connection != nullptr ? connection->handle : nullptr;
  Stream *socket = h != nullptr ? h->socket : nullptr;
  if (socket == nullptr) {
    *error = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  if (socket->open == nullptr || socket->open(socket->handle) != 0) {
    *error = HTTP_CONNECT_ERROR;
    return nullptr;
  }
  // Request and reply go directly over the socket. The buffer of getInputStream could read past
  // the proxy's head and keep bytes meant for the secure exchange that follows.
  if (sendHttpRequest(socket, connection) != 0) {
    // Closes the connection but leaves the stream in the handle, which releases its memory when
    // the connection is freed.
    closeStream(socket);
    *error = HTTP_IO_ERROR;
    return nullptr;
  }
  int readError = HTTP_OK;
  if (readHttpResponse(socket, connection, &readError) != 0) {
    closeStream(socket);
    *error = readError;
    return nullptr;
  }
  // A status from 200 to 206 counts as an open tunnel; 407, for instance, is a refusal.
  if (connection->status < 200 || connection->status > 206) {
    QEL_TRACE_ERROR(logger(), "Proxy refused the tunnel, status=%d", VLG_PARM_INT, connection->status, VLG_PARM_END);
    closeStream(socket);
    *error = HTTP_CONNECT_ERROR;
    return nullptr;
  }
  // Ownership passes to the caller: with the handle emptied, freeing the connection no longer
  // touches the socket.
  h->socket = nullptr;
  h->stream = nullptr;
  *error = HTTP_OK;
  return socket;
}

int getResponseHeaderByName(HttpUrlConnection *connection, const char *name, HeaderData *out) {
  HeaderData *h = headerNamed(connection, name);
  // A missing header and a null out both give 3. On success the record is copied, so it stays
  // valid after the connection is freed.
  if (h == nullptr || out == nullptr) return 3;
  *out = *h;
  return 0;
}

int findHeaderValueByKey(const char *name, HttpUrlConnection *connection, StringBuffer *buffer) {
  HeaderData *h = headerNamed(connection, name);
  if (h == nullptr || buffer == nullptr) return -1;
  return appendStringNullTerminated(buffer, h->value) < 0 ? -1 : 0;
}

int getHostHeaderValueByUrl(const Url *url, char *out, int size) {
  if (url == nullptr || out == nullptr || size <= 0) return -1;
  std::string value = hostForAddress(url->host);
  uint16_t defaultPort = url->protocol == HTTPS_PROTOCOL ? 443 : 80;
  // The port is left out when it is the protocol's own: https on 443 gives the host alone, while
  // ::1 on 8443 gives [::1]:8443.
  if (url->port != defaultPort) value += ":" + std::to_string(url->port);
  // A value that does not fit is refused, not cut, and out is left untouched.
  if (value.size() + 1 > static_cast<size_t>(size)) return -1;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 0;
}

Url *getRedirectionURL(HttpUrlConnection *connection) {
  HeaderData *location = headerNamed(connection, "Location");
  if (location == nullptr) return nullptr;
  std::string text = location->value;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return nullptr;
  std::string scheme = text.substr(0, colon);
  int protocol;
  uint16_t port;
  // "https" has to be tested first, because it also begins with "http".
  if (scheme.rfind("https", 0) == 0) {
    protocol = HTTPS_PROTOCOL;
    port = 443;
  } else if (scheme.rfind("http", 0) == 0) {
    protocol = HTTP_PROTOCOL;
    port = 80;
  } else {
    return nullptr;
  }
  const Url *from = connection->handle != nullptr ? connection->handle->url : nullptr;
  if (from != nullptr && from->protocol == HTTPS_PROTOCOL && protocol == HTTP_PROTOCOL) {
    // A plain address would drop the signature the secure exchange stands for.
    QEL_TRACE_ERROR(logger(), "Redirection from https to http refused, location=%s", VLG_PARM_STRING, location->value,
                    VLG_PARM_END);
    return nullptr;
  }
  size_t slashes = text.find("//", colon);
  if (slashes == std::string::npos) return nullptr;
  std::string rest = text.substr(slashes + 2);
  // The first slash after the host ends the authority; path is kept without it, and the uri gets
  // it back at the end.
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash != std::string::npos ? rest.substr(slash + 1) : std::string();
  std::string host, portText;
  bool hasPort = false;
  // A bracketed host contains colons of its own, so the port is looked for after the closing
  // bracket.
  if (authority.find('[') != std::string::npos) {
    size_t open = authority.find('['), close = authority.find(']', open);
    if (close == std::string::npos) return nullptr;
    host = authority.substr(open + 1, close - open - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return nullptr;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    size_t c = authority.find(':');
    host = authority.substr(0, c);
    if (c != std::string::npos) {
      hasPort = true;
      portText = authority.substr(c + 1);
    } else if (slash == std::string::npos) {
      return nullptr;  // neither port nor path
    }
  }
  if (host.empty()) return nullptr;
  if (hasPort) {
    int value = 0;
    // A port must be followed by a path and lie between 1 and 65535, so the cast below loses
    // nothing.
    if (slash == std::string::npos || stringToInt(portText.c_str(), &value) != 1 || value < 1 || value > 65535)
      return nullptr;
    port = static_cast<uint16_t>(value);
  }
  std::string uri = "/" + path;
  return newUrl(protocol, host.substr(0, 511).c_str(), port, uri.c_str());
}

// Decides whether readHttpResponse reports HTTP_REDIRECTION; any other status, errors included,
// leaves its *error at HTTP_OK.
bool checkHttpRedirection(int status) { return status == 301 || status == 302; }

const char *getHttpMessage(int code) {
  // Indexed by the HTTP_ result codes, so a new code needs its text at the same position.
  static const char *const kMessages[] = {
      "Http: OK",          "Http: Protocol not supported", "Http: Internal error", "Http: Connect error",
      "Http: I/O error",   "Http: Data format Error",      "Http: Redirection",
  };
  if (code < 0 || code >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "Http: Unknown error";
  return kMessages[code];
}

void freeHttpUrlConnection(HttpUrlConnection *connection) {
  if (connection == nullptr) return;
  freeStringBuffer(connection->body);
  // The buffered stream refers to the handle's stream, so it is closed before the handle releases
  // that stream. The url, the proxy and the request headers stay with the caller.
  if (connection->input != nullptr) closeBufferedStream(connection->input);
  delete connection->inputStream;
  delete connection->outputStream;
  delete connection->bodyFiles;
  freeHttpHandleCon(connection->handle);
  for (int i = 0; i < connection->responseHeaderCount; ++i) std::free(connection->responseHeaders[i]);
  std::free(connection);
}

int startFirstMultipartBody(Stream *stream, const char *contentType) {
  // The first part has no line break before its boundary; each later part starts with one, which
  // ends the content of the part before it.
  return writeText(stream, std::string(kBoundary) + "\r\nContent-Type: " + contentType + "\r\n\r\n");
}

int startNextMultipartBody(Stream *stream, const char *contentType, const char *name, const char *filename) {
  // Name and file name together may have 96 characters: 40 and 56 pass, 40 and 57 give -1 with
  // nothing written.
  if (name == nullptr || filename == nullptr || std::strlen(name) + std::strlen(filename) > kMaxPartNames) return -1;
  return writeText(stream, std::string("\r\n") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                               "\"; filename=\"" + filename + "\"\r\nContent-Type: " + contentType + "\r\n\r\n");
}

int startNextKtpBody(Stream *stream) {
  return writeText(stream, std::string("\r\n") + kBoundary + "\r\nContent-Type: text/plain\r\n\r\n");
}

// The two dashes after the boundary mark the end of the body, so no part may be written after this
// call.
int endMultipartBody(Stream *stream) { return writeText(stream, std::string("\r\n") + kBoundary + "--\r\n"); }
