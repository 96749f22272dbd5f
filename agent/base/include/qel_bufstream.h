// Buffered stream over a Stream: the HTTP client writes its request through it in blocks and
// reads and tokenizes the reply from it, one underlying read per refill.
#pragma once
#include "qel_stream.h"

struct BufferedStream {
  char *buffer;        // capacity + 1 bytes, the last one always 0
  int cursor;          // next byte to read, or to write (then equal to held)
  int blockCount;
  int capacity;        // block size times block count; grows only in growing write mode
  int held;            // valid bytes from the start of the buffer
  Stream *underlying;  // not owned
  int status;          // 0, or the first end or error code met while refilling
};

// A delimiter's bytes and length; and a token buffer: its bytes, the bytes filled by
// tokenizeStream and its capacity.
struct StreamDelimiter {
  const char *bytes;
  int length;
};
struct StreamToken {
  char *bytes;
  int filled;
  int capacity;
};

// Refill modes and write modes.
enum {
  QEL_REFILL_WHOLE = 15,       // reset, then read up to capacity
  QEL_REFILL_KEEP_UNREAD = 31, // keep the unread bytes, read into the space after them
  QEL_WRITE_FLUSH = 0,         // any mode but QEL_WRITE_GROW flushes a full buffer
  QEL_WRITE_GROW = 1,          // a full buffer doubles instead
  QEL_TOKENIZE_PEEK = 63,      // tokenizeStream leaves the cursor where it was
};

// A buffer of blockSize * blockCount bytes over the stream, whose open operation is called
// (when it has one); null when memory runs out, the size is not positive or overflows, or the
// open fails (then nothing is left allocated).
BufferedStream *initBufferStream(int blockSize, int blockCount, Stream *underlying);
// Frees the buffer, calls the underlying close operation when there is one, frees the record.
// The underlying Stream itself is not destroyed. Null is accepted.
void closeBufferedStream(BufferedStream *stream);
// Zeroes the buffer, held 0, cursor 0, status 0; 0.
int resetBufferedStream(BufferedStream *stream);
int getStoredBytes(BufferedStream *stream);
int getStreamStatus(BufferedStream *stream);
// One underlying read in QEL_REFILL_WHOLE or QEL_REFILL_KEEP_UNREAD mode; returns the
// underlying result, -1 in keep mode when the buffer is full of unread bytes, 0 for another mode.
int refillBufferedStream(BufferedStream *stream, int mode);
// Writes all held bytes, repeating short writes; then resets the buffer. The last underlying
// result: the bytes written when everything went out, 0 when nothing was held, else the failing
// write's code (bytes already written are dropped from the buffer, the rest stays).
int flushBufferedStream(BufferedStream *stream);
// Up to length bytes into destination, refilling as needed; the bytes copied, or the status
// once the underlying stream has ended or failed; 0 for a length of 0 or less.
int readBufferStr(BufferedStream *stream, void *destination, int length, int flags);
// Copies length bytes in, flushing (or growing in QEL_WRITE_GROW mode) a full buffer; the bytes
// taken, or the flush result when none were; 0 for a length of 0 or less. A buffer that
// cannot grow ends the copy as a failed flush would, with -3.
int writeBufferStr(BufferedStream *stream, const void *source, int length, int mode);
// Copies the bytes up to the nearest delimiter into the token: 2 when the first delimiter
// matched, 1 when the second did, -1 when the token does not fit, -2 when no delimiter is found
// (after at most one refill), or the refill's negative code; 0 when the stream ended.
int tokenizeStream(BufferedStream *stream, const StreamDelimiter *first, const StreamDelimiter *second,
                   StreamToken *token, int mode);
