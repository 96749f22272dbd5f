// Decimal text of 64-bit numbers. The parser is strict about the shape of the text but, like the
// agent always has, lets the value wrap: callers rely on 2^64 - 1 reading back as -1.
#include "qel_int64.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Only the ASCII white space counts: bytes from 0x80 up belong to no class here.
bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

void writeDigits(char *out, uint64_t magnitude, bool negative) {
  char scratch[kQelInt64TextSize];
  int n = 0;
  do {
    scratch[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *out++ = '-';
  while (n > 0) *out++ = scratch[--n];
  *out = '\0';
}

}  // namespace

qel_int64 aToQelInt64(const char *text) {
  if (text == nullptr) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(*p)) return 0;
  uint64_t value = 0;
  while (isDigit(*p)) value = value * 10 + (*p++ - '0');
  while (isBlank(*p)) ++p;
  if (*p != '\0') return 0;
  return static_cast<qel_int64>(negative ? 0 - value : value);
}

void qelInt64toA(char *out, qel_int64 value) {
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic so that the most negative value is written in full.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  writeDigits(out, magnitude, negative);
}

void qelUInt64toA(char *out, uint64_t value) { writeDigits(out, value, false); }

void normalizeUInt64(uint64_t *value) { *value &= ~(uint64_t{1} << 63); }

int stringToInt(const char *text, int *out) {
  *out = std::atoi(text);
  return (*out == 0 && text[0] != '0') ? -1 : 1;
}

int intToString(char *out, int value) {
  std::snprintf(out, 12, "%d", value);
  return 1;
}

int stringToQelInt64(const char *text, qel_int64 *out) {
  *out = aToQelInt64(text);
  return (*out == 0 && text[0] != '0') ? -1 : 1;
}

int qelInt64ToString(char *out, qel_int64 value) {
  qelInt64toA(out, value);
  return 1;
}

int qelUInt64ToString(char *out, uint64_t value) {
  qelUInt64toA(out, value);
  return 1;
}
