// The agent's signed 64-bit integer and its decimal text: the parser and formatters used for
// cache values, ids, sizes and times, plus the thin number/text wrappers of the protocol codec.
#pragma once
#include <cstdint>

typedef int64_t qel_int64;

// Room for the decimal text of any signed or unsigned 64-bit value with its terminator.
constexpr int kQelInt64TextSize = 21;

// The value of a text of optional blanks, an optional sign directly followed by digits, and
// optional blanks. Digits accumulate modulo 2^64 without an overflow check. Any other text gives 0.
qel_int64 aToQelInt64(const char *text);

// Write the decimal text of the value into `out` (at least kQelInt64TextSize bytes).
void qelInt64toA(char *out, qel_int64 value);
void qelUInt64toA(char *out, uint64_t value);

// Clears the most significant bit of *value in place (hash keys stay non-negative).
void normalizeUInt64(uint64_t *value);

// *out = atoi(text); 1, or -1 when that is 0 and the text does not begin with "0".
int stringToInt(const char *text, int *out);
// Writes the value with "%d" (the buffer must hold 12 bytes); 1.
int intToString(char *out, int value);
// *out = aToQelInt64(text); 1, or -1 when that is 0 and the text does not begin with "0".
int stringToQelInt64(const char *text, qel_int64 *out);
// qelInt64toA / qelUInt64toA; 1.
int qelInt64ToString(char *out, qel_int64 value);
int qelUInt64ToString(char *out, uint64_t value);
