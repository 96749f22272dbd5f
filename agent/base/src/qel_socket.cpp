// Client socket stream: address lookup, non-blocking connect and timed receive, each wait
// watching the stop pipe.
#include "qel_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "qel_socket_internal.h"
#include "qel_stoppipe_internal.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_NETWORK]; }

using Clock = std::chrono::steady_clock;

// poll over the socket and the stop pipe (when there is one), restarted after a signal with the
// time left; timeoutSeconds < 0 waits without limit. poll's result.
int pollWithStop(pollfd (&fds)[2], nfds_t count, long long timeoutSeconds) {
  // The deadline is fixed once on the steady clock, so neither signals nor changes of the system
  // time stretch the wait.
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds < 0 ? 0 : timeoutSeconds);
  for (;;) {
    int ms = -1;
    if (timeoutSeconds >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // An expired deadline still gives one poll with 0 ms, which reports whatever is ready. Large
      // values are capped because poll takes an int: INT_MAX milliseconds is about 24.8 days, less
      // than a 32-bit number of seconds can ask for.
      ms = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    int rc = poll(fds, count, ms);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// Fills the poll set: slot 0 the socket, slot 1 the stop pipe when it exists; the count.
nfds_t watch(pollfd (&fds)[2], int socket, short events) {
  fds[0] = pollfd{socket, events, 0};
  int stop = socketStopPipeReadEnd();
  // The slot is filled even when stop is -1; the returned count of 1 then keeps poll from looking
  // at it.
  fds[1] = pollfd{stop, POLLIN, 0};
  return stop >= 0 ? 2 : 1;
}

// stopSocketIF closes the write end instead of sending a byte, so the event seen here is a
// hang-up. Nothing consumes it, so every wait on the pipe sees it. Any other event on the read end
// also counts as a stop.
bool stopped(const pollfd (&fds)[2], nfds_t count) { return count == 2 && fds[1].revents != 0; }

SocketStream *newHandle(char *host, uint16_t port, uint32_t timeout, int descriptor) {
  return new (std::nothrow) SocketStream{host, port, timeout, descriptor};
}

// Takes over the handle and its host: if the stream cannot be allocated both are freed, so callers
// can pass the result straight on. The descriptor is not closed and remains the caller's in that
// case.
Stream *wrap(SocketStream *handle) {
  if (handle == nullptr) return nullptr;
  auto *stream = new (std::nothrow) Stream{handle, qel_sopen, qel_sread, qel_swrite, qel_sclose, nullptr};
  if (stream == nullptr) {
    delete[] handle->host;
    delete handle;
  }
  return stream;
}

}  // namespace

Stream *newSocketStream(const char *host, int hostLength, uint16_t port, uint32_t timeout) {
  if (host == nullptr || hostLength < 0) return nullptr;
  // The array is zeroed and one byte longer than the name, so the copy is terminated even though
  // host need not be.
  char *copy = new (std::nothrow) char[static_cast<size_t>(hostLength) + 1]();
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, host, static_cast<size_t>(hostLength));
  SocketStream *handle = newHandle(copy, port, timeout, -1);
  // Without a handle, wrap has nothing through which to free the copy, so that happens here.
  if (handle == nullptr) delete[] copy;
  return wrap(handle);
}

// For a socket that is already connected. The null host makes qel_sopen fail on such a stream, so
// reading and writing start without an open.
Stream *newClientSocketStream(int socket, uint32_t timeout) { return wrap(newHandle(nullptr, 0, timeout, socket)); }

// Releases memory and leaves the descriptor alone, so qel_sclose has to run first or the socket
// stays open.
void closeSocketStream(Stream *stream) {
  if (stream == nullptr) return;
  auto *h = static_cast<SocketStream *>(stream->handle);
  if (h != nullptr) delete[] h->host;
  delete h;
  delete stream;
}

int isIpv4Literal(const char *text) {
  in_addr a;
  return text != nullptr && inet_pton(AF_INET, text, &a) == 1 ? 1 : 0;
}

int isIpv6Literal(const char *text) {
  in6_addr a;
  return text != nullptr && inet_pton(AF_INET6, text, &a) == 1 ? 1 : 0;
}

