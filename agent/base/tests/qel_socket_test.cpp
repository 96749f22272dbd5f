// Client socket stream against a python3 server on 127.0.0.1 and ::1: round trips, a peer that
// closes, refused and next addresses, read time-outs, and the stop pipe ending a blocked connect
// and a blocked read at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel_socket.h"
#include "qel_socket_internal.h"
#include "qel_stoppipe.h"
#include "zel_loopback_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
// The steady clock is not moved by changes of the system time. Taking two points lets a test
// measure an end that another thread recorded.
double msBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double msSince(Clock::time_point t) { return msBetween(t, Clock::now()); }

// Serves connections one after another in the given mode: echo (until the peer closes), silent
// (holds them open) or close (closes them at once). Ends when its standard input closes.
const char kServer[] = R"(
import socket, sys, threading, os
host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fam = socket.AF_INET6 if ':' in host else socket.AF_INET
s = socket.socket(fam, socket.SOCK_STREAM)
s.bind((host, port)); s.listen(4)
held = []
def serve():
    while True:
        c, _ = s.accept()
        if mode == 'close': c.close(); continue
        held.append(c)
        if mode == 'echo':
            while True:
                d = c.recv(4096)
                if not d: break
                c.sendall(d)
threading.Thread(target=serve, daemon=True).start()
sys.stdin.read()
os._exit(0)
)";

// The server above as a loopback peer; port 0 when it could not be started.
struct PyServer {
  zeltest::LoopbackPeer peer;
  // Stays 0 unless the peer starts, so tests can assert a port above 0 before they connect.
  int port = 0;
  PyServer(const char *host, const char *mode) {
    zeltest::PeerOptions options;
    // A colon in the host means IPv6. The script applies the same test to its first argument, so
    // both sides agree on the family.
    options.family = std::strchr(host, ':') != nullptr ? AF_INET6 : AF_INET;
    if (peer.start({"python3", "-c", kServer, "{host}", "{port}", mode}, options)) port = peer.port();
  }
};

// Finds out whether ::1 can be used by binding to it. The port is left at 0, so the system picks a
// free one and a busy port cannot make the probe fail.
bool ipv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Only builds the stream; connecting happens in its open call. The timeout is in seconds, and the
// caller ends the stream with closeSocketStream.
Stream *streamTo(const std::string &host, int port, uint32_t timeout) {
  return newSocketStream(host.c_str(), static_cast<int>(host.size()), static_cast<uint16_t>(port), timeout);
}

TEST(SocketLiterals, FamiliesOfAddressTexts) {
  struct Case { const char *text; int v4, v6; };
  // Only bare addresses count. A name, a cut IPv4 address and an IPv6 address in brackets belong
  // to neither family.
  const Case kCases[] = {{"127.0.0.1", 1, 0}, {"::1", 0, 1}, {"fe80::1:2", 0, 1}, {"localhost", 0, 0},
                         {"1.2.3", 0, 0},     {"[::1]", 0, 0}, {"", 0, 0}};
  for (const auto &c : kCases) {
    EXPECT_EQ(isIpv4Literal(c.text), c.v4) << c.text;
    EXPECT_EQ(isIpv6Literal(c.text), c.v6) << c.text;
  }
}

TEST(SocketStreamTest, RoundTripAndPeerCloseOverBothFamilies) {
  std::vector<std::string> hosts = {"127.0.0.1"};
  if (ipv6Loopback()) hosts.push_back("::1");
  for (const auto &host : hosts) {
    PyServer echo(host.c_str(), "echo");
    ASSERT_GT(echo.port, 0) << host;
    Stream *s = streamTo(host, echo.port, 5);
    // The first half goes through the function pointers of the stream, the second calls qel_sopen
    // and qel_sread directly; both work on the same kind of handle.
    ASSERT_EQ(s->open(s->handle), 0) << host;
    int fd = static_cast<SocketStream *>(s->handle)->descriptor;
    // Close-on-exec keeps the connection from leaking into programs the process starts.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // back in blocking mode
    EXPECT_EQ(s->write(s->handle, "hello", 5, 0), 5);
    char buffer[16] = {};
    int got = 0;
    // TCP may deliver the five bytes in pieces, so reads are added up. The zeroed buffer leaves a
    // terminator behind "hello".
    while (got < 5) {
      int rc = s->read(s->handle, buffer + got, 16 - got, 0);
      ASSERT_GT(rc, 0);
      got += rc;
    }
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(s->close(s->handle), 0);
    // Closing resets the descriptor but keeps the handle, which stays readable until
    // closeSocketStream.
    EXPECT_EQ(static_cast<SocketStream *>(s->handle)->descriptor, -1);
    closeSocketStream(s);

    PyServer closer(host.c_str(), "close");
    s = streamTo(host, closer.port, 5);
    ASSERT_EQ(qel_sopen(s->handle), 0);
    // An orderly close by the peer has its own result, apart from QEL_STREAM_FAILURE, so a caller
    // can tell the end of data from an error.
    EXPECT_EQ(qel_sread(s->handle, buffer, sizeof buffer, 0), QEL_STREAM_END);
    qel_sclose(s->handle);
    closeSocketStream(s);
  }
}

