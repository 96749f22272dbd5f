// Buffered stream: a read/write buffer over a Stream with refills, flushes and a tokenizer.
#include "qel_bufstream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qel_trace.h"

namespace {

// Puts one buffer between callers and the callbacks of a Stream. Bytes 0 to held - 1 are valid and
// those from cursor on are unread; reading moves cursor, while writing appends at held and moves
// cursor along. Reads and the tokenizer refill the buffer, and a full buffer is flushed or doubled
// during a write. Both directions share the buffer, so held output must be flushed before a read
// refills it and before closing, which does not flush. An end or failure met while reading stays
// in status until a reset.
auto logger() { return traceLoggers[TRACE_3RDPARTY]; }

// The earliest position from the cursor at which a delimiter lies wholly within the held bytes;
// 1 for the second, 2 for the first, 0 when none. At one position the shorter one (the one
// completed first) wins, and at equal length the second.
int findDelimiter(const BufferedStream *s, const StreamDelimiter *first, const StreamDelimiter *second, int *at,
                  int *matchedLength) {
  // The second delimiter comes first because an equal length does not replace the match already
  // found.
  const StreamDelimiter *delimiters[2] = {second, first};
  for (int pos = s->cursor; pos < s->held; ++pos) {
    int best = 0, bestLength = INT_MAX;
    for (int i = 0; i < 2; ++i) {
      const StreamDelimiter *d = delimiters[i];
      if (d == nullptr || d->bytes == nullptr || d->length <= 0) continue;
      // A delimiter cut off by the end of the held bytes is no match yet. With "\r\n" as first and
      // "\r" as second, "\r" wins where both match, and the result is 1.
      if (d->length > s->held - pos || d->length >= bestLength) continue;
      if (std::memcmp(s->buffer + pos, d->bytes, static_cast<size_t>(d->length)) != 0) continue;
      best = i + 1;
      bestLength = d->length;
    }
    if (best != 0) {
      *at = pos;
      *matchedLength = bestLength;
      return best;
    }
  }
  return 0;
}

// Doubles the capacity keeping the bytes and zeroing the new half; false when it cannot.
bool grow(BufferedStream *s) {
  if (s->capacity > (INT_MAX - 1) / 2) return false;
  int capacity = s->capacity * 2;
  // If realloc fails the old buffer remains valid and the stream is unchanged. The extra byte
  // holds a zero after a full buffer.
  char *buffer = static_cast<char *>(std::realloc(s->buffer, static_cast<size_t>(capacity) + 1));
  if (buffer == nullptr) return false;
  // Going from 8 to 16 clears bytes 8 to 16: the new half and the spare byte.
  std::memset(buffer + s->capacity, 0, static_cast<size_t>(capacity - s->capacity) + 1);
  s->buffer = buffer;
  s->capacity = capacity;
  return true;
}

}  // namespace

BufferedStream *initBufferStream(int blockSize, int blockCount, Stream *underlying) {
  QEL_TRACE_MID(logger(), "initBufferStream()", VLG_PARM_END);
  // The division tests the product without overflow and leaves room for the spare byte; the test
  // of blockCount must come before it.
  if (blockSize <= 0 || blockCount <= 0 || blockSize > (INT_MAX - 1) / blockCount || underlying == nullptr)
    return nullptr;
  auto *s = static_cast<BufferedStream *>(std::calloc(1, sizeof(BufferedStream)));
  if (s == nullptr) return nullptr;
  s->capacity = blockSize * blockCount;
  s->blockCount = blockCount;
  s->underlying = underlying;
  s->buffer = static_cast<char *>(std::malloc(static_cast<size_t>(s->capacity) + 1));
  if (s->buffer == nullptr) {
    std::free(s);
    return nullptr;
  }
  resetBufferedStream(s);
  // A missing open callback counts as success. When open fails, the close callback is not called.
  if (underlying->open != nullptr && underlying->open(underlying->handle) != 0) {
    QEL_TRACE_MIN(logger(), "ERROR - Init stream", VLG_PARM_END);
    std::free(s->buffer);
    std::free(s);
    return nullptr;
  }
  return s;
}

