// File stream. Recreation removes the old file and creates the new one exclusively with mode
// 0600, so that the stream never writes through a link or into a file another user prepared.
#include "qel_fstream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "qel_fileutil_trace.h"

// Backs a Stream with a file descriptor. newFileStream builds the file record and installs the
// handlers, which get that record back as their untyped handle; nothing is opened until the open
// handler runs. An fd of -1 means closed: reads and writes then fail, while closing again
// succeeds. The open mode decides whether an existing file is used as it is or replaced by a new
// one.
int qel_fopen(void *handle) {
  auto *file = static_cast<FileStreamFile *>(handle);
  // A second open starts afresh without leaking the first descriptor.
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  if (file->openMode == QEL_FILE_EXISTING) {
    const int fd = open(file->path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? QEL_STREAM_NO_FILE : errno;
    file->fd = fd;
    return 0;
  }
  if (file->openMode == QEL_FILE_RECREATE) {
    // A file that is already absent is fine here; any other failure to remove it ends the open, as
    // the exclusive create below needs the name to be free.
    if (unlink(file->path) != 0 && errno != ENOENT) return QEL_STREAM_FAILURE;
    const int fd = open(file->path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return QEL_STREAM_FAILURE;
    file->fd = fd;
    return 0;
  }
  return QEL_STREAM_FAILURE;
}

int qel_fread(void *handle, void *buffer, int length, int /*flags*/) {
  auto *file = static_cast<FileStreamFile *>(handle);
  if (file->fd < 0) return QEL_STREAM_FAILURE;
  if (length <= 0) return 0;
  const ssize_t n = qel_fileutil::readSome(file->fd, buffer, static_cast<size_t>(length));
  // End of file has its own code, because 0 already answers a request for no bytes.
  if (n == 0) return QEL_STREAM_END;
  return n < 0 ? QEL_STREAM_FAILURE : static_cast<int>(n);
}

int qel_fwrite(void *handle, const void *buffer, int length, int /*flags*/) {
  auto *file = static_cast<FileStreamFile *>(handle);
  if (file->fd < 0) return QEL_STREAM_FAILURE;
  if (length <= 0) return 0;
  // On failure some of the bytes may already be in the file, yet bytesWritten is left unchanged.
  if (!qel_fileutil::writeAll(file->fd, buffer, static_cast<size_t>(length))) return QEL_STREAM_FAILURE;
  file->bytesWritten += static_cast<uint32_t>(length);
  return length;
}

int qel_fclose(void *handle) {
  auto *file = static_cast<FileStreamFile *>(handle);
  const int rc = file->fd >= 0 ? close(file->fd) : 0;
  file->fd = -1;
  return rc == 0 ? 0 : QEL_STREAM_FAILURE;
}

// Takes pathLength bytes and adds the terminator itself, so path need not be terminated but must
// hold that many bytes. The caller owns the result and releases it with closeFileStream, also
// reachable as destroy.
Stream *newFileStream(const char *path, int pathLength, int openMode) {
  if (path == nullptr || pathLength < 0) return nullptr;
  auto *stream = new (std::nothrow) Stream{};
  auto *file = new (std::nothrow) FileStreamFile{};
  auto *copy = new (std::nothrow) char[static_cast<size_t>(pathLength) + 1];
  // Any of the three allocations may have failed alone; deleting a null pointer does nothing, so
  // one branch covers every combination.
  if (stream == nullptr || file == nullptr || copy == nullptr) {
    delete stream;
    delete file;
    delete[] copy;
    return nullptr;
  }
  std::memcpy(copy, path, static_cast<size_t>(pathLength));
  copy[pathLength] = '\0';
  file->path = copy;
  file->openMode = static_cast<uint32_t>(openMode);
  // The zero left by the initialiser would be a valid descriptor, which qel_fopen would close
  // before opening the file.
  file->fd = -1;
  file->bytesWritten = 0;
  stream->handle = file;
  stream->open = qel_fopen;
  stream->read = qel_fread;
  stream->write = qel_fwrite;
  stream->close = qel_fclose;
  stream->destroy = closeFileStream;
  return stream;
}

void closeFileStream(Stream *stream) {
  if (stream == nullptr) return;
  auto *file = static_cast<FileStreamFile *>(stream->handle);
  if (file != nullptr) {
    if (file->fd >= 0) close(file->fd);
    delete[] file->path;
    delete file;
  }
  delete stream;
}