TEST(SocketStreamTest, RefusedAddressesAndBadHosts) {
  // Nothing is expected to listen on a port reported as free, so the connect is refused. The name
  // tried below ends in .invalid, a domain reserved so that it never resolves.
  Stream *s = streamTo("127.0.0.1", zeltest::freeLoopbackPort(AF_INET), 2);
  EXPECT_EQ(qel_sopen(s->handle), QEL_STREAM_FAILURE);
  EXPECT_EQ(static_cast<SocketStream *>(s->handle)->descriptor, -1);
  closeSocketStream(s);
  s = streamTo("no.such.host.invalid", 80, 2);
  EXPECT_EQ(qel_sopen(s->handle), QEL_STREAM_FAILURE);
  closeSocketStream(s);
  // The host is the given length only.
  s = newSocketStream("127.0.0.1garbage", 9, 1, 1);
  EXPECT_STREQ(static_cast<SocketStream *>(s->handle)->host, "127.0.0.1");
  closeSocketStream(s);
}

// The address list is built by hand, so its order is fixed and no resolver takes part. The second
// entry is declared first because the first one links to it.
TEST(SocketStreamTest, ARefusingAddressIsClosedAndTheNextOneTried) {
  PyServer server("127.0.0.1", "echo");
  ASSERT_GT(server.port, 0);
  sockaddr_in refusing{}, serving{};
  refusing.sin_family = serving.sin_family = AF_INET;
  refusing.sin_addr.s_addr = serving.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  refusing.sin_port = htons(static_cast<uint16_t>(zeltest::freeLoopbackPort(AF_INET)));
  serving.sin_port = htons(static_cast<uint16_t>(server.port));
  addrinfo second{0, AF_INET, SOCK_STREAM, IPPROTO_TCP, sizeof serving, reinterpret_cast<sockaddr *>(&serving),
                  nullptr, nullptr};
  addrinfo first{0, AF_INET, SOCK_STREAM, IPPROTO_TCP, sizeof refusing, reinterpret_cast<sockaddr *>(&refusing),
                 nullptr, &second};
  // dup returns the lowest free number, and closing it frees that number for the next socket. If
  // the refused socket stayed open, the one that connects would get a higher number.
  int before = dup(0);
  close(before);  // the lowest free descriptor before the attempt
  SocketStream handle{nullptr, 0, 2, -1};
  ASSERT_EQ(connectFirstAddress(&handle, &first), 0);
  EXPECT_EQ(handle.descriptor, before);  // the refused socket was closed and its number reused
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // The port of the peer proves that the connection went to the second address.
  getpeername(handle.descriptor, reinterpret_cast<sockaddr *>(&peer), &length);
  EXPECT_EQ(ntohs(peer.sin_port), server.port);
  close(handle.descriptor);
  first.ai_next = nullptr;  // the refusing address alone
  // The handle still carries the number closed above, so finding -1 shows that a failed attempt
  // resets it.
  EXPECT_EQ(connectFirstAddress(&handle, &first), QEL_STREAM_FAILURE);
  EXPECT_EQ(handle.descriptor, -1);
}