// Frees the buffer and its record, but leaves the Stream structure itself to its owner.
void closeBufferedStream(BufferedStream *stream) {
  QEL_TRACE_MID(logger(), "closeBufferedStream()", VLG_PARM_END);
  if (stream == nullptr) return;
  std::free(stream->buffer);
  if (stream->underlying != nullptr && stream->underlying->close != nullptr)
    stream->underlying->close(stream->underlying->handle);
  std::free(stream);
}

int resetBufferedStream(BufferedStream *stream) {
  std::memset(stream->buffer, 0, static_cast<size_t>(stream->capacity) + 1);
  stream->held = 0;
  stream->cursor = 0;
  stream->status = 0;
  return 0;
}

int getStoredBytes(BufferedStream *stream) { return stream->held; }

int getStreamStatus(BufferedStream *stream) { return stream->status; }

// Passes on the result of the read callback and does not store it in status; that is left to the
// callers. An unknown mode does nothing and returns 0.
int refillBufferedStream(BufferedStream *stream, int mode) {
  Stream *u = stream->underlying;
  if (mode == QEL_REFILL_WHOLE) {
    resetBufferedStream(stream);
    if (u->read == nullptr) return QEL_STREAM_FAILURE;
    int rc = u->read(u->handle, stream->buffer, stream->capacity, 0);
    // The limit keeps held within the buffer even if the callback reports more than it was asked
    // for.
    if (rc > 0) stream->held = std::min(rc, stream->capacity);
    return rc;
  }
  if (mode == QEL_REFILL_KEEP_UNREAD) {
    // Only a buffer full of unread bytes has no room for more.
    if (stream->cursor == 0 && stream->held >= stream->capacity) return -1;
    // With capacity 8, held 8 and cursor 5, the 3 unread bytes move to the front and up to 5 new
    // ones are read behind them.
    int unread = stream->held - stream->cursor;
    std::memmove(stream->buffer, stream->buffer + stream->cursor, static_cast<size_t>(unread));
    std::memset(stream->buffer + unread, 0, static_cast<size_t>(stream->capacity - unread));
    stream->held = unread;
    stream->cursor = 0;
    if (u->read == nullptr) return QEL_STREAM_FAILURE;
    int rc = u->read(u->handle, stream->buffer + unread, stream->capacity - unread, 0);
    if (rc > 0) stream->held += std::min(rc, stream->capacity - unread);
    return rc;
  }
  return 0;
}

// Writes from the start of the buffer up to held, whatever the cursor is, and returns the total or
// the callback's result that stopped it.
int flushBufferedStream(BufferedStream *stream) {
  Stream *u = stream->underlying;
  if (u->write == nullptr) return QEL_STREAM_FAILURE;
  int written = 0;
  // A short write would otherwise lose the rest of a request.
  while (written < stream->held) {
    int rc = u->write(u->handle, stream->buffer + written, stream->held - written, 0);
    if (rc <= 0) {
      // Keeps what was not accepted for the next flush: if 4 of 10 bytes went out before an error,
      // the other 6 move to the front and the error is returned, not the 4.
      int rest = stream->held - written;
      std::memmove(stream->buffer, stream->buffer + written, static_cast<size_t>(rest));
      std::memset(stream->buffer + rest, 0, static_cast<size_t>(stream->capacity - rest));
      stream->held = rest;
      stream->cursor = rest;
      return rc;
    }
    written += std::min(rc, stream->held - written);
  }
  if (written == 0) return 0;  // nothing held, nothing to write
  resetBufferedStream(stream);
  return written;
}

