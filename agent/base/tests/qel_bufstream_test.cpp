// Buffered stream: reads that meet the end or a failure of the stream below, growing and
// flushing writes (short writes included), the tokenizer's delimiter rules, and a round trip
// over a real socketpair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_bufstream.h"
#include "zel_scripted_stream.h"

namespace {

// Puts a buffered stream on top of a scripted one, whose pieces are handed out by successive reads
// and whose counters record the opens, closes, reads and writes that reach it. Tests set the
// script first, then open the buffer, and check both the returned values and what arrived below.
// The last test replaces the script with a real socketpair.
struct BufFixture : ::testing::Test {
  zeltest::ScriptedStream below;
  Stream &stream = below.stream;
  BufferedStream *open(int blockSize, int blocks = 1) { return initBufferStream(blockSize, blocks, &stream); }
};

TEST_F(BufFixture, InitOpensAndCloseClosesTheStreamBelow) {
  BufferedStream *b = open(16, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 32);
  EXPECT_EQ(below.opens, 1);
  closeBufferedStream(b);
  EXPECT_EQ(below.closes, 1);
  closeBufferedStream(nullptr);

  below.openResult = QEL_STREAM_FAILURE;
  EXPECT_EQ(open(16), nullptr);
  EXPECT_EQ(initBufferStream(0, 1, &stream), nullptr);
  // 2^20 times 2^20 is 2^40, far beyond an int, so the product must be refused rather than
  // wrapped.
  EXPECT_EQ(initBufferStream(1 << 20, 1 << 20, &stream), nullptr);  // size overflows
}

TEST_F(BufFixture, ReadPastTheEndGivesTheBytesThenTheEndWithoutAnotherRead) {
  below.pieces = {"abcd", "efg"};
  BufferedStream *b = open(4);
  char out[16] = {};
  // A read of length zero succeeds without taking a byte from the script.
  ASSERT_EQ(readBufferStr(b, out, 0, 0), 0);
  // Four bytes held after this refill, then 3 more and the end.
  ASSERT_EQ(refillBufferedStream(b, QEL_REFILL_WHOLE), 4);
  // The end met on the way does not hide the bytes already copied: the 4 held and the 3 from the
  // refill are returned first, and the next call reports the end.
  EXPECT_EQ(readBufferStr(b, out, 10, 0), 7);
  EXPECT_STREQ(out, "abcdefg");
  // An unchanged count shows that the end is remembered and the stream below is not asked again.
  int readsSoFar = below.reads;
  EXPECT_EQ(readBufferStr(b, out, 10, 0), QEL_STREAM_END);
  EXPECT_EQ(below.reads, readsSoFar);
  EXPECT_EQ(getStreamStatus(b), QEL_STREAM_END);
  closeBufferedStream(b);
}

TEST_F(BufFixture, AFailingReadBecomesTheStatus) {
  below.pieces = {zeltest::ScriptedStream::failure(-3)};
  BufferedStream *b = open(8);
  char out[8];
  EXPECT_EQ(readBufferStr(b, out, 5, 0), QEL_STREAM_FAILURE);
  EXPECT_EQ(getStreamStatus(b), QEL_STREAM_FAILURE);
  closeBufferedStream(b);
}

TEST_F(BufFixture, GrowingWriteNeverWritesAndDoublesTheCapacity) {
  BufferedStream *b = open(4096);
  std::string data(4097, 'x');
  EXPECT_EQ(writeBufferStr(b, data.data(), 4097, QEL_WRITE_GROW), 4097);
  // One byte more than 4096 is enough to double the buffer.
  EXPECT_EQ(b->capacity, 8192);
  EXPECT_EQ(getStoredBytes(b), 4097);
  // The buffer has one byte beyond its capacity, which holds the terminator.
  EXPECT_EQ(b->buffer[8192], '\0');
  EXPECT_EQ(below.writes, 0);
  closeBufferedStream(b);
}

TEST_F(BufFixture, FlushingWriteSendsFullBuffersAndShortWritesLoseNothing) {
  below.maxWrite = 3;  // every underlying write is short
  BufferedStream *b = open(8);
  const std::string data = "0123456789abcdefghij";
  EXPECT_EQ(writeBufferStr(b, data.data(), static_cast<int>(data.size()), QEL_WRITE_FLUSH), 20);
  // A buffer of 8 is sent when it is full and more bytes are waiting, so 20 bytes make two flushes
  // and leave 4. Each flush takes three writes, of 3, 3 and 2 bytes.
  EXPECT_EQ(below.written, "0123456789abcdef");  // two full buffers left
  EXPECT_EQ(getStoredBytes(b), 4);
  EXPECT_EQ(flushBufferedStream(b), 4);
  EXPECT_EQ(below.written, data);
  EXPECT_EQ(getStoredBytes(b), 0);
  EXPECT_EQ(flushBufferedStream(b), 0);
  closeBufferedStream(b);
}

TEST_F(BufFixture, AFailedFlushBeforeAnyCopyIsTheWriteResult) {
  BufferedStream *b = open(4);
  // Exactly filling the buffer does not flush it; the next byte does, and that is where the
  // failure shows.
  ASSERT_EQ(writeBufferStr(b, "abcd", 4, QEL_WRITE_FLUSH), 4);
  below.failWrites = true;
  EXPECT_EQ(writeBufferStr(b, "e", 1, QEL_WRITE_FLUSH), QEL_STREAM_FAILURE);
  EXPECT_EQ(getStoredBytes(b), 4);  // kept for another flush
  EXPECT_EQ(writeBufferStr(b, "abcdefgh", 6, QEL_WRITE_FLUSH), QEL_STREAM_FAILURE);
  closeBufferedStream(b);
}

TEST_F(BufFixture, TokenizerDelimiterRules) {
  const StreamDelimiter crlf{"\r\n", 2}, lf{"\n", 1}, ab{"ab", 2}, xab{"xab", 3};
  struct Case {
    const char *data;
    const StreamDelimiter *first, *second;
    // The result tells which delimiter ended the token: 2 for the first argument, 1 for the
    // second. The one that begins earlier wins.
    int mode, want;
    const char *token;
    // Just past the delimiter, so "a\r\nrest" gives 1 + 2 = 3; peeking leaves it at 0.
    int cursorAfter;
  };
  const Case kCases[] = {
      {"a\nrest", &crlf, &lf, 0, 1, "a", 2},
      {"a\r\nrest", &crlf, &lf, 0, 2, "a", 3},  // CR LF begins earlier than its LF
      {"a\nrest", &crlf, &lf, QEL_TOKENIZE_PEEK, 1, "a", 0},
      {"kabz", &ab, &ab, 0, 1, "k", 3},    // same position, same length: the second
      {"kxabz", &xab, &ab, 0, 2, "k", 4},  // the first begins earlier
      {"\nz", &crlf, &lf, 0, 1, "", 1},
  };
  for (const auto &c : kCases) {
    below.pieces = {c.data};
    BufferedStream *b = open(32);
    char bytes[8];
    // The -1 is no valid length, so the tokenizer must set it, also for an empty token.
    StreamToken token{bytes, -1, sizeof bytes};
    ASSERT_EQ(refillBufferedStream(b, QEL_REFILL_WHOLE), static_cast<int>(std::strlen(c.data)));
    EXPECT_EQ(tokenizeStream(b, c.first, c.second, &token, c.mode), c.want) << c.data;
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(token.filled)), c.token) << c.data;
    EXPECT_EQ(b->cursor, c.cursorAfter) << c.data;
    if (c.mode == QEL_TOKENIZE_PEEK) {
      // Peeking consumed nothing, so a second call finds the same token.
      EXPECT_EQ(tokenizeStream(b, c.first, c.second, &token, c.mode), c.want);
    }
    closeBufferedStream(b);
  }
}

