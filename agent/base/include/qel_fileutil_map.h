// Memory-mapped reading and writing of a file, page arithmetic for the mapping, and file sizes.
#pragma once
#include <cstddef>

// A file's mapping: released with qel_file_munmap.
struct MappedFile {
  void *start;
  size_t length;
  int fd;
};

// The system page size.
long qel_get_page_size(void);
// offset modulo the page size.
long qel_page_off(long offset);
// An aligned offset unchanged; otherwise rounded down for direction 1, up for any other value.
long qel_page_align(long offset, int direction);
// Maps length bytes at offset of the file (created with mode 0640 when missing), shared, writable
// when writable is set. With align 1 the mapping starts at the page that holds the offset and
// covers whole pages up to offset + length. The start of the mapping with *handle set, or
// (void *)-1 (length 0 included).
void *qel_file_mmap(const char *path, long offset, size_t length, int align, int writable, MappedFile **handle);
// Unmaps, closes and frees *handle and sets it to NULL; 0, or -1 when the unmapping failed.
int qel_file_munmap(MappedFile **handle);
// The file's size in bytes, 0 when it cannot be examined.
long qel_get_file_size(const char *path);
