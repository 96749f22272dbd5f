// Listening sockets: loopback listeners on both families accepting real connections until the
// stop pipe is closed, and the all-address listeners (with a port taken for one family) inside
// a private network namespace, so that nothing listens beyond the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "zel_namespaces.h"
#include "qel_listen.h"
#include "qel_socket.h"

namespace {

// A connected client socket to the address text and port, or -1.
int connectTo(const char *host, uint16_t port) {
  sockaddr_storage a{};
  socklen_t length;
  int family;
  if (std::string(host).find(':') != std::string::npos) {
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
    a6->sin6_family = family = AF_INET6;
    a6->sin6_port = htons(port);
    inet_pton(AF_INET6, host, &a6->sin6_addr);
    length = sizeof *a6;
  } else {
    auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
    a4->sin_family = family = AF_INET;
    a4->sin_port = htons(port);
    inet_pton(AF_INET, host, &a4->sin_addr);
    length = sizeof *a4;
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), length) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// A listener bound to the address text and port (IPv6 only for an IPv6 address), or -1.
int listenOn(const char *host, uint16_t port) {
  sockaddr_storage a{};
  socklen_t length;
  bool v6 = std::string(host).find(':') != std::string::npos;
  if (v6) {
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    inet_pton(AF_INET6, host, &a6->sin6_addr);
    length = sizeof *a6;
  } else {
    auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    inet_pton(AF_INET, host, &a4->sin_addr);
    length = sizeof *a4;
  }
  int fd = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // earlier connections may be in TIME_WAIT
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&a), length) != 0 || listen(fd, 4) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The numeric address a listener is bound to.
std::string boundAddress(int fd) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  char text[INET6_ADDRSTRLEN] = {};
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) return "?";
  if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&a)->sin6_addr, text, sizeof text);
  else
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&a)->sin_addr, text, sizeof text);
  return text;
}

// A port free on 127.0.0.1 and ::1 at the moment of asking, or 0.
uint16_t freeLoopbackPort() {
  for (int attempt = 0; attempt < 20; attempt++) {
    int fd4 = listenOn("127.0.0.1", 0);
    if (fd4 < 0) return 0;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd4, reinterpret_cast<sockaddr *>(&a), &length);
    uint16_t port = ntohs(a.sin_port);
    int fd6 = listenOn("::1", port);
    close(fd4);
    if (fd6 >= 0) {
      close(fd6);
      return port;
    }
  }
  return 0;
}

// Connects a client to host, accepts it and checks that bytes written through the accepted
// stream arrive at the client. Empty text when all went well.
std::string acceptOne(ServerSocketStream *record, const char *host) {
  int client = connectTo(host, record->port);
  if (client < 0) return std::string("connect to ") + host + " failed";
  Stream *stream = nullptr;
  int rc = server_socket_accept(record, &stream);
  std::string fault;
  if (rc != 2 || stream == nullptr) {
    fault = std::string("accept from ") + host + " gave " + std::to_string(rc);
  } else {
    auto *h = static_cast<SocketStream *>(stream->handle);
    if (h->timeout != record->clientTimeout) fault = "client time-out not passed on";
    if (stream->write(stream->handle, "hello", 5, 0) != 5) fault = "write through the accepted stream failed";
    char got[8] = {};
    if (fault.empty() && (recv(client, got, 5, MSG_WAITALL) != 5 || std::string(got) != "hello"))
      fault = "the client did not receive the bytes";
    stream->close(stream->handle);
    closeSocketStream(stream);
  }
  close(client);
  return fault;
}

class QelListen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initServerSocketIF(), 0); }
  void TearDown() override { closeServerSocketIF(); }
};

