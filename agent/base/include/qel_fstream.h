// The file implementation of the Stream record. A file it creates gets mode 0600; an existing
// file keeps its mode (callers set their own afterwards).
#pragma once
#include <cstdint>

#include "qel_stream.h"

// Open modes.
enum {
  QEL_FILE_EXISTING = 0,  // an existing file, for reading and writing
  QEL_FILE_RECREATE = 2,  // any existing file removed, a new one for reading and appending
};

// The stream's handle.
struct FileStreamFile {
  char *path;
  uint32_t openMode;
  int32_t fd;             // -1 while closed
  uint32_t bytesWritten;  // through this stream since its creation
};

// A stream over a copy of the path's first pathLength bytes, not yet opened; NULL when memory
// runs out. Destroy with closeFileStream.
Stream *newFileStream(const char *path, int pathLength, int openMode);
// 0 opened; -3 for another mode or a failed recreation; -15 when mode 0 finds no file; the
// system error number for any other failure in mode 0.
int qel_fopen(void *handle);
// The bytes read, -6 at the end of the file, -3 on error.
int qel_fread(void *handle, void *buffer, int length, int flags);
// The bytes written (all of them), or -3.
int qel_fwrite(void *handle, const void *buffer, int length, int flags);
// Closes the descriptor; 0, or -3 when the close reported an error.
int qel_fclose(void *handle);
// Frees the path, the handle and the stream (closing a descriptor still open).
void closeFileStream(Stream *stream);