// Returns 0 with the original descriptor flags put back, or -1. After a failure the socket may
// still be non-blocking; connectFirstAddress closes it then.
int connect_non_blocking(int socket, const struct sockaddr *address, socklen_t addressLength, uint32_t timeout) {
  int mode = fcntl(socket, F_GETFL, 0);
  if (mode < 0 || fcntl(socket, F_SETFL, mode | O_NONBLOCK) < 0) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): fcntl failure", VLG_PARM_END);
    return -1;
  }
  if (connect(socket, address, addressLength) == 0) {
    fcntl(socket, F_SETFL, mode);
    return 0;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect and means that the outcome has to
  // be waited for.
  if (errno != EINPROGRESS) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): connect failure, errno=(%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  pollfd fds[2];
  nfds_t count = watch(fds, socket, POLLIN | POLLOUT);
  // A timeout of 0 waits without limit here, whereas in receive_non_blocking it means a single
  // immediate check.
  int rc = pollWithStop(fds, count, timeout == 0 ? -1 : static_cast<long long>(timeout));
  if (rc < 0) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): select failure, errno=(%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  if (rc == 0) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): select returned 0, the timeout expired", VLG_PARM_END);
    return -1;
  }
  // The stop pipe is looked at before the socket, so a stop wins even if the connection completed
  // in the same poll.
  if (stopped(fds, count)) {
    QEL_TRACE_MAX(logger(), "agent is stopping", VLG_PARM_END);
    return -1;
  }
  if (fds[0].revents == 0) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): select failure", VLG_PARM_END);
    return -1;
  }
  // poll reports the socket as ready both when the connection is made and when it is refused.
  // SO_ERROR tells them apart: 0 means connected.
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    QEL_TRACE_ERROR(logger(), "connect_non_blocking(): getsockopt failure, errno=%d", VLG_PARM_INT, errno,
                    VLG_PARM_END);
    return -1;
  }
  fcntl(socket, F_SETFL, mode);
  if (pending == 0) return 0;
  QEL_TRACE_ERROR(logger(), "connect_non_blocking(): getsockopt return a socket error status code=(%d)", VLG_PARM_INT,
                  pending, VLG_PARM_END);
  if (pending == EHOSTUNREACH)
    QEL_TRACE_ERROR(logger(),
                    "connect_non_blocking(): Network problem: host unreached, e.g. probably by firewall setting, error "
                    "code=(%d).",
                    VLG_PARM_INT, pending, VLG_PARM_END);
  return -1;
}

// Returns the number of bytes received, 0 when the peer has ended the stream, or -1 for an error,
// an expired timeout or a stop. It may deliver fewer bytes than length.
int receive_non_blocking(int socket, void *buffer, int length, int /*flags*/, uint32_t timeout) {
  pollfd fds[2];
  nfds_t count = watch(fds, socket, POLLIN);
  int rc = pollWithStop(fds, count, static_cast<long long>(timeout));
  if (rc < 0) {
    QEL_TRACE_ERROR(logger(), "select internal ERROR, errno=(%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  if (rc == 0) {
    QEL_TRACE_ERROR(logger(), "ERROR: read time out expired", VLG_PARM_END);
    return -1;
  }
  if (stopped(fds, count)) {
    QEL_TRACE_MAX(logger(), "agent is stopping", VLG_PARM_END);
    return -1;
  }
  ssize_t n;
  // A signal may interrupt recv as well as poll, and pollWithStop covers just the latter.
  do {
    n = recv(socket, buffer, length < 0 ? 0 : static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    QEL_TRACE_ERROR(logger(), "ERROR: recv() failure", VLG_PARM_END);
    return -1;
  }
  if (n == 0) {
    QEL_TRACE_MAX(logger(), "recv function returned 0, stream ended", VLG_PARM_END);
    return 0;
  }
  return static_cast<int>(n);
}

int connectFirstAddress(SocketStream *h, const addrinfo *list) {
  h->descriptor = -1;
  for (const addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
    char hostText[NI_MAXHOST], serviceText[NI_MAXSERV];
    // A failure here ends the whole attempt, while a failed socket or connect moves on to the next
    // address.
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, hostText, sizeof hostText, serviceText, sizeof serviceText,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      QEL_TRACE_ERROR(logger(), "Getnameinfo failed", VLG_PARM_END);
      return QEL_STREAM_FAILURE;
    }
    QEL_TRACE_MAX(logger(), "Connecting to [%s]:%s using %s protocol ...", VLG_PARM_STRING, hostText, VLG_PARM_STRING,
                  serviceText, VLG_PARM_STRING, ai->ai_family == AF_INET ? "IPv4" : "IPv6", VLG_PARM_END);
    // Close-on-exec keeps the connection from leaking into programs the process starts.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      QEL_TRACE_ERROR(logger(), "socket() failure", VLG_PARM_END);
      continue;
    }
    // The timeout applies to each address separately: with 10 seconds and three silent addresses
    // the loop can take about 30.
    if (connect_non_blocking(fd, ai->ai_addr, ai->ai_addrlen, h->timeout) == 0) {
      h->descriptor = fd;
      break;
    }
    QEL_TRACE_ERROR(logger(), "connect_non_blocking() failure", VLG_PARM_END);
    close(fd);
    h->descriptor = -1;
  }
  return h->descriptor >= 0 ? 0 : QEL_STREAM_FAILURE;
}

