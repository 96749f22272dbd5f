// Listening sockets: TCP listeners on one port for every address family at once (IPv4 and
// IPv6, optionally on the loopback addresses only), accepting connections as client socket
// streams (qel_socket.h). The layer has a stop pipe of its own, separate from the client
// layer's: closing its write end ends every pending accept.
#pragma once
#include <cstdint>

#include "qel_stream.h"

enum { kQelListenSlots = 1024 };

struct ServerSocketStream {
  uint16_t port;
  uint32_t clientTimeout;    // seconds, given to the streams of accepted connections
  int backlog;
  int loopbackOnly;          // non-zero binds 127.0.0.1 and ::1 instead of all addresses
  int sockets[kQelListenSlots];  // the first `count` slots are in use, the rest -1
  int32_t count;
  int highest;               // highest listening descriptor, -1 when none
};

// Creates the stop pipe; 0, or -1 after the error "error creating pipe (%d)".
int initServerSocketIF(void);
// Closes the write end (any thread, while others wait): every accept then returns 1 at once.
// 0, or -1 after "error closing write end of the pipe (%d)".
int stopServerSocketIF(void);
// Closes the write end when still open, then the read end; 0.
int closeServerSocketIF(void);

// A record without sockets, or null when memory runs out.
ServerSocketStream *newServerSocketStream(uint16_t port, uint32_t clientTimeout, int backlog, int loopbackOnly);
// Frees the record; its sockets must have been closed with server_socket_close.
void closeServerSocketStream(ServerSocketStream *record);

// Creates a listener for each passive address of the port: 0 when at least one listens, -1
// otherwise. The IPv6 listener accepts IPv6 only, so that it and the IPv4 one both bind.
int server_socket_open(ServerSocketStream *record);
// Shuts down and closes every listener; the record has none afterwards and may be opened again.
int server_socket_close(ServerSocketStream *record);
// Waits without limit for a connection or the stop pipe: 2 accepted, *out a client socket
// stream over the connection with the record's client time-out (closed and freed by the
// caller: qel_sclose, closeSocketStream); 1 the agent is stopping; -1 error.
int server_socket_accept(ServerSocketStream *record, Stream **out);
