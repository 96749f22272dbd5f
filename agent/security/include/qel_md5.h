// MD5 digests through the crypto library.
#pragma once
#include <cstddef>
#include <cstdio>

// The MD5 digest of `length` bytes: 0 with the 16 bytes in `digest`; -1, leaving `digest`
// untouched, when the library is not bound, the digest cannot be found, or any step fails.
int hashMd5FromBuffer(const void *bytes, size_t length, unsigned char *digest);
// The same for an open file from its current position to its end, read in blocks of `chunk`
// bytes (1 to 512; the last block may be short): -1 also on a read error.
int hashMd5(int chunk, FILE *file, unsigned char *digest);
// The same for a descriptor, read until read() gives 0 (repeated on EINTR).
int hashMd5LL(int chunk, int fd, unsigned char *digest);
