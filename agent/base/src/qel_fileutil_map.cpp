// Memory-mapped files. With alignment, the mapping starts at the page that holds the offset and
// its length counts from there, so the bytes asked for all lie inside it.
#include "qel_fileutil_map.h"

#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_fileutil_trace.h"

long qel_get_page_size(void) { return sysconf(_SC_PAGESIZE); }

long qel_page_off(long offset) { return offset % qel_get_page_size(); }

long qel_page_align(long offset, int direction) {
  const long page = qel_get_page_size();
  const long within = offset % page;
  if (within == 0) return offset;
  return direction == 1 ? offset - within : offset - within + page;
}

void *qel_file_mmap(const char *path, long offset, size_t length, int align, int writable, MappedFile **handle) {
  if (path == nullptr || handle == nullptr || offset < 0) return MAP_FAILED;
  auto *mapped = new (std::nothrow) MappedFile{};
  if (mapped == nullptr) return MAP_FAILED;
  QelFd fd(open(path, (writable ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0640));
  // An empty range maps nothing, also when alignment would widen it to a page.
  if (!fd.ok() || length == 0) {
    delete mapped;
    return MAP_FAILED;
  }
  if (align == 1) {
    const long start = qel_page_align(offset, 1);
    length = static_cast<size_t>(qel_page_align(static_cast<long>(length) + (offset - start), 0));
    offset = start;
  }
  const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
  void *start = mmap(nullptr, length, protection, MAP_SHARED, fd.get(), offset);
  if (start == MAP_FAILED) {
    delete mapped;
    return MAP_FAILED;
  }
  mapped->start = start;
  mapped->length = length;
  mapped->fd = fd.release();
  *handle = mapped;
  return start;
}

int qel_file_munmap(MappedFile **handle) {
  if (handle == nullptr || *handle == nullptr) return -1;
  MappedFile *mapped = *handle;
  const int rc = munmap(mapped->start, mapped->length) == 0 ? 0 : -1;
  close(mapped->fd);
  delete mapped;
  *handle = nullptr;
  return rc;
}

long qel_get_file_size(const char *path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}
