// Base64 encoder and decoder. The encoder's terminator is optional so that a 16-byte digest
// fills exactly 24 bytes.
#include "qel_base64.h"

#include <cstdint>

// Converts bytes to base64 text and back, three bytes to four characters at a time. The alphabet
// is spelled once, and the decoder's reverse table is computed from it during compilation, so the
// two directions cannot drift apart. The functions share only these constant tables and allocate
// nothing; callers supply every buffer.
#define QEL_BASE64_ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
const char base_64[65] = QEL_BASE64_ALPHABET;

namespace {

constexpr char kAlphabet[] = QEL_BASE64_ALPHABET;

constexpr unsigned char kNotInAlphabet = 255;

// Every slot starts as 255 because 0 is a real value, that of 'A'; the loop then overwrites the 64
// alphabet characters.
struct ReverseTable {
  unsigned char values[128];
  constexpr ReverseTable() : values() {
    for (unsigned char &v : values) v = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr ReverseTable kReverse;

}  // namespace

const unsigned char index_64[128] = {
#define ROW(n) kReverse.values[n], kReverse.values[n + 1], kReverse.values[n + 2], kReverse.values[n + 3], \
               kReverse.values[n + 4], kReverse.values[n + 5], kReverse.values[n + 6], kReverse.values[n + 7]
    ROW(0),  ROW(8),  ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
#undef ROW
};

int encodeBase64(const unsigned char *input, size_t length, size_t size, char *output, size_t *encodedLength) {
  // An input whose encoded length does not fit a size_t can never fit the output either.
  if (length > (SIZE_MAX - 2) / 4 * 3) return 2;
  const size_t needed = (length + 2) / 3 * 4;
  // Stored before the checks below, so a call they refuse still learns the size it needs.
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
  // One or two bytes are left over: "M" (0x4D) becomes "TQ==", "Ma" becomes "TWE=".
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

int decodeBase64(const char *text, size_t length, unsigned char *output, size_t *decodedLength) {
  if (text == nullptr || output == nullptr) return 1;
  size_t at = 0, n = 0;
  if (length >= 2 && text[0] == '+' && text[1] == ' ') at = 2;
  int rc = 0;
  for (; at < length; at += 4) {
    if (length - at < 4) {
      rc = 1;
      break;
    }
    unsigned v[4];
    int padding = 0;
    for (int k = 0; k < 4 && rc == 0; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[at + k]);
      if (c == '=' && k >= 2) {
        ++padding;
        v[k] = 0;
      } else if (c >= 128 || index_64[c] == kNotInAlphabet || padding > 0) {
        rc = 1;
      } else {
        v[k] = index_64[c];
      }
    }
    if (rc != 0) break;
    const uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    output[n++] = static_cast<unsigned char>(group >> 16);
    // Each "=" drops one byte: "TWE=" yields two, "TQ==" one.
    if (padding < 2) output[n++] = static_cast<unsigned char>(group >> 8);
    if (padding < 1) output[n++] = static_cast<unsigned char>(group);
    // Padding ends the text: anything after it is not base64 of these bytes.
    if (padding > 0 && at + 4 < length) {
      rc = 1;
      break;
    }
  }
  // Reached on failure too, so the bytes of the groups before the bad one stay, terminated and
  // counted.
  output[n] = '\0';
  if (decodedLength != nullptr) *decodedLength = n;
  return rc;
}