TEST_F(BufFixture, TokenizerRefillsOnceAndReportsEndsAndOversizeTokens) {
  const StreamDelimiter crlf{"\r\n", 2}, lf{"\n", 1};
  char bytes[4];
  StreamToken token{bytes, 0, sizeof bytes};

  // The first call reads "ab" and finds no delimiter. The second keeps those bytes, adds "c\nx"
  // and can return "abc", a token that spans two reads.
  below.pieces = {"ab", "c\nx"};  // the delimiter arrives with the refill
  BufferedStream *b = open(16);
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), -2);  // nothing held: refill, still none
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), 1);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), 0);  // "x" then the end
  EXPECT_EQ(getStreamStatus(b), QEL_STREAM_END);
  // Once the end has been reported with 0, a further call gives -2, the same as for a delimiter
  // not found yet.
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), -2);
  closeBufferedStream(b);

  // Seven bytes before the delimiter do not fit the token's four, which gives -1 although the
  // delimiter is in the buffer.
  below.pieces = {"toolong\n"};
  b = open(16);
  refillBufferedStream(b, QEL_REFILL_WHOLE);
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), -1);
  closeBufferedStream(b);

  below.pieces = {zeltest::ScriptedStream::failure(-3)};
  b = open(16);
  EXPECT_EQ(tokenizeStream(b, &crlf, &lf, &token, 0), QEL_STREAM_FAILURE);
  EXPECT_EQ(getStreamStatus(b), QEL_STREAM_FAILURE);
  closeBufferedStream(b);
}