TEST(SocketStreamTest, ReadTimeOuts) {
  PyServer silent("127.0.0.1", "silent");
  Stream *s = streamTo("127.0.0.1", silent.port, 1);
  ASSERT_EQ(qel_sopen(s->handle), 0);
  char buffer[8];
  auto start = Clock::now();
  EXPECT_EQ(qel_sread(s->handle, buffer, sizeof buffer, 0), QEL_STREAM_FAILURE);
  // The limit is one second. The lower bound allows for timer tolerance, the upper one for a busy
  // machine.
  EXPECT_GE(msSince(start), 900);
  EXPECT_LT(msSince(start), 3000);
  // For a read, 0 means do not wait, whereas for the connect in the stop pipe test 0 means no
  // limit.
  static_cast<SocketStream *>(s->handle)->timeout = 0;  // no waiting at all
  start = Clock::now();
  EXPECT_EQ(qel_sread(s->handle, buffer, sizeof buffer, 0), QEL_STREAM_FAILURE);
  EXPECT_LT(msSince(start), 100);
  qel_sclose(s->handle);
  closeSocketStream(s);
}

// A listener that never accepts, with a queue of one that is already taken, so that the next
// connect hangs in its handshake.
struct FullListener {
  int fd = -1, port = 0;
  std::vector<int> queued;
  // Binds to port 0 and asks getsockname for the number chosen. It then connects, one second at
  // most each, until an attempt fails; usually few of the eight tries are needed.
  FullListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), length);
    listen(fd, 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 8; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      a.sin_port = htons(static_cast<uint16_t>(port));
      int rc = connect_non_blocking(c, reinterpret_cast<sockaddr *>(&a), sizeof a, 1);
      // Sockets that connected are kept open too, since they are what fills the queue.
      queued.push_back(c);
      if (rc != 0) break;  // this one timed out: the queue is full
    }
  }
  ~FullListener() {
    for (int c : queued) close(c);
    close(fd);
  }
};

// Both calls must end because of stopSocketIF alone: the read has a limit of 30 seconds, the
// connect none, and neither peer answers.
TEST(SocketStopPipe, EndsABlockedConnectAndABlockedReadAtOnce) {
  ASSERT_EQ(initSocketIF(), 0);
  FullListener full;
  PyServer silent("127.0.0.1", "silent");
  Stream *reader = streamTo("127.0.0.1", silent.port, 30);
  ASSERT_EQ(qel_sopen(reader->handle), 0);
  Stream *connector = streamTo("127.0.0.1", full.port, 0);  // no time limit

  // Each variable is written by one thread and read only after that thread is joined, so no lock
  // or atomic is needed.
  int readResult = 0, openResult = 0;
  Clock::time_point readEnd, openEnd;
  std::thread readThread([&] {
    char buffer[8];
    readResult = qel_sread(reader->handle, buffer, sizeof buffer, 0);
    readEnd = Clock::now();
  });
  std::thread openThread([&] {
    openResult = qel_sopen(connector->handle);
    openEnd = Clock::now();
  });
  // Gives both threads time to enter their waits, so that the stop meets blocked calls and not
  // calls yet to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stopAt = Clock::now();
  EXPECT_EQ(stopSocketIF(), 0);
  readThread.join();
  openThread.join();
  EXPECT_EQ(readResult, QEL_STREAM_FAILURE);
  EXPECT_EQ(openResult, QEL_STREAM_FAILURE);
  // Each thread records its own end, so the order of the joins does not add to the times measured.
  EXPECT_LT(msBetween(stopAt, readEnd), 100);
  EXPECT_LT(msBetween(stopAt, openEnd), 100);

  // Later waits do not wait at all.
  PyServer echo("127.0.0.1", "echo");
  // This server would accept and the limit is 30 seconds, so a quick failure can only come from
  // the stopped state.
  Stream *late = streamTo("127.0.0.1", echo.port, 30);
  auto start = Clock::now();
  EXPECT_EQ(qel_sopen(late->handle), QEL_STREAM_FAILURE);
  char buffer[8];
  EXPECT_EQ(qel_sread(reader->handle, buffer, sizeof buffer, 0), QEL_STREAM_FAILURE);
  EXPECT_LT(msSince(start), 100);
  EXPECT_EQ(stopSocketIF(), 0);  // already stopped: nothing to close

  qel_sclose(reader->handle);
  closeSocketStream(reader);
  closeSocketStream(connector);
  closeSocketStream(late);
  // The socket interface is closed last, after the streams that used it.
  EXPECT_EQ(closeSocketIF(), 0);
}

}  // namespace
