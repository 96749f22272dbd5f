// Digest helpers over the security layer's MD5 and base64 services.
#include "qel_hash_digest.h"

#include <cstring>

#include "qel_base64.h"
#include "qel_int64.h"
#include "qel_md5.h"

namespace {

// Computes MD5 digests of terminated strings, as a 64-bit key or as base64 text, and converts raw
// digests to hex digits and back. The functions return 0 on success and 1 on failure.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kDigestSize = 16;
// Five groups of three bytes give 20 characters, and the sixteenth byte takes a padded group of 4.
constexpr size_t kBase64DigestSize = 24;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int qel_hashMD5(const char *text, uint64_t *key) {
  unsigned char digest[kDigestSize];
  if (text == nullptr || key == nullptr || hashMd5FromBuffer(text, std::strlen(text), digest) != 0) return 1;
  uint64_t value = 0;
  // Only the first half of the digest enters the key, first byte highest: 01 02 at the start gives
  // 0x0102 at the top.
  for (size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
  normalizeUInt64(&value);
  *key = value;
  return 0;
}

// out needs room for 33 characters, the terminator included.
int hash16to32(const unsigned char *digest, char *out) {
  for (size_t i = 0; i < kDigestSize; ++i) {
    *out++ = kHexDigits[digest[i] >> 4];
    *out++ = kHexDigits[digest[i] & 15];
  }
  *out = '\0';
  return 0;
}

// Stops at the first character that is not a hex digit, the terminator included, so a short text
// is not read past its end. After a failure out may be partly or wholly filled.
int hash32to16(const char *text, unsigned char *out) {
  for (size_t i = 0; i < kDigestSize; ++i) {
    const int high = hexValue(text[2 * i]);
    if (high < 0) return 1;
    const int low = hexValue(text[2 * i + 1]);
    if (low < 0) return 1;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return text[2 * kDigestSize] == '\0' ? 0 : 1;
}

int calculateHash(const char *text, size_t *length, char *out) {
  unsigned char digest[kDigestSize];
  if (text == nullptr || hashMd5FromBuffer(text, std::strlen(text), digest) != 0) return 1;
  size_t encoded = 0;
  if (encodeBase64(digest, kDigestSize, kBase64DigestSize, out, &encoded) != 0) return 1;
  if (length != nullptr) *length = encoded;
  return 0;
}
