// Listening sockets and their stop pipe. The waits use poll over the listeners and the stop
// pipe's read end; the pipe ends are atomics because stopServerSocketIF may run on any thread
// while another waits in server_socket_accept.
#include "qel_listen.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_scoped.h"
#include "qel_socket.h"
#include "qel_trace.h"

namespace {

// Opens listening sockets for the local addresses, waits on them and turns each accepted
// connection into a Stream. initServerSocketIF comes first, then newServerSocketStream,
// server_socket_open and repeated calls of server_socket_accept. The stop pipe carries no data:
// closing its write end is the signal, and it wakes all waiting threads because the hangup
// persists. The read end has to stay open until those waits have returned, so closeServerSocketIF
// comes after them. A record's sockets are closed by server_socket_close before
// closeServerSocketStream frees it.
std::atomic<int> stopReadEnd{-1};
std::atomic<int> stopWriteEnd{-1};

auto logger() { return traceLoggers[TRACE_NETWORK]; }
auto systemLogger() { return traceLoggers[TRACE_SYSTEM]; }

struct AddrInfoFree {
  void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

// The slot is reset because the system may soon give the same number to another file, which a
// second close would then hit.
void closeSlot(ServerSocketStream *record, int slot) {
  close(record->sockets[slot]);
  record->sockets[slot] = -1;
}

// The address to bind: the looked-up one, or the family's loopback address.
void bindAddress(const addrinfo *ai, bool loopback, sockaddr_storage *out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, ai->ai_addr, ai->ai_addrlen);
  if (!loopback) return;
  if (ai->ai_family == AF_INET6)
    reinterpret_cast<sockaddr_in6 *>(out)->sin6_addr = in6addr_loopback;
  else
    reinterpret_cast<sockaddr_in *>(out)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

// One listener into the record's next free slot: true when it listens.
bool openListener(ServerSocketStream *record, const addrinfo *ai) {
  // count goes up only once the socket listens. An address that fails leaves its slot to the next
  // one, so the slots below count are always filled without gaps.
  const int slot = record->count;
  char host[NI_MAXHOST], service[NI_MAXSERV];
  QEL_TRACE_MAX(logger(), "Getting name info from socket...", VLG_PARM_END);
  // The numeric flags avoid a name server lookup. The names serve only the trace, yet a failure
  // here still gives up the address.
  int rc = getnameinfo(ai->ai_addr, ai->ai_addrlen, host, sizeof host, service, sizeof service,
                       NI_NUMERICHOST | NI_NUMERICSERV);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "Getnameinfo failed; tcpiperrno=(%d), rc = (%d)", VLG_PARM_INT, errno, VLG_PARM_INT, rc,
                    VLG_PARM_END);
    return false;
  }
  QEL_TRACE_MAX(logger(), "Creating a listening socket for the address [%s]:%s using %s protocol ...", VLG_PARM_STRING,
                host, VLG_PARM_STRING, service, VLG_PARM_STRING, ai->ai_family == AF_INET ? "IPv4" : "IPv6",
                VLG_PARM_END);
  record->sockets[slot] = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (record->sockets[slot] < 0) {
    record->sockets[slot] = -1;
    QEL_TRACE_ERROR(logger(), "Error creating socket, tcpiperrno=%d", VLG_PARM_INT, errno, VLG_PARM_END);
    return false;
  }
  const int fd = record->sockets[slot];
  QEL_TRACE_MAX(logger(), "Setting socket opt with reuse addr option...", VLG_PARM_END);
  const int on = 1;
  // Lets a restarted program bind its port while old connections on it are still in TIME_WAIT.
  rc = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The IPv6 wildcard would otherwise also take the IPv4 port, and the IPv4 listener could not bind.
  if (rc == 0 && ai->ai_family == AF_INET6) rc = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (rc != 0) {
    QEL_TRACE_ERROR(systemLogger(), "Failed to set options on socket,rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    closeSlot(record, slot);
    return false;
  }
  if (record->loopbackOnly != 0) QEL_TRACE_MAX(logger(), "Setting loopback address...", VLG_PARM_END);
  sockaddr_storage address;
  bindAddress(ai, record->loopbackOnly != 0, &address);
  QEL_TRACE_MAX(logger(), "Doing bind...", VLG_PARM_END);
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), ai->ai_addrlen) != 0) {
    // Traced below error level, since another address may still work; server_socket_open reports
    // an error when none does.
    QEL_TRACE_MID(logger(), "Error doing binding, tcpiperrno=%d", VLG_PARM_INT, errno, VLG_PARM_END);
    closeSlot(record, slot);
    return false;
  }
  QEL_TRACE_MAX(logger(), "Doing listen...", VLG_PARM_END);
  rc = listen(fd, record->backlog);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "Error doing listen,rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    closeSlot(record, slot);
    return false;
  }
  if (fd > record->highest) record->highest = fd;
  record->count++;
  QEL_TRACE_MAX(logger(), "Listening socket succesfully created!!", VLG_PARM_END);
  return true;
}

