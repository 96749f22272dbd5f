// Numeric core shared by the library's printf family and the logging toolkit's value emitters:
// decimal digits of floating values to 34 significant digits, half-up rounding of a digit
// string, the parts of an e-, f- or g-style number, digit grouping and integer digits.
// The two engines assemble the parts with their own rules (padding, point width, grouping).
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kNumMaxDigits = 34;  // significant digits of the quad format

// A value as an e-conversion gives it: |value| = 0.d1d2...dn x 10^dp.
struct ruv_num_digits {
  char digits[kNumMaxDigits + 2];  // NUL-ended; for infinities and NaNs "inf" or "nan"
  int count;                        // digits in `digits`
  int dp;                           // 0 for a zero value
  bool negative;                    // the value compares less than zero (not -0, not NaN)
  int special;                      // 0 finite, 1 infinity, 2 NaN
};

// Converts |v| to n significant digits (1 to 34, clamped), rounded to nearest on the exact
// binary value. A zero gives n zeros and dp 0.
void ruv_num_ecvt(long double v, int n, ruv_num_digits *out);

// Keeps the first `keep` digits of d[0..count), rounding half up on the first dropped one
// (digits past `count` count as zeros). True when the carry ran out of the first digit: the
// kept digits are then all zeros and the caller adds a leading 1.
bool ruv_num_round_half_up(char *d, int count, int keep);

// The parts of a formatted floating value, in output order (sign and padding excluded).
struct ruv_num_parts {
  char intDigits[kNumMaxDigits + 2];  // integer digits, NUL-ended
  int intDigitCount;
  int intZeros;                       // zeros after the integer digits (values of 10^34 and up)
  bool point;                         // a decimal point stands after the integer part
  int leadFracZeros;
  char fracDigits[kNumMaxDigits + 2];
  int fracDigitCount;
  int trailZeros;                     // zeros after the fraction digits
  char exponent[8];                   // "e+05" style, or empty
  int exponentLength;
};

// Fills `parts` for |v| in conversion `conv` ('e', 'E', 'f', 'g' or 'G') with precision
// `prec` (negative: 6) and the '#' flag `alt`. Rounding: e and g are rounded by the digit
// conversion; f converts to 34 digits and rounds half up at the precision. Infinities and
// NaNs give their text ("inf", "nan", upper case for E and G) as the integer digits.
// Returns the value's digits record (sign and special kind) through `digits` when not NULL.
void ruv_num_float_parts(long double v, char conv, int prec, bool alt, ruv_num_parts *parts,
                         ruv_num_digits *digits = nullptr);

// Groups `count` digits with separator `sep` and the sizes in `grouping` (a C-library
// grouping string: each byte a group size counted from the right; the string's end repeats
// the last size; CHAR_MAX or a negative size ends grouping). Writes the result so that it
// ends at area + size and returns its length. Digits that would not fit are dropped from the
// most significant end. With an empty separator or grouping, or a first size of 0, CHAR_MAX
// or below 0, the digits are copied unchanged.
size_t ruv_num_group(const char *digits, size_t count, const char *sep, const char *grouping,
                     char *area, size_t size);

// Digits of v in base 8, 10 or 16 (upper case letters when `upper`), written so that they end
// at end; returns the count. A value of 0 gives no digits.
int ruv_num_utoa(uint64_t v, int base, bool upper, char *end);
