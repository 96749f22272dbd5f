// The secure socket stream against the recording fake toolkit: what the open hands the
// toolkit, how its codes become stream codes, the peer id cache across connections, reads and
// writes, and the I/O callbacks over a real socket pair.
#include "vallox_secure_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "qel_stoppipe.h"
#include "security_trace.h"
#include "vallox_fake_toolkit.h"
#include "vallox_loader.h"
#include "vallox_ssl_handles.h"

namespace {

using fakevlx::Call;

// Fixture that puts a secure stream over a client socket stream on fds[0] of a local socket pair,
// with the fake toolkit in place of real TLS. No peer has to answer a handshake: the fake supplies
// the result codes, and fds[1] only serves to show whether the plain socket still works.
class SecureStream : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevlx::bind();
    // The lock has to exist before any handle call, since setupSsl returns -1 without it.
    ASSERT_EQ(initSslHandlesLock(), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = newClientSocketStream(fds[0], 180);
    ASSERT_NE(socket, nullptr);
    secure = newSecureSocketStream(socket);
    ASSERT_NE(secure, nullptr);
    setSecureStreamNameCheck(1);
  }
  void TearDown() override {
    // The secure stream goes first because it was built over the socket stream. closeSsl must
    // likewise run before closeSslHandlesLock, as it refuses to work without the lock.
    closeSecureSocketStream(secure);
    closeSocketStream(socket);
    ::close(fds[0]);
    ::close(fds[1]);
    closeSsl();
    closeSslHandlesLock();
    fakevlx::unbind();
    // The name check is a process-wide setting that a test may switch off, so it is put back for
    // the tests that follow.
    setSecureStreamNameCheck(1);
  }
  SecureSocketStream *record() { return static_cast<SecureSocketStream *>(secure->handle); }
  // The connection's text attributes as the open set them.
  std::vector<Call> connectionSets() {
    std::vector<Call> out;
    for (const Call &c : fakevlx::calls()) {
      // The excluded numbers are the ones an environment handle is configured with (201, 203, 204
      // and 206 as buffers, 304 and 305 as numbers), so that only what the open sets on a
      // connection remains.
      if ((c.fn == "set_buffer" || c.fn == "set_number") && c.attribute >= 200 && c.attribute < 400 && c.attribute != 304 &&
          c.attribute != 305 && c.attribute != 201 && c.attribute != 203 && c.attribute != 204 && c.attribute != 206)
        out.push_back(c);
    }
    return out;
  }
  // gtest runs TearDown even after a failed assertion in SetUp, so the descriptors start at -1,
  // which close() rejects without touching another file.
  int fds[2] = {-1, -1};
  Stream *socket = nullptr;
  Stream *secure = nullptr;
};

// Without setupSsl the handle layer returns 0 with a null connection, so the stream has to test
// the handle as well as the code to arrive at -11.
TEST_F(SecureStream, OpenBeforeTheEnvironmentFails) {
  sectest::NetworkTrace trace;
  ASSERT_TRUE(trace.ok());
  EXPECT_EQ(secure->open(secure->handle), -11);
  EXPECT_TRUE(trace.has("The SSL environement is not initialized...")) << trace.text();
  EXPECT_EQ(record()->connection, nullptr);
  EXPECT_TRUE(fakevlx::callsOf("soc_open").empty());
}

TEST_F(SecureStream, OpenHandsTheTimeoutDescriptorHostAndCachedPeerId) {
  ASSERT_EQ(setupSsl("k", "s", 0, 0, "l"), 0);
  ASSERT_EQ(setSecureSocketStreamHost(secure, "[::1]"), 0);
  // Drops the calls made by setupSsl, so the counts below belong to this connection alone.
  fakevlx::state().calls.clear();
  ASSERT_EQ(secure->open(secure->handle), 0);
  std::vector<Call> sets = connectionSets();
  // The peer id cache is still empty, so the three sets are time-out, descriptor and host. The
  // host loses its square brackets on the way.
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].attribute, VLX_IOCALLBACK_USERDATA);
  EXPECT_EQ(sets[0].text, std::string("180", 4));  // handed with its zero byte
  EXPECT_EQ(sets[0].value, 4);
  EXPECT_EQ(sets[1].attribute, VLX_FD);
  EXPECT_EQ(sets[1].value, fds[0]);
  EXPECT_EQ(sets[2].attribute, VLX_SERVER_HOST);
  EXPECT_EQ(sets[2].text, "::1");
  // The handshake's peer id is cached, and offered by the next connection.
  ASSERT_NE(peerId, nullptr);
  EXPECT_STREQ(peerId, "PEER-ID-A");
  EXPECT_EQ(secure->close(secure->handle), 0);
  EXPECT_EQ(record()->connection, nullptr);
  EXPECT_EQ(fakevlx::callsOf("soc_close").size(), 1u);

  // With the name check off the host is not handed over, and the cached peer id takes third place.
  // The count therefore stays at three although the contents differ.
  setSecureStreamNameCheck(0);
  fakevlx::state().calls.clear();
  char *before = peerId;
  ASSERT_EQ(secure->open(secure->handle), 0);
  sets = connectionSets();
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[2].attribute, VLX_PEER_ID);
  EXPECT_EQ(sets[2].text, "PEER-ID-A");
  EXPECT_EQ(peerId, before);  // the same peer id again: the cache is left alone
  // The integer kept beside the cache has to match the fold of the cached bytes. For "PEER-ID-A"
  // the low seven bits of P, E and E give 0x454550.
  EXPECT_EQ(peerIdInt, getPeerIdInt("PEER-ID-A", 9));

  // A different peer id replaces the cache.
  secure->close(secure->handle);
  fakevlx::state().peerIdAfter = "OTHER-PEER";
  ASSERT_EQ(secure->open(secure->handle), 0);
  EXPECT_STREQ(peerId, "OTHER-PEER");
  // The length leaves out the terminating zero: "OTHER-PEER" is 10 characters.
  EXPECT_EQ(peerIdLen, 10);
}

