// Base64 encoder. The terminator is optional so that a 16-byte digest fills exactly 24 bytes.
#include "qel_base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int encodeBase64(const unsigned char *input, size_t length, size_t size, char *output, size_t *encodedLength) {
  // An input whose encoded length does not fit a size_t can never fit the output either.
  if (length > (SIZE_MAX - 2) / 4 * 3) return 2;
  const size_t needed = (length + 2) / 3 * 4;
  if (encodedLength != nullptr) *encodedLength = needed;
  if (size < needed || output == nullptr || (input == nullptr && length != 0)) return 2;
  char *out = output;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = (uint32_t{input[i]} << 16) | (uint32_t{input[i + 1]} << 8) | input[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const uint32_t group = (uint32_t{input[i]} << 16) | (two ? uint32_t{input[i + 1]} << 8 : 0);
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = two ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  if (size > needed) *out = '\0';
  return 0;
}
