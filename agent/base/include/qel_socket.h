// Client socket stream: resolves the host (IPv4 or IPv6 literal, or a name), connects without
// blocking under a time-out and reads under a time-out; every wait also watches the stop pipe
// (qel_stoppipe.h), so a stopping agent leaves no thread blocked on the network.
#pragma once
#include <cstdint>
#include <sys/socket.h>

#include "qel_stream.h"

struct SocketStream {
  char *host;          // null for a stream over an accepted connection
  uint16_t port;
  uint32_t timeout;    // seconds, for open and read
  int descriptor;      // -1 when not connected
};

// A stream over a new SocketStream: the host's first hostLength bytes copied, descriptor -1,
// destroy slot empty; null when memory runs out.
Stream *newSocketStream(const char *host, int hostLength, uint16_t port, uint32_t timeout);
// A stream over an already connected socket (its open operation is not to be called).
Stream *newClientSocketStream(int socket, uint32_t timeout);
// Frees the host copy, the handle and the stream; the owner closes the socket first.
void closeSocketStream(Stream *stream);

// Connects to the first address of the host that answers; 0, or -3.
int qel_sopen(void *handle);
// Bytes received, -6 when the peer has closed, -3 on failure, time-out or stop.
int qel_sread(void *handle, void *buffer, int length, int flags);
// One send; the bytes sent (possibly fewer than asked), or -3 when it fails or sends nothing.
int qel_swrite(void *handle, const void *buffer, int length, int flags);
// Closes the socket; descriptor -1; 0.
int qel_sclose(void *handle);

// Connects under the time-out (0: no limit); 0 connected, -1 failure, time-out or stop. The
// socket is left in its previous mode when connected.
int connect_non_blocking(int socket, const struct sockaddr *address, socklen_t addressLength, uint32_t timeout);
// Waits at most timeout seconds (0: not at all) for data or the stop pipe, then receives once:
// bytes received, 0 when the peer has closed, -1 on error, time-out or stop.
int receive_non_blocking(int socket, void *buffer, int length, int flags, uint32_t timeout);

// 1 when the system's address parser takes the text as that family's address, else 0.
int isIpv4Literal(const char *text);
int isIpv6Literal(const char *text);