int qel_sopen(void *handle) {
  auto *h = static_cast<SocketStream *>(handle);
  if (h == nullptr || h->host == nullptr) return QEL_STREAM_FAILURE;
  QEL_TRACE_MAX(logger(), "Opening socket towards %s using timeout of %u seconds", VLG_PARM_STRING, h->host,
                VLG_PARM_INT, static_cast<int>(h->timeout), VLG_PARM_END);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // For a literal, AI_NUMERICHOST keeps getaddrinfo from asking a name server. For other names
  // both address families are allowed.
  if (isIpv4Literal(h->host)) {
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    QEL_TRACE_MAX(logger(), "The string %s is an IPV4 literal", VLG_PARM_STRING, h->host, VLG_PARM_END);
  } else if (isIpv6Literal(h->host)) {
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    QEL_TRACE_MAX(logger(), "The string %s is an IPV6 literal", VLG_PARM_STRING, h->host, VLG_PARM_END);
  } else {
    QEL_TRACE_MAX(logger(), "The string %s is not an ip literal, looking up the DNS...", VLG_PARM_STRING, h->host,
                  VLG_PARM_END);
  }
  // A 16-bit port has at most five digits, so "65535" and its terminator take six of the eight
  // bytes.
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(h->port));
  addrinfo *list = nullptr;
  if (getaddrinfo(h->host, service, &hints, &list) != 0) {
    QEL_TRACE_ERROR(
        logger(),
        "An error occured while getting address info. This could indicate that you have invalid server address in "
        "your zelagent.ini file (ip: %s, port:%s).",
        VLG_PARM_STRING, h->host, VLG_PARM_STRING, service, VLG_PARM_END);
    return QEL_STREAM_FAILURE;
  }
  int rc = connectFirstAddress(h, list);
  // The list is freed before the result is examined, so success and failure both release it. The
  // handle keeps just the descriptor.
  freeaddrinfo(list);
  if (rc != 0) return QEL_STREAM_FAILURE;
  QEL_TRACE_MAX(logger(), "qel_open(): exit", VLG_PARM_END);
  return 0;
}

// Translates the receive results into stream codes: 0 becomes QEL_STREAM_END, and -1 becomes
// QEL_STREAM_FAILURE, whether it stems from an error, a timeout or a stop.
int qel_sread(void *handle, void *buffer, int length, int flags) {
  auto *h = static_cast<SocketStream *>(handle);
  int rc = receive_non_blocking(h->descriptor, buffer, length, flags, h->timeout);
  if (rc > 0) return rc;
  if (rc == 0) return QEL_STREAM_END;
  QEL_TRACE_ERROR(logger(), "qel_sread() - ERROR: receive_non_blocking() failure or timeout expired ", VLG_PARM_END);
  return QEL_STREAM_FAILURE;
}

// Sends once and returns how many bytes were taken, which can be fewer than length; the caller has
// to send the rest. Neither the handle's timeout nor the stop pipe plays a part here.
int qel_swrite(void *handle, const void *buffer, int length, int /*flags*/) {
  auto *h = static_cast<SocketStream *>(handle);
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a broken connection into an error return; otherwise SIGPIPE
    // would by default end the process.
    n = send(h->descriptor, buffer, length < 0 ? 0 : static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    QEL_TRACE_ERROR(logger(), "qel_swrite() - ERROR: send failure", VLG_PARM_END);
    return QEL_STREAM_FAILURE;
  }
  return static_cast<int>(n);
}

int qel_sclose(void *handle) {
  auto *h = static_cast<SocketStream *>(handle);
  if (h->descriptor >= 0) close(h->descriptor);
  // With -1 stored, a second close does nothing and cannot hit a descriptor number that has since
  // been reused.
  h->descriptor = -1;
  return 0;
}
