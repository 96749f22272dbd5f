// A Stream whose bytes travel inside a TLS connection over a socket stream that is already
// connected (directly, or a tunnel through a proxy). Opening runs the handshake on the current
// TLS environment handle (vallox_ssl_handles.h), offering the peer id of the last session;
// reading and writing go through the toolkit; closing ends the TLS connection. The socket stays
// with its owner, which closes and frees it. The toolkit moves the bytes through the two I/O
// callbacks below, which every environment handle registers.
#pragma once
#include "qel_socket.h"
#include "qel_stream.h"
#include "vallox_ssl.h"

// The handle of a secure stream.
struct SecureSocketStream {
  SocketStream *socket;   // not owned
  vlx_handle connection;  // empty until opened, and again after close
  char *host;             // the server the agent addressed: checked in its certificate, sent as SNI
};

// The int folded from the last peer id handled by an open; for traces only.
extern int peerIdInt;

// A secure stream over the connected socket stream (its handle a SocketStream); null when memory
// is short (nothing stays allocated). Operations: qel_ssopen, qel_ssread, qel_sswrite,
// qel_ssclose; no destroy slot.
Stream *newSecureSocketStream(Stream *socketStream);
// Frees the record and the Stream; neither the socket stream nor a connection.
void closeSecureSocketStream(Stream *secureStream);
// The host the server's certificate must name (brackets of an IPv6 literal are dropped): 0, or
// -1 when memory is short. Set before the open; replaces an earlier one.
int setSecureSocketStreamHost(Stream *secureStream, const char *host);
// Whether the open checks the server's name (and sends the host as SNI); the build's
// ZEL_TLS_CHECK_SERVER_NAME decides the default. A test seam.
void setSecureStreamNameCheck(int on);

// The TLS handshake: 0; -11 on failure (also before the TLS environment exists); -12 when the
// toolkit refused the server (codes 413, 414, 417). A failed open leaves no connection.
int qel_ssopen(void *handle);
// Bytes read, -6 at the end of the stream, -10 on failure.
int qel_ssread(void *handle, void *buffer, int length, int flags);
// Bytes written (the toolkit writes all or fails), or -10.
int qel_sswrite(void *handle, const void *buffer, int length, int flags);
// Closes the TLS connection, if any; the handle is empty afterwards. 0.
int qel_ssclose(void *handle);

// The toolkit's I/O callbacks. userData is the time-out in seconds as decimal text. receive:
// bytes, 0 when the peer closed, -1 on failure, time-out or the agent's stop; send: one send
// (MSG_NOSIGNAL), its result as it is.
int receive_callback(int fd, void *buffer, int length, char *userData);
int send_callback(int fd, const void *buffer, int length, char *userData);

// Bytes 0 to n - 2 (n = min(length, 4)) masked to 7 bits at bit 8 * index; 0 when n < 2.
int getPeerIdInt(const char *id, int length);
