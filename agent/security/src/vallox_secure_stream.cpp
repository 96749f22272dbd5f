// The secure socket stream: the handshake with the cached peer id offered, reads and writes
// through the toolkit, and the I/O callbacks over the socket layer's waits.
#include "vallox_secure_stream.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vallox_loader.h"
#include "vallox_net_trace.h"
#include "vallox_ssl_handles.h"

#ifndef ZEL_TLS_CHECK_SERVER_NAME
// A build may define this itself, 0 included; the value only seeds nameCheck, which can still be
// changed at run time.
#define ZEL_TLS_CHECK_SERVER_NAME 1
#endif

// Number form of the peer id last offered or newly cached by an open. It is set through
// getPeerIdInt and serves the traces here; no decision in the open depends on it.
int peerIdInt = 0;

namespace {

// Atomic because the setter and the opens share it without taking a lock. An open reads it once,
// before its handshake, so a change affects later handshakes only.
std::atomic<int> nameCheck{ZEL_TLS_CHECK_SERVER_NAME};

// The cached peer id copy comes from malloc in getNewSslConnectionHandle, so unique_ptr must
// release it with free rather than delete.
struct FreeDeleter {
  void operator()(char *p) const { std::free(p); }
};

// Closes the connection of a failed open; the handle is empty afterwards.
int failOpen(SecureSocketStream *s, int code) {
  qel_ssclose(s);
  return code;
}

// Separates the peer being turned down from other handshake failures: these three codes make
// qel_ssopen return QEL_STREAM_SSL_SETUP2, the rest QEL_STREAM_SSL_SETUP.
bool isRefusal(int rc) { return rc == VLX_ERR_UNTRUSTED || rc == VLX_ERR_CERT_DATES || rc == VLX_ERR_REFUSED; }

}  // namespace

void setSecureStreamNameCheck(int on) { nameCheck = on != 0; }

// Builds only the records; no connection exists until open is called. The socket stream is
// borrowed: its handle is kept, not copied, and closeSecureSocketStream does not free it, so it
// must outlive this stream.
Stream *newSecureSocketStream(Stream *socketStream) {
  auto *record = static_cast<SecureSocketStream *>(std::calloc(1, sizeof(SecureSocketStream)));
  auto *stream = static_cast<Stream *>(std::calloc(1, sizeof(Stream)));
  // Either allocation may have failed alone; free accepts null, so both are released without
  // checking which one it was.
  if (record == nullptr || stream == nullptr) {
    std::free(record);
    std::free(stream);
    return nullptr;
  }
  // A null socket stream is accepted here, but qel_ssopen reads the timeout and descriptor through
  // this pointer and needs a real one.
  record->socket = socketStream != nullptr ? static_cast<SocketStream *>(socketStream->handle) : nullptr;
  stream->handle = record;
  stream->open = qel_ssopen;
  stream->read = qel_ssread;
  stream->write = qel_sswrite;
  stream->close = qel_ssclose;
  stream->destroy = nullptr;
  return stream;
}

// Releases memory only: the host copy, the record and the stream. It does not end the TLS
// connection, so the stream's close has to run first.
void closeSecureSocketStream(Stream *secureStream) {
  if (secureStream == nullptr) return;
  auto *record = static_cast<SecureSocketStream *>(secureStream->handle);
  if (record != nullptr) std::free(record->host);
  std::free(record);
  std::free(secureStream);
}

// Stores a private copy of the host for the name check in the next open. Returns -1 on null
// arguments or failed allocation, and the earlier host then stays in place.
int setSecureSocketStreamHost(Stream *secureStream, const char *host) {
  if (secureStream == nullptr || host == nullptr) return -1;
  auto *record = static_cast<SecureSocketStream *>(secureStream->handle);
  size_t length = std::strlen(host);
  // Brackets around an address literal are stripped, since the name is compared without them:
  // "[::1]" has length 5, the start moves on by one and length becomes 3, leaving "::1".
  if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
    ++host;
    length -= 2;
  }
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, host, length);
  copy[length] = '\0';
  // The old name is freed only once the new copy is complete, so host never points at released
  // memory.
  std::free(record->host);
  record->host = copy;
  return 0;
}

