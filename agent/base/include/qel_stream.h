// The agent's polymorphic byte stream: a handle plus five operation slots, the stream codes
// every implementation returns, and the read-only line stream over a text file.
#pragma once

struct Stream;

typedef int (*StreamOpenFn)(void *handle);
typedef int (*StreamReadFn)(void *handle, void *buffer, int length, int flags);
typedef int (*StreamWriteFn)(void *handle, const void *buffer, int length, int flags);
typedef int (*StreamCloseFn)(void *handle);
typedef void (*StreamDestroyFn)(Stream *stream);

// Any slot may be null where the kind does not support the operation. read and write return
// the bytes moved (more than 0) or a negative stream code; flags are passed through and ignored.
struct Stream {
  void *handle;
  StreamOpenFn open;
  StreamReadFn read;
  StreamWriteFn write;
  StreamCloseFn close;
  StreamDestroyFn destroy;
};

// Stream codes, one vocabulary for every implementation.
enum {
  QEL_STREAM_FAILURE = -3,     // system or socket error, time-out, refused mode, unsupported write
  QEL_STREAM_END = -6,         // nothing more to read
  QEL_STREAM_SSL_IO = -10,     // secure socket input or output error
  QEL_STREAM_SSL_SETUP = -11,  // secure connection set-up failed
  QEL_STREAM_SSL_SETUP2 = -12,
  QEL_STREAM_NO_FILE = -15,    // the file to open for reading and writing does not exist
};

// Room the line stream's read needs in the caller's buffer.
enum { kKerConfLineSize = 1000 };

// A stream over a copy of the path's first pathLength bytes, not yet opened; null when memory
// runs out. Its read slot needs a buffer of kKerConfLineSize bytes (a shorter one gives -3).
Stream *newKerConfFileStream(const char *path, int pathLength);
// Opens the file for reading; 0, or -3.
int qel_kcfopen(void *handle);
// Reads the next line (at most 999 bytes at a time), drops every white-space character and
// stores the rest terminated in buffer (kKerConfLineSize bytes); the stored length plus one, or
// -6 at the end of the file or on a read error.
int qel_kcfread(void *handle, char *buffer);
// Always -3: the line stream is read-only.
int qel_kcfwrite(void *handle, const void *buffer, int length, int flags);
// Closes the file; the system's close result (0 when it was not open).
int qel_kcfclose(void *handle);
// Frees the path copy, the handle and the stream; the owner closes the file first.
void closeKerConfFileStream(Stream *stream);