// Returns fewer bytes than asked for when the stream ends or fails midway; the next call then
// returns the status.
int readBufferStr(BufferedStream *stream, void *destination, int length, int /*flags*/) {
  if (length <= 0) return 0;
  auto *out = static_cast<char *>(destination);
  int copied = 0;
  while (copied < length) {
    int unread = stream->held - stream->cursor;
    if (unread <= 0) {
      // Once the end or an error is recorded, the read callback is not called again.
      if (stream->status != 0) break;
      // Nothing is unread at this point, so clearing the whole buffer loses no input.
      int rc = refillBufferedStream(stream, QEL_REFILL_WHOLE);
      if (rc <= 0) {
        stream->status = rc == 0 ? QEL_STREAM_END : rc;
        break;
      }
      continue;
    }
    int n = std::min(unread, length - copied);
    std::memcpy(out + copied, stream->buffer + stream->cursor, static_cast<size_t>(n));
    stream->cursor += n;
    copied += n;
  }
  return copied > 0 ? copied : stream->status;
}

// The result counts bytes taken into the buffer, which need not have reached the underlying stream
// yet.
int writeBufferStr(BufferedStream *stream, const void *source, int length, int mode) {
  if (length <= 0) return 0;
  auto *in = static_cast<const char *>(source);
  int copied = 0, flushResult = 0;
  while (copied < length) {
    int space = stream->capacity - stream->held;
    if (space <= 0) {
      // In this mode a full buffer is enlarged instead of flushed, so the output collects in
      // memory.
      if (mode == QEL_WRITE_GROW) {
        if (!grow(stream)) {
          flushResult = QEL_STREAM_FAILURE;
          break;
        }
      } else {
        flushResult = flushBufferedStream(stream);
        if (flushResult <= 0) break;
      }
      continue;
    }
    // With capacity 8 and 6 held, a write of 5 copies 2, flushes the 8 and then copies 3.
    int n = std::min(space, length - copied);
    std::memcpy(stream->buffer + stream->held, in + copied, static_cast<size_t>(n));
    stream->held += n;
    // Written bytes must not look like unread input.
    stream->cursor = stream->held;
    copied += n;
  }
  return copied > 0 ? copied : flushResult;
}

int tokenizeStream(BufferedStream *stream, const StreamDelimiter *first, const StreamDelimiter *second,
                   StreamToken *token, int mode) {
  QEL_TRACE_MAX(logger(), "tokenizeStream()", VLG_PARM_END);
  if (token->bytes != nullptr && token->capacity > 0)
    std::memset(token->bytes, 0, static_cast<size_t>(token->capacity));
  // Searches, refills once and searches again; -2 means that there is still no delimiter, with the
  // unread bytes kept.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int at = 0, matchedLength = 0;
    int which = findDelimiter(stream, first, second, &at, &matchedLength);
    if (which != 0) {
      int tokenLength = at - stream->cursor;
      // Nothing is consumed when the token is too long. It may fill the capacity exactly, so its
      // length is given by filled, not by a zero byte.
      if (tokenLength > token->capacity) return -1;
      std::memcpy(token->bytes, stream->buffer + stream->cursor, static_cast<size_t>(tokenLength));
      token->filled = tokenLength;
      // For "ab,c" read from the start with "," the token is "ab" and the cursor moves to 3, past
      // the delimiter.
      if (mode != QEL_TOKENIZE_PEEK) stream->cursor = at + matchedLength;
      return which;
    }
    if (attempt == 1) break;
    if (stream->status != 0) return -2;
    // Keeping the unread bytes lets a delimiter split between two reads be found whole.
    int rc = refillBufferedStream(stream, QEL_REFILL_KEEP_UNREAD);
    if (rc < 0) {
      stream->status = rc;
      return rc;
    }
    if (rc == 0) {
      // The call that meets the end returns 0; later calls that find no delimiter return -2
      // because of this status.
      stream->status = QEL_STREAM_END;
      return 0;
    }
  }
  return -2;
}