// poll restarted after a signal, without limit.
int pollForever(pollfd *fds, nfds_t count) {
  for (;;) {
    // There is no timeout, so the wait ends only with an event on one of the descriptors or a real
    // error.
    int rc = poll(fds, count, -1);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

}  // namespace

int initServerSocketIF(void) {
  QEL_TRACE_MAX(logger(), "initServerSocketIF: entry", VLG_PARM_END);
  int fds[2];
  // Close-on-exec matters for the write end: a child process that inherited it would keep the pipe
  // open, and closing it here would no longer wake anyone.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    QEL_TRACE_ERROR(logger(), "error creating pipe (%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  stopReadEnd = fds[0];
  stopWriteEnd = fds[1];
  QEL_TRACE_MAX(logger(), "initServerSocketIF: exit", VLG_PARM_END);
  return 0;
}

int stopServerSocketIF(void) {
  QEL_TRACE_MAX(logger(), "stopServerSocketIF: entry", VLG_PARM_END);
  // The exchange hands the descriptor to exactly one caller. A second or concurrent call gets -1
  // and returns 0 without closing anything.
  int fd = stopWriteEnd.exchange(-1);
  if (fd >= 0 && close(fd) != 0) {
    QEL_TRACE_ERROR(logger(), "error closing write end of the pipe (%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  QEL_TRACE_MAX(logger(), "stopServerSocketIF: exit", VLG_PARM_END);
  return 0;
}

int closeServerSocketIF(void) {
  QEL_TRACE_MAX(logger(), "closeServerSocketIF: entry", VLG_PARM_END);
  // Works whether or not stopServerSocketIF ran before, as the slot then already holds -1.
  int fd = stopWriteEnd.exchange(-1);
  if (fd >= 0) close(fd);
  fd = stopReadEnd.exchange(-1);
  if (fd >= 0) close(fd);
  QEL_TRACE_MAX(logger(), "closeServerSocketIF: exit", VLG_PARM_END);
  return 0;
}

ServerSocketStream *newServerSocketStream(uint16_t port, uint32_t clientTimeout, int backlog, int loopbackOnly) {
  auto *record = new (std::nothrow) ServerSocketStream;
  if (record == nullptr) return nullptr;
  record->port = port;
  record->clientTimeout = clientTimeout;
  record->backlog = backlog;
  record->loopbackOnly = loopbackOnly;
  // 0 is a valid descriptor, so empty slots are marked with -1.
  for (int &fd : record->sockets) fd = -1;
  record->count = 0;
  record->highest = -1;
  return record;
}

// Frees the memory only; sockets still open in the record would be lost.
void closeServerSocketStream(ServerSocketStream *record) {
  QEL_TRACE_MAX(logger(), "closeServerSocketStream: entry", VLG_PARM_END);
  delete record;
  QEL_TRACE_MAX(logger(), "closeServerSocketStream: exit", VLG_PARM_END);
}

int server_socket_open(ServerSocketStream *record) {
  QEL_TRACE_MAX(logger(), "server_socket_open: entry", VLG_PARM_END);
  if (record == nullptr) return -1;
  addrinfo hints{};
  // With a null host, AI_PASSIVE yields the wildcard addresses, and AF_UNSPEC asks for IPv4 and
  // IPv6 alike.
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(record->port));
  addrinfo *found = nullptr;
  if (getaddrinfo(nullptr, service, &hints, &found) != 0) {
    QEL_TRACE_ERROR(logger(), "Error getting addressinfo", VLG_PARM_END);
    return -1;
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  // Failures do not end the loop, because one listener is enough for success. A host without IPv6
  // therefore still gets its IPv4 socket.
  for (const addrinfo *ai = list.get(); ai != nullptr && record->count < kQelListenSlots; ai = ai->ai_next)
    openListener(record, ai);
  list.reset();
  if (record->count > 0) {
    QEL_TRACE_MAX(logger(), "Total number of listening socket succesfully created=%d", VLG_PARM_INT, record->count,
                  VLG_PARM_END);
    return 0;
  }
  QEL_TRACE_ERROR(logger(), "Cannot create listen socket with any protocol", VLG_PARM_END);
  return -1;
}

int server_socket_close(ServerSocketStream *record) {
  QEL_TRACE_MAX(logger(), "server_socket_close: entry", VLG_PARM_END);
  if (record == nullptr) return 0;
  for (int slot = 0; slot < record->count; slot++) {
    shutdown(record->sockets[slot], SHUT_RDWR);
    closeSlot(record, slot);
  }
  record->count = 0;
  record->highest = -1;
  QEL_TRACE_MAX(logger(), "server_socket_close: exit", VLG_PARM_END);
  return 0;
}

// Returns 2 with a new stream in out, 1 when the stop was signalled and -1 on failure; out is
// written only in the first case.
int server_socket_accept(ServerSocketStream *record, Stream **out) {
  if (record == nullptr || out == nullptr) return -1;
  // Slot 0 the stop pipe (a negative descriptor is ignored by poll), then the listeners in order.
  pollfd fds[kQelListenSlots + 1];
  fds[0] = pollfd{stopReadEnd.load(), POLLIN, 0};
  for (int slot = 0; slot < record->count; slot++) fds[slot + 1] = pollfd{record->sockets[slot], POLLIN, 0};
  int rc = pollForever(fds, static_cast<nfds_t>(record->count) + 1);
  if (rc < 0) {
    QEL_TRACE_ERROR(logger(), "select failure, errno=(%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  QEL_TRACE_MAX(logger(), "select returned (%d)", VLG_PARM_INT, rc, VLG_PARM_END);
  // Tests for any event, because a closed write end shows up as POLLHUP and not necessarily as
  // POLLIN. Coming before the listeners, it also lets a stop win over clients that are already
  // waiting.
  if (fds[0].fd >= 0 && fds[0].revents != 0) {
    QEL_TRACE_MAX(logger(), "agent is stopping", VLG_PARM_END);
    return 1;
  }
  int listener = -1;
  // The lowest ready slot wins. Clients on other listeners stay queued, and the next call finds
  // them, since poll reports a state and not a change.
  for (int slot = 0; slot < record->count && listener < 0; slot++)
    if ((fds[slot + 1].revents & POLLIN) != 0) listener = record->sockets[slot];
  // Reached when a listener reported only an error or hangup.
  if (listener < 0) return -1;
  QEL_TRACE_MID(logger(), "It is an accept event", VLG_PARM_END);
  sockaddr_storage peer;
  // accept4 reads this as the room in peer and sets it to the actual length, which getnameinfo
  // needs below.
  socklen_t peerLength = sizeof peer;
  int accepted;
  do {
    accepted = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  QelFd connection(accepted);  // closed on every failure below; the stream takes it on success
  if (!connection.ok()) {
    QEL_TRACE_ERROR(logger(), "accept() failed: %d", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  char host[NI_MAXHOST];
  // Asks for the numeric form so that a slow name server cannot hold up accepting.
  rc = getnameinfo(reinterpret_cast<sockaddr *>(&peer), peerLength, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "getnameinfo() failed: %d", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  QEL_TRACE_MID(logger(), "Accepted client from %s", VLG_PARM_STRING, host, VLG_PARM_END);
  Stream *stream = newClientSocketStream(connection.get(), record->clientTimeout);
  if (stream == nullptr) {
    QEL_TRACE_ERROR(logger(), "newClientSocketStream() failed", VLG_PARM_END);
    return -1;
  }
  // Must follow the successful creation of the stream; otherwise the destructor of connection
  // would close the descriptor the stream is using.
  connection.release();
  *out = stream;
  return 2;
}
