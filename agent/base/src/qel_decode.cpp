// Percent decoding in one left-to-right pass that writes over the text it reads: the result is
// never longer than the input.
#include "qel_decode.h"

namespace {

// The value of an upper-case hexadecimal digit, or -1 (small letters do not count).
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

int decodeContent(char *text) {
  if (text == nullptr) return -1;
  int decoded = 0;
  char *out = text;
  for (const char *in = text; *in != '\0';) {
    const auto c = static_cast<unsigned char>(*in);
    if (c == '+') {
      *out++ = ' ';
      in++;
      decoded = 1;
    } else if (c == '%') {
      // hexDigit('\0') is -1, so a "%" at the end never reads past the terminator.
      const int high = hexDigit(in[1]);
      const int low = high < 0 ? -1 : hexDigit(in[2]);
      if (low < 0) return -1;
      const int value = high * 16 + low;
      if (value < 0x20 || value == 0x7F) return -1;
      *out++ = static_cast<char>(value);
      in += 3;
      decoded = 1;
    } else if (printable(c)) {
      *out++ = *in++;
    } else {
      return -1;
    }
  }
  *out = '\0';
  return decoded;
}