// Runs the whole open in a fixed order: connection handle, attributes, handshake, then the peer id
// and session queries. Attributes must be set before vlx_sec_soc_init to count for this handshake.
// Once a handle exists, each failure leaves through failOpen, so the caller gets either a usable
// connection or none.
int qel_ssopen(void *handle) {
  auto *s = static_cast<SecureSocketStream *>(handle);
  // Twelve bytes hold the longest 32-bit value, "-2147483648", which is 11 characters plus the
  // terminator.
  char timeout[12];
  std::snprintf(timeout, sizeof timeout, "%d", static_cast<int>(s->socket->timeout));

  NET_MIN("Getting new ssl connection handle...", VLG_PARM_END);
  char *cachedRaw = nullptr;
  int cachedLength = 0;
  s->connection = nullptr;
  if (getNewSslConnectionHandle(&s->connection, &cachedRaw, &cachedLength) != 0) {
    NET_ERROR("Error during getting of new SSL connection handle", VLG_PARM_END);
    return QEL_STREAM_SSL_SETUP;
  }
  // Takes ownership at once, so the copy is freed on every later return.
  std::unique_ptr<char, FreeDeleter> cached(cachedRaw);
  // getNewSslConnectionHandle reports success with a null connection when no environment is
  // current; this test turns that case into a setup error.
  if (s->connection == nullptr) {
    NET_ERROR("The SSL environement is not initialized...", VLG_PARM_END);
    return QEL_STREAM_SSL_SETUP;
  }
  NET_MIN("Setting io timeout through callback user data ...", VLG_PARM_END);
  // The timeout travels as text because receive_callback gets it back as its userData string. The
  // length includes the terminator, which strtoul needs to stop: "30" is passed with length 3.
  int rc = vlx_attr_set_buffer(s->connection, VLX_IOCALLBACK_USERDATA, timeout, static_cast<int>(std::strlen(timeout) + 1));
  if (rc != 0) {
    NET_ERROR("Error during vlx_attr_set_buffer function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    return failOpen(s, QEL_STREAM_SSL_SETUP);
  }
  NET_MIN("Setting socket descriptor...", VLG_PARM_END);
  rc = vlx_attr_set_numeric_value(s->connection, VLX_FD, s->socket->descriptor);
  if (rc != 0) {
    NET_ERROR("Error during vlx_attr_set_numeric_value function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    return failOpen(s, QEL_STREAM_SSL_SETUP);
  }
  // Offering the id of an earlier session lets the toolkit try to resume it. Without a cached id
  // the handshake simply starts with none.
  if (cached) {
    peerIdInt = getPeerIdInt(cached.get(), cachedLength);
    NET_MIN("Setting peer id with cached value=(%d)...", VLG_PARM_INT, peerIdInt, VLG_PARM_END);
    rc = vlx_attr_set_buffer(s->connection, VLX_PEER_ID, cached.get(), cachedLength);
    if (rc != 0) {
      NET_ERROR("Error during vlx_attr_set_buffer function for peer id - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
      return failOpen(s, QEL_STREAM_SSL_SETUP);
    }
  }
  // The certificate must name the server the agent addressed; the toolkit also sends the name
  // as SNI unless it is an address literal.
  if (nameCheck && s->host != nullptr && s->host[0] != '\0') {
    NET_MIN("Setting server host (%s)...", VLG_PARM_STRING, s->host, VLG_PARM_END);
    rc = vlx_attr_set_buffer(s->connection, VLX_SERVER_HOST, s->host, 0);
    if (rc != 0) {
      NET_ERROR("Error during vlx_attr_set_buffer function for server host - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
      return failOpen(s, QEL_STREAM_SSL_SETUP);
    }
  }
  NET_MIN("Doing ssl handshake...", VLG_PARM_END);
  rc = vlx_sec_soc_init(s->connection);
  if (rc != 0) {
    NET_ERROR("Error during vlx_sec_soc_init function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    return failOpen(s, isRefusal(rc) ? QEL_STREAM_SSL_SETUP2 : QEL_STREAM_SSL_SETUP);
  }
  NET_MIN("Getting current peer id...", VLG_PARM_END);
  char *current = nullptr;
  int currentLength = 0;
  // The id is read back after the handshake because the peer may have settled on a different
  // session from the one offered.
  rc = vlx_attr_get_buffer(s->connection, VLX_PEER_ID, &current, &currentLength);
  if (rc != 0) {
    NET_ERROR("Error during vlx_attr_get_buffer function for getting current peer id - rc=%s", VLG_PARM_STRING, vlxCodeText(rc),
              VLG_PARM_END);
    return failOpen(s, QEL_STREAM_SSL_SETUP);
  }
  if (current != nullptr) NET_MIN("CurrentPeerID=(%d)", VLG_PARM_INT, getPeerIdInt(current, currentLength), VLG_PARM_END);
  else NET_MIN("CurrentPeerID is NULL", VLG_PARM_END);
  if (cached) NET_MIN("CachedPeerID=(%d)", VLG_PARM_INT, getPeerIdInt(cached.get(), cachedLength), VLG_PARM_END);
  else NET_MIN("CachedPeerID is NULL", VLG_PARM_END);
  if (current != nullptr && currentLength > 0 &&
      (!cached || std::strncmp(cached.get(), current, static_cast<size_t>(cachedLength)) != 0)) {
    peerIdInt = getPeerIdInt(current, currentLength);
    NET_MIN("Updating cached peer id with values: (%d), len=%d", VLG_PARM_INT, peerIdInt, VLG_PARM_INT, currentLength, VLG_PARM_END);
    // The handshake has already succeeded here, yet a failed cache update still fails the open and
    // closes the connection.
    if (updatePeerId(current, currentLength) != 0) {
      NET_ERROR("Error during updating of cached peer id", VLG_PARM_END);
      return failOpen(s, QEL_STREAM_SSL_SETUP);
    }
  }
  NET_MIN("Getting SSL session id...", VLG_PARM_END);
  char *session = nullptr;
  int sessionLength = 0;
  rc = vlx_attr_get_buffer(s->connection, VLX_SESSION_ID, &session, &sessionLength);
  if (rc != 0) {
    NET_ERROR("Error during vlx_attr_get_buffer function for getting current session id value - rc=%s", VLG_PARM_STRING,
              vlxCodeText(rc), VLG_PARM_END);
    return failOpen(s, QEL_STREAM_SSL_SETUP);
  }
  if (session != nullptr && sessionLength > 0) {
    // The buffer comes with a length, so it is copied into a string to give the trace a terminated
    // text.
    std::string id(session, static_cast<size_t>(sessionLength));
    NET_MIN("Getting SSL handshake status for session id =(%s)...", VLG_PARM_STRING, id.c_str(), VLG_PARM_END);
    // The status only selects which trace is written; a new and a resumed session are both
    // accepted.
    int status = 0;
    rc = vlx_attr_get_enum(s->connection, VLX_HANDSHAKE_STATUS, &status);
    if (rc != 0) {
      NET_ERROR("Error during vlx_attribute_get_enum function for getting ssl handshake status - rc=%s", VLG_PARM_STRING,
                vlxCodeText(rc), VLG_PARM_END);
      return failOpen(s, QEL_STREAM_SSL_SETUP);
    }
    if (status == VLX_HANDSHAKE_NEW) NET_MIN("Session ID value: %s - This is the first occurrence", VLG_PARM_STRING, id.c_str(), VLG_PARM_END);
    else NET_MIN("Session ID value: %s - This is NOT the first occurrence", VLG_PARM_STRING, id.c_str(), VLG_PARM_END);
  }
  return 0;
}

// Maps the toolkit's result to the stream convention: a positive count is data, while a clean
// close and a successful read of zero bytes both become QEL_STREAM_END. The last parameter is
// ignored; the wait limit comes from the connection's user data.
int qel_ssread(void *handle, void *buffer, int length, int) {
  auto *s = static_cast<SecureSocketStream *>(handle);
  int count = 0;
  int rc = vlx_sec_soc_read(s->connection, static_cast<char *>(buffer), length, &count);
  if (rc == 0) return count > 0 ? count : count == 0 ? QEL_STREAM_END : QEL_STREAM_SSL_IO;
  if (rc == VLX_ERR_CLOSED) {
    NET_MAX("vlx_sec_soc_read function returned: rc=%s, rd_bytes=%d, stream ended correctly", VLG_PARM_STRING, vlxCodeText(rc),
            VLG_PARM_INT, count, VLG_PARM_END);
    return QEL_STREAM_END;
  }
  NET_ERROR("Error during vlx_sec_soc_read function: rc=%s, rd_bytes=%d", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_INT, count,
            VLG_PARM_END);
  return QEL_STREAM_SSL_IO;
}

// Returns the number of bytes the toolkit took, which the caller has to compare with length, as
// there is no loop here for the rest.
int qel_sswrite(void *handle, const void *buffer, int length, int) {
  auto *s = static_cast<SecureSocketStream *>(handle);
  int count = 0;
  int rc = vlx_sec_soc_write(s->connection, static_cast<const char *>(buffer), length, &count);
  if (rc != 0) {
    NET_ERROR("Error during vlx_sec_soc_write function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    return QEL_STREAM_SSL_IO;
  }
  return count;
}

// May be called repeatedly, and after a failed open: the null test skips the toolkit call once the
// connection is gone. The socket itself is left to its own stream.
int qel_ssclose(void *handle) {
  auto *s = static_cast<SecureSocketStream *>(handle);
  if (s->connection != nullptr) vlx_sec_soc_close(&s->connection);
  s->connection = nullptr;
  return 0;
}

// Called by the toolkit for incoming bytes. It decodes the decimal text stored by qel_ssopen, and
// missing user data gives a timeout of 0.
int receive_callback(int fd, void *buffer, int length, char *userData) {
  uint32_t timeout = userData != nullptr ? static_cast<uint32_t>(std::strtoul(userData, nullptr, 10)) : 0;
  return receive_non_blocking(fd, buffer, length, 0, timeout);
}

// MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE, which
// would by default end the process.
int send_callback(int fd, const void *buffer, int length, char *) {
  return static_cast<int>(::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
}

// Condenses the start of an id into a number for the traces. At most four bytes are considered and
// the last of those is left out, with the top bit of each used byte cleared. Bytes 81 02 03 04
// (hex) give 01 + 0200 + 030000 = 030201, or 197121. Different ids can share a number, so it must
// not be used to compare them.
int getPeerIdInt(const char *id, int length) {
  int n = length < 4 ? length : 4;
  if (id == nullptr || n < 2) return 0;
  int value = 0;
  for (int i = 0; i <= n - 2; ++i) value |= (static_cast<unsigned char>(id[i]) & 0x7f) << (8 * i);
  return value;
}
