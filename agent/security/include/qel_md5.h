// MD5 digests through the crypto library.
#pragma once
#include <cstddef>

// The MD5 digest of `length` bytes: 0 with the 16 bytes in `digest`; -1, leaving `digest`
// untouched, when the library is not bound, the digest cannot be found, or any step fails.
int hashMd5FromBuffer(const void *bytes, size_t length, unsigned char *digest);