TEST_F(SecureStream, RefusedHandshakesAndOtherFailuresCloseTheConnection) {
  ASSERT_EQ(setupSsl("k", "s", 0, 0, "l"), 0);
  struct Case {
    const char *fn;
    int attribute, code, want;
  };
  // Only handshake codes 413, 414 and 417 become -12; other handshake codes and failures of the
  // surrounding calls become -11. An attribute of -1 marks a call that takes none.
  const Case cases[] = {
      {"soc_init", -1, 413, -12}, {"soc_init", -1, 414, -12}, {"soc_init", -1, 417, -12}, {"soc_init", -1, 410, -11},
      {"soc_init", -1, 415, -11}, {"set_buffer", VLX_IOCALLBACK_USERDATA, 405, -11}, {"set_number", VLX_FD, 405, -11},
      {"get_buffer", VLX_PEER_ID, 404, -11}, {"get_buffer", VLX_SESSION_ID, 404, -11}, {"get_enum", VLX_HANDSHAKE_STATUS, 406, -11},
      {"soc_open", -1, 402, -11},
  };
  for (const Case &c : cases) {
    // Assigning the list replaces the previous round's failure, so each open meets exactly one.
    fakevlx::state().failures = {{c.fn, c.attribute, c.code}};
    EXPECT_EQ(secure->open(secure->handle), c.want) << c.fn << " " << c.code;
    EXPECT_EQ(record()->connection, nullptr) << c.fn << " " << c.code;
    EXPECT_TRUE(fakevlx::state().openConns.empty()) << c.fn << " " << c.code;
  }
  // The socket underneath is still connected.
  EXPECT_EQ(::send(fds[0], "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_EQ(::recv(fds[1], &byte, 1, 0), 1);
}

TEST_F(SecureStream, ReadAndWriteCodes) {
  ASSERT_EQ(setupSsl("k", "s", 0, 0, "l"), 0);
  ASSERT_EQ(secure->open(secure->handle), 0);
  struct Case {
    int rc, count, want;
  };
  // A count only matters when the code is 0: 5 bytes give 5, none give the end code -6, and a
  // negative count gives -10. With VLX_ERR_IO the 3 reported bytes are not passed on.
  const Case cases[] = {{0, 5, 5}, {0, 0, -6}, {VLX_ERR_CLOSED, 0, -6}, {0, -1, -10}, {VLX_ERR_PROTOCOL, 0, -10}, {VLX_ERR_IO, 3, -10}};
  char buffer[16];
  for (const Case &c : cases) {
    fakevlx::state().readRc = c.rc;
    fakevlx::state().readCount = c.count;
    EXPECT_EQ(secure->read(secure->handle, buffer, sizeof buffer, 0), c.want) << c.rc << " " << c.count;
  }
  EXPECT_EQ(secure->write(secure->handle, "hello", 5, 0), 5);
  fakevlx::state().failures = {{"soc_write", -1, VLX_ERR_IO}};
  EXPECT_EQ(secure->write(secure->handle, "hello", 5, 0), -10);
  EXPECT_NE(record()->connection, nullptr);  // the caller closes
}

TEST(PeerIdInt, FoldsAtMostThreeLowSevenBitBytes) {
  struct Case {
    const char *id;
    int length, want;
  };
  // The fold covers one byte fewer than the length, three at most, with the first byte lowest.
  // Length 4 gives 0x81 & 0x7f = 0x01, then 0x02 << 8 and 0x03 << 16, so 0x030201; length 3 uses
  // two bytes, and length 1 gives 0.
  const Case cases[] = {
      {"\x81\x02\x03\x04", 4, 0x030201}, {"\x81", 1, 0}, {"", 0, 0}, {"\xff\x7f", 2, 0x7f}, {"\x01\x02\x03", 3, 0x0201},
      {"\x81\x82\x83\x84\x85", 5, 0x030201},
  };
  for (const Case &c : cases) EXPECT_EQ(getPeerIdInt(c.id, c.length), c.want) << c.length;
}

TEST(IoCallbacks, ReceiveWaitsForDataPeerEndOrStop) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ASSERT_EQ(initSocketIF(), 0);
  char buffer[8];
  char timeout[] = "180";
  EXPECT_EQ(send_callback(fds[1], "abc", 3, nullptr), 3);
  // Returns with the 3 bytes that are there instead of waiting to fill the 8 byte buffer. The
  // time-out arrives as text in seconds, the same form the open hands to the toolkit.
  EXPECT_EQ(receive_callback(fds[0], buffer, sizeof buffer, timeout), 3);
  // A time-out of one second with nothing to read.
  char one[] = "1";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receive_callback(fds[0], buffer, sizeof buffer, one), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // The agent's stop ends a wait of 180 seconds at once.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopSocketIF();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(receive_callback(fds[0], buffer, sizeof buffer, timeout), -1);
  auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  // The stop comes after about 50 ms, which leaves the receive roughly 100 ms to notice it.
  EXPECT_LT(waited, std::chrono::milliseconds(150));
  // Ends the stop state before the next receive, which has to report the peer's end as 0 and not
  // the -1 of a stop.
  closeSocketIF();
  // The peer's end is 0; a send to a closed peer fails without a signal.
  ::close(fds[1]);
  EXPECT_EQ(receive_callback(fds[0], buffer, sizeof buffer, timeout), 0);
  EXPECT_EQ(send_callback(fds[0], "abc", 3, nullptr), -1);
  ::close(fds[0]);
}

}  // namespace