TEST_F(QelListen, LoopbackListenersAcceptUntilStopped) {
  uint16_t port = freeLoopbackPort();
  ASSERT_NE(port, 0);
  ServerSocketStream *record = newServerSocketStream(port, 17, 8, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->count, 0);
  EXPECT_EQ(record->highest, -1);
  ASSERT_EQ(server_socket_open(record), 0);
  ASSERT_EQ(record->count, 2);
  std::string bound[2] = {boundAddress(record->sockets[0]), boundAddress(record->sockets[1])};
  EXPECT_TRUE((bound[0] == "127.0.0.1" && bound[1] == "::1") || (bound[0] == "::1" && bound[1] == "127.0.0.1"))
      << bound[0] << " " << bound[1];
  EXPECT_EQ(record->highest, std::max(record->sockets[0], record->sockets[1]));
  EXPECT_EQ(record->sockets[2], -1);

  EXPECT_EQ(acceptOne(record, "127.0.0.1"), "");
  EXPECT_EQ(acceptOne(record, "::1"), "");

  // A waiting accept ends as soon as the stop pipe is closed, and later ones return at once.
  auto waiting = std::async(std::launch::async, [record] {
    Stream *s = nullptr;
    return server_socket_accept(record, &s);
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_EQ(stopServerSocketIF(), 0);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 1);
  Stream *s = nullptr;
  EXPECT_EQ(server_socket_accept(record, &s), 1);
  EXPECT_EQ(s, nullptr);

  EXPECT_EQ(server_socket_close(record), 0);
  EXPECT_EQ(record->count, 0);
  EXPECT_EQ(record->sockets[0], -1);
  EXPECT_EQ(record->sockets[1], -1);
  EXPECT_EQ(connectTo("127.0.0.1", port), -1);
  // The closed record can listen again.
  EXPECT_EQ(server_socket_open(record), 0);
  EXPECT_EQ(record->count, 2);
  server_socket_close(record);
  closeServerSocketStream(record);
}

TEST_F(QelListen, AllAddressListenersInPrivateNetwork) {
  RUN_IN_NAMESPACES(CLONE_NEWNET, [](NsReport &r) {
    const uint16_t port = 4711;
    ServerSocketStream *record = newServerSocketStream(port, 5, 8, 0);
    NS_EQ(r, server_socket_open(record), 0);
    NS_EQ(r, record->count, 2);
    if (record->count == 2) {
      std::string a = boundAddress(record->sockets[0]), b = boundAddress(record->sockets[1]);
      NS_EXPECT(r, (a == "0.0.0.0" && b == "::") || (a == "::" && b == "0.0.0.0"));
    }
    NS_EQ(r, acceptOne(record, "127.0.0.1"), std::string());
    NS_EQ(r, acceptOne(record, "::1"), std::string());
    server_socket_close(record);

    // The port taken for IPv4 only: the IPv6 listener still opens.
    int taken4 = listenOn("0.0.0.0", port);
    NS_EXPECT(r, taken4 >= 0);
    NS_EQ(r, server_socket_open(record), 0);
    NS_EQ(r, record->count, 1);
    if (record->count == 1) NS_EQ(r, boundAddress(record->sockets[0]), std::string("::"));
    NS_EQ(r, acceptOne(record, "::1"), std::string());
    server_socket_close(record);

    // Taken for both families: nothing listens.
    int taken6 = listenOn("::", port);
    NS_EXPECT(r, taken6 >= 0);
    NS_EQ(r, server_socket_open(record), -1);
    NS_EQ(r, record->count, 0);
    NS_EQ(r, record->sockets[0], -1);
    close(taken4);
    close(taken6);
    closeServerSocketStream(record);
  });
}

TEST_F(QelListen, AcceptWithoutListenersOrArgumentsFails) {
  EXPECT_EQ(server_socket_open(nullptr), -1);
  Stream *s = nullptr;
  EXPECT_EQ(server_socket_accept(nullptr, &s), -1);
  ServerSocketStream *record = newServerSocketStream(1, 5, 8, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(server_socket_accept(record, nullptr), -1);
  stopServerSocketIF();
  EXPECT_EQ(server_socket_accept(record, &s), 1);
  closeServerSocketStream(record);
}

}  // namespace