TEST_F(BufFixture, KeepUnreadRefillRefusesOnlyAFullBuffer) {
  below.pieces = {"abcd", "efgh", "ij"};
  BufferedStream *b = open(4);
  ASSERT_EQ(refillBufferedStream(b, QEL_REFILL_WHOLE), 4);
  // All four bytes are unread, so nothing can be moved out to make room.
  EXPECT_EQ(refillBufferedStream(b, QEL_REFILL_KEEP_UNREAD), -1);
  char out[2];
  ASSERT_EQ(readBufferStr(b, out, 2, 0), 2);
  // The unread "cd" moves to the front and the two freed places take "ef", the start of the next
  // piece.
  EXPECT_EQ(refillBufferedStream(b, QEL_REFILL_KEEP_UNREAD), 2);
  EXPECT_EQ(std::string(b->buffer, 4), "cdef");
  // A mode that is neither of the two refill modes does nothing and returns 0.
  EXPECT_EQ(refillBufferedStream(b, 7), 0);
  closeBufferedStream(b);

  below.pieces = {"ab", "cd"};
  b = open(4);
  ASSERT_EQ(refillBufferedStream(b, QEL_REFILL_WHOLE), 2);
  EXPECT_EQ(refillBufferedStream(b, QEL_REFILL_KEEP_UNREAD), 2);  // room left after the cursor
  EXPECT_EQ(getStoredBytes(b), 4);
  closeBufferedStream(b);
}

// A Stream over one end of a socketpair.
int fdRead(void *h, void *buffer, int length, int) {
  ssize_t n = ::read(*static_cast<int *>(h), buffer, static_cast<size_t>(length));
  // read() returns 0 when the other end has finished sending, which must stay distinct from an
  // error.
  return n > 0 ? static_cast<int>(n) : n == 0 ? QEL_STREAM_END : QEL_STREAM_FAILURE;
}
int fdWrite(void *h, const void *buffer, int length, int) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would end
  // the test process.
  ssize_t n = ::send(*static_cast<int *>(h), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  return n > 0 ? static_cast<int>(n) : QEL_STREAM_FAILURE;
}

TEST(BufferedStreamSocket, RequestAndLinesOverASocketpair) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // Only the read and write functions are supplied, so closing the buffered streams leaves the
  // descriptors open and the test closes them itself.
  Stream a{&fds[0], nullptr, fdRead, fdWrite, nullptr, nullptr};
  Stream z{&fds[1], nullptr, fdRead, fdWrite, nullptr, nullptr};
  BufferedStream *out = initBufferStream(8, 1, &a);
  BufferedStream *in = initBufferStream(20, 1, &z);  // holds the longest line with its CR LF
  const std::string text = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody";
  ASSERT_EQ(writeBufferStr(out, text.data(), static_cast<int>(text.size()), QEL_WRITE_FLUSH), 29);
  // Of the 29 bytes, 24 went out as three full buffers; the remaining 5 need this flush.
  ASSERT_GT(flushBufferedStream(out), 0);
  // Gives the reader an end of stream after the last byte, without which its reads would block. It
  // has to follow the flush, since nothing can be sent afterwards.
  shutdown(fds[0], SHUT_WR);

  const StreamDelimiter crlf{"\r\n", 2}, lf{"\n", 1};
  char bytes[32];
  StreamToken token{bytes, 0, sizeof bytes};
  std::string lines;
  int rc;
  while ((rc = tokenizeStream(in, &crlf, &lf, &token, 0)) > 0) lines += std::string(bytes, token.filled) + "|";
  EXPECT_EQ(lines, "HTTP/1.1 200 OK|A: b||");
  char body[16] = {};
  // The loop stopped because "body" has no line end; those bytes were left unread and are still
  // there for a plain read.
  EXPECT_EQ(readBufferStr(in, body, sizeof body, 0), 4);
  EXPECT_STREQ(body, "body");
  EXPECT_EQ(readBufferStr(in, body, sizeof body, 0), QEL_STREAM_END);
  closeBufferedStream(out);
  closeBufferedStream(in);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
