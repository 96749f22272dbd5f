// The line-file stream: a text file read line by line with its white space removed.
#include "qel_stream.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The C locale's white space, whatever locale the process has set.
const char kWhiteSpace[] = " \t\n\r\v\f";

// Owns path; file is null whenever the file is not open.
struct KerConfFileStream {
  char *path;
  FILE *file;
};

int kcfReadSlot(void *handle, void *buffer, int length, int /*flags*/) {
  // qel_kcfread takes no buffer size and may write up to kKerConfLineSize bytes, so smaller
  // buffers are turned away here.
  if (length < kKerConfLineSize) return QEL_STREAM_FAILURE;
  return qel_kcfread(handle, static_cast<char *>(buffer));
}

}  // namespace

Stream *newKerConfFileStream(const char *path, int pathLength) {
  if (path == nullptr || pathLength < 0) return nullptr;
  auto *handle = new (std::nothrow) KerConfFileStream{nullptr, nullptr};
  auto *stream = new (std::nothrow) Stream{};
  char *copy = new (std::nothrow) char[static_cast<size_t>(pathLength) + 1]();
  // The three allocations are checked together; deleting a null pointer does nothing, so whichever
  // succeeded are released.
  if (handle == nullptr || stream == nullptr || copy == nullptr) {
    delete handle;
    delete stream;
    delete[] copy;
    return nullptr;
  }
  std::memcpy(copy, path, static_cast<size_t>(pathLength));
  handle->path = copy;
  *stream = Stream{handle, qel_kcfopen, kcfReadSlot, qel_kcfwrite, qel_kcfclose, nullptr};
  return stream;
}

int qel_kcfopen(void *handle) {
  auto *h = static_cast<KerConfFileStream *>(handle);
  if (h == nullptr) return QEL_STREAM_FAILURE;
  // The "e" in the mode asks for close-on-exec, so started programs do not inherit the file.
  FILE *file = std::fopen(h->path, "re");
  if (file == nullptr) return QEL_STREAM_FAILURE;
  h->file = file;
  return 0;
}

int qel_kcfread(void *handle, char *buffer) {
  auto *h = static_cast<KerConfFileStream *>(handle);
  if (h == nullptr || h->file == nullptr || buffer == nullptr) return QEL_STREAM_END;
  // A line that does not fit arrives in pieces over several calls. Removing characters only
  // shortens the text, so a buffer of the same size is enough.
  char line[kKerConfLineSize];
  if (std::fgets(line, sizeof line, h->file) == nullptr) return QEL_STREAM_END;
  int stored = 0;
  for (const char *p = line; *p != '\0'; ++p)
    if (std::strchr(kWhiteSpace, *p) == nullptr) buffer[stored++] = *p;
  buffer[stored] = '\0';
  // The count includes the terminator: "a = b\n" is stored as "a=b" and gives 4. A blank line
  // gives 1.
  return stored + 1;
}

int qel_kcfwrite(void * /*handle*/, const void * /*buffer*/, int /*length*/, int /*flags*/) {
  return QEL_STREAM_FAILURE;
}

int qel_kcfclose(void *handle) {
  auto *h = static_cast<KerConfFileStream *>(handle);
  if (h == nullptr || h->file == nullptr) return 0;
  int rc = std::fclose(h->file);
  // Clearing the pointer makes a second close return 0 and a later read report the end of the
  // stream.
  h->file = nullptr;
  return rc;
}

// Does not close the file, so qel_kcfclose has to come first.
void closeKerConfFileStream(Stream *stream) {
  if (stream == nullptr) return;
  auto *h = static_cast<KerConfFileStream *>(stream->handle);
  if (h != nullptr) delete[] h->path;
  delete h;
  delete stream;
}
