// A scripted Stream for tests of the layers above a stream (buffered streams, protocol clients):
// its reads hand out a reply held in memory, in the pieces the test chose, and can fail with a
// chosen code at a chosen read; its writes collect what was sent, at most maxWrite bytes a call,
// or fail. Header-only: usable by tests that link the agent runtime base (qel_stream.h).
//
//   zeltest::ScriptedStream below;
//   below.pieces = {"HTTP/1.0 200 OK\r\n", zeltest::ScriptedStream::failure(QEL_STREAM_FAILURE)};
//   Stream *s = &below.stream;   // handle and the four slots filled; destroy is null
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "qel_stream.h"

namespace zeltest {

class ScriptedStream {
 public:
  // One scripted read: bytes handed out (over several reads when the caller's buffer is
  // shorter), or, when code is not 0, that code returned by the read.
  struct Piece {
    Piece(const char *text) : bytes(text) {}
    Piece(std::string text) : bytes(std::move(text)) {}
    std::string bytes;
    int code = 0;
  };
  static Piece failure(int code) {
    Piece p("");
    p.code = code;
    return p;
  }

  // The reads to come; once they are used up every read gives 0 (the peer closed).
  std::deque<Piece> pieces;
  std::string written;                  // every byte the writes took
  int reads = 0, writes = 0, opens = 0, closes = 0;  // calls of each slot
  int maxWrite = 1 << 30;               // the most one write takes (short writes)
  bool failWrites = false;              // writes fail with QEL_STREAM_FAILURE
  int openResult = 0;                   // what the open slot returns
  Stream stream{this, &ScriptedStream::openSlot, &ScriptedStream::readSlot, &ScriptedStream::writeSlot,
                &ScriptedStream::closeSlot, nullptr};

  ScriptedStream() = default;
  ScriptedStream(const ScriptedStream &) = delete;  // stream.handle points at this object
  ScriptedStream &operator=(const ScriptedStream &) = delete;

  // Queues text as reads of at most pieceSize bytes each.
  void reply(const std::string &text, size_t pieceSize) {
    for (size_t at = 0; at < text.size(); at += pieceSize) pieces.emplace_back(text.substr(at, pieceSize));
  }

 private:
  static ScriptedStream *self(void *h) { return static_cast<ScriptedStream *>(h); }
  static int openSlot(void *h) {
    ++self(h)->opens;
    return self(h)->openResult;
  }
  static int readSlot(void *h, void *buffer, int length, int) {
    ScriptedStream *s = self(h);
    ++s->reads;
    if (s->pieces.empty()) return 0;
    Piece &front = s->pieces.front();
    if (front.code != 0) {
      const int code = front.code;
      s->pieces.pop_front();
      return code;
    }
    const size_t n = std::min(static_cast<size_t>(length > 0 ? length : 0), front.bytes.size());
    std::memcpy(buffer, front.bytes.data(), n);
    if (n < front.bytes.size())
      front.bytes.erase(0, n);
    else
      s->pieces.pop_front();
    return static_cast<int>(n);
  }
  static int writeSlot(void *h, const void *buffer, int length, int) {
    ScriptedStream *s = self(h);
    ++s->writes;
    if (s->failWrites) return QEL_STREAM_FAILURE;
    const int n = std::min(length, s->maxWrite);
    s->written.append(static_cast<const char *>(buffer), static_cast<size_t>(n));
    return n;
  }
  static int closeSlot(void *h) {
    ++self(h)->closes;
    return 0;
  }
};

}  // namespace zeltest
