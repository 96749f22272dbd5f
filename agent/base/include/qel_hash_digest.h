// Hash keys and digest texts made from MD5 digests: a 63-bit key for the hash table, and the
// hexadecimal and base64 forms of a digest.
#pragma once
#include <cstddef>
#include <cstdint>

// The key of a text: its first 8 digest bytes, big-endian, top bit cleared. 0 done; 1 when the
// digest fails (key untouched).
int qel_hashMD5(const char *text, uint64_t *key);
// 32 lower-case hexadecimal digits of a 16-byte digest and a terminator (33 bytes); 0.
int hash16to32(const unsigned char *digest, char *out);
// Decodes exactly 32 hexadecimal digits (either case) into 16 bytes; 1 at the first character
// that is not a digit (the bytes before it are written) or when more text follows; else 0.
int hash32to16(const char *text, unsigned char *out);
// The base64 text of the text's MD5 digest: exactly 24 characters, no terminator, *length 24.
// 0 done; 1 when the digest or the encoding fails.
int calculateHash(const char *text, size_t *length, char *out);
