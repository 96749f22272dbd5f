// Numeric core. Digits come from std::to_chars on long double, which gives the exact decimal
// expansion of the binary value (every double, and every long double, is representable).
#include "ruv_numcore.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

// Turns a floating value into decimal digits, then into the pieces a printf conversion prints, and
// also does integer digits and locale grouping. ruv_num_ecvt yields a digit string and a decimal
// exponent dp, read as 0.DIGITS times 10^dp, so 123 has digits starting 123 and dp 3.
// ruv_num_float_parts picks the digit count, then has one of three style helpers split the digits
// around the point. Runs of zeros beyond the available digits are kept as counts, not characters.
// ruv_num_group and ruv_num_utoa fill their buffers from the end backwards, so callers find the
// text just before the end.
void ruv_num_ecvt(long double v, int n, ruv_num_digits *out) {
  n = std::clamp(n, 1, kNumMaxDigits);
  out->negative = v < 0;
  out->special = 0;
  if (std::isnan(v) || std::isinf(v)) {
    out->special = std::isnan(v) ? 2 : 1;
    std::strcpy(out->digits, std::isnan(v) ? "nan" : "inf");
    out->count = 3;
    out->dp = 0;
    return;
  }
  if (v == 0) {
    std::memset(out->digits, '0', static_cast<size_t>(n));
    out->digits[n] = '\0';
    out->count = n;
    out->dp = 0;
    return;
  }
  // The text has the form d.ddde+XX with at most kNumMaxDigits digits, so its length does not grow
  // with the size of the value.
  char buf[80];
  const long double a = std::fabs(v);
  const auto d = static_cast<double>(a);
  // A value that a double holds exactly (every widened double) has the same digits through
  // the much faster double conversion.
  auto r = static_cast<long double>(d) == a
               ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, n - 1)
               : std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  *r.ptr = '\0';
  int k = 0;
  const char *p = buf;
  for (; *p && *p != 'e'; p++)
    if (*p >= '0' && *p <= '9') out->digits[k++] = *p;
  out->digits[k] = '\0';
  out->count = k;
  int exp = 0;
  // p stands on the 'e'. from_chars accepts a minus sign but no plus, so a plus is skipped first.
  // The text 1.23e+02 gives exp 2 and dp 3.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
  out->dp = exp + 1;
}

// Rounds the first `keep` digits in place by looking at d[keep] alone. True means the carry ran
// out of the top: the kept digits are now zeros and the caller must put a 1 in front. For "996"
// with keep 2, the 6 turns both nines to 0 and the result is true. With keep 0 the loop does not
// run, so a first digit of 5 or more reports a carry directly.
bool ruv_num_round_half_up(char *d, int count, int keep) {
  if (keep >= count || keep < 0 || d[keep] < '5') return false;
  for (int i = keep - 1; i >= 0; i--) {
    if (d[i] != '9') {
      d[i]++;
      return false;
    }
    d[i] = '0';
  }
  return true;
}

namespace {

void set_exponent(ruv_num_parts *p, char letter, int x) {
  char *e = p->exponent;
  *e++ = letter;
  *e++ = x < 0 ? '-' : '+';
  unsigned ax = static_cast<unsigned>(x < 0 ? -x : x);
  // The exponent has at least two digits, so -5 becomes e-05; long double exponents can need four.
  int width = ax >= 1000 ? 4 : ax >= 100 ? 3 : 2;
  for (int i = width - 1; i >= 0; i--, ax /= 10) e[i] = static_cast<char>('0' + ax % 10);
  e[width] = '\0';
  p->exponentLength = 2 + width;
}

void set_digits(char *dst, int &count, const char *src, int n) {
  std::memcpy(dst, src, static_cast<size_t>(n));
  dst[n] = '\0';
  count = n;
}

// e-style parts from digits d of n digits: one integer digit, `frac` fraction places.
void e_style(ruv_num_parts *p, const ruv_num_digits &d, int frac, bool alt, char letter) {
  set_digits(p->intDigits, p->intDigitCount, d.digits, 1);
  // Digits run short when the precision asks for more than were produced; the shortfall becomes
  // trailing zeros.
  int have = std::min(frac, d.count - 1);
  set_digits(p->fracDigits, p->fracDigitCount, d.digits + 1, have);
  p->trailZeros = frac - have;
  p->point = frac > 0 || alt;
  // dp counts from in front of the first digit, so the exponent is one less: 123 has dp 3 and
  // exponent 2. Zero has dp 0 and would otherwise print an exponent of -1.
  set_exponent(p, letter, d.digits[0] == '0' ? 0 : d.dp - 1);
}

// f-style parts with `prec` fraction places, rounding half up on the 34 digits of d.
void f_style(ruv_num_parts *p, ruv_num_digits &d, int prec, bool alt) {
  p->point = prec > 0 || alt;
  if (d.digits[0] == '0') d.dp = 0;  // zero: no digit is significant
  if (d.dp <= 0) {
    // z zeros stand between the point and the first significant digit: 0.00123 has dp -2, so z is
    // 2.
    int z = -d.dp;
    set_digits(p->intDigits, p->intDigitCount, "0", 1);
    // The digit after the last printed place is still one of those zeros, so nothing can round up.
    if (prec < z) {  // the first significant digit lies beyond the precision
      p->leadFracZeros = prec;
      return;
    }
    int f = prec - z;
    if (f >= d.count) {
      p->leadFracZeros = z;
      set_digits(p->fracDigits, p->fracDigitCount, d.digits, d.count);
      p->trailZeros = f - d.count;
      return;
    }
    if (ruv_num_round_half_up(d.digits, d.count, f)) {
      // With no zeros after the point the carry reaches the integer part: 0.97 to one place
      // becomes 1.0.
      if (z == 0) {
        p->intDigits[0] = '1';
        p->leadFracZeros = 0;
        set_digits(p->fracDigits, p->fracDigitCount, d.digits, f);  // all zeros now
      } else {
        // The carry takes over the last leading zero. For 0.0097 to three places, z is 2 and f is
        // 1; the 9 rounds to 0 with a carry, leaving one leading zero and the digits "10", hence
        // 0.010.
        p->leadFracZeros = z - 1;
        p->fracDigits[0] = '1';
        std::memcpy(p->fracDigits + 1, d.digits, static_cast<size_t>(f));
        p->fracDigitCount = f + 1;
        p->fracDigits[f + 1] = '\0';
      }
    } else {
      p->leadFracZeros = z;
      set_digits(p->fracDigits, p->fracDigitCount, d.digits, f);
    }
    return;
  }
  if (d.dp >= d.count) {
    set_digits(p->intDigits, p->intDigitCount, d.digits, d.count);
    // The value has more integer places than digits: dp 41 with 34 digits leaves 7 integer zeros.
    p->intZeros = d.dp - d.count;
    p->trailZeros = prec;
    return;
  }
  int avail = d.count - d.dp;
  if (prec >= avail) {
    set_digits(p->intDigits, p->intDigitCount, d.digits, d.dp);
    set_digits(p->fracDigits, p->fracDigitCount, d.digits + d.dp, avail);
    p->trailZeros = prec - avail;
    return;
  }
  // Integer and fraction digits round as one run, so a carry can cross the point. 99.996 to two
  // places keeps 4 digits, which become 0000 with a carry; the added 1 gives 100.00.
  int keep = d.dp + prec;
  bool carry = ruv_num_round_half_up(d.digits, d.count, keep);
  char *ip = p->intDigits;
  if (carry) *ip++ = '1';
  std::memcpy(ip, d.digits, static_cast<size_t>(d.dp));
  ip[d.dp] = '\0';
  p->intDigitCount = d.dp + (carry ? 1 : 0);
  set_digits(p->fracDigits, p->fracDigitCount, d.digits + d.dp, prec);
}

// g-style parts: P significant digits, exponent style for small and large exponents.
void g_style(ruv_num_parts *p, const ruv_num_digits &d, int P, bool alt, char letter) {
  bool zero = d.digits[0] == '0';
  int dp = zero ? 1 : d.dp;  // a zero prints as 0 in fixed style
  // dp is the exponent plus one, so this picks exponent style below 10^-4 or when the integer part
  // needs more than P digits. The digits are already rounded to P places, so 999999.7 with P 6
  // arrives with dp 7 and prints as 1e+06.
  if (!zero && (dp > P || dp <= -4)) {
    // Passing true for alt keeps the point for now; the common tail below removes it when no
    // fraction digits remain.
    e_style(p, d, P - 1, true, letter);
  } else if (dp <= 0) {
    set_digits(p->intDigits, p->intDigitCount, "0", 1);
    p->point = true;
    p->leadFracZeros = -dp;
    set_digits(p->fracDigits, p->fracDigitCount, d.digits, d.count);
    p->trailZeros = P - d.count;
  } else {
    int n = std::min(dp, d.count);
    set_digits(p->intDigits, p->intDigitCount, d.digits, n);
    p->intZeros = dp - n;
    p->point = true;
    int frac = std::max(0, d.count - dp);
    set_digits(p->fracDigits, p->fracDigitCount, d.digits + n, frac);
    p->trailZeros = std::max(0, P - std::max(dp, d.count));
  }
  if (alt) return;
  p->trailZeros = 0;
  // Without '#', zeros at the end of the fraction go, and the point goes too if nothing is left:
  // 100 with P 6 has fraction digits "000" and prints as 100.
  while (p->fracDigitCount > 0 && p->fracDigits[p->fracDigitCount - 1] == '0')
    p->fracDigits[--p->fracDigitCount] = '\0';
  if (p->fracDigitCount == 0) {
    p->point = false;
    p->leadFracZeros = 0;
  }
}

}  // namespace

void ruv_num_float_parts(long double v, char conv, int prec, bool alt, ruv_num_parts *p,
                         ruv_num_digits *digits) {
  *p = ruv_num_parts{};
  if (prec < 0) prec = 6;
  const bool upper = conv == 'E' || conv == 'G';
  const char lower = static_cast<char>(upper ? conv + ('a' - 'A') : conv);
  ruv_num_digits d;
  // Comparing before adding 1 keeps a precision of INT_MAX from overflowing.
  if (lower == 'e') ruv_num_ecvt(v, prec >= kNumMaxDigits ? kNumMaxDigits : prec + 1, &d);
  else if (lower == 'g') ruv_num_ecvt(v, std::min(prec == 0 ? 1 : prec, kNumMaxDigits), &d);
  else ruv_num_ecvt(v, kNumMaxDigits, &d);
  // The copy is made before f_style, which rounds its digits in place.
  if (digits) *digits = d;
  if (d.special) {
    set_digits(p->intDigits, p->intDigitCount, upper ? (d.special == 2 ? "NAN" : "INF") : d.digits, 3);
    return;
  }
  if (lower == 'e') e_style(p, d, prec, alt, conv);
  else if (lower == 'g') g_style(p, d, prec == 0 ? 1 : prec, alt, upper ? 'E' : 'e');
  else f_style(p, d, prec, alt);
}

size_t ruv_num_group(const char *digits, size_t count, const char *sep, const char *grouping,
                     char *area, size_t size) {
  auto ends = [](char g) { return g == CHAR_MAX || g < 0; };
  const size_t sepLen = sep ? std::strlen(sep) : 0;
  // Without a usable separator or group size the digits are copied unchanged, still against the
  // end of the area.
  if (sepLen == 0 || !grouping || grouping[0] == 0 || ends(grouping[0]) || count < 2) {
    size_t n = std::min(count, size);
    std::memcpy(area + size - n, digits + count - n, n);
    return n;
  }
  char *out = area + size;
  const char *g = grouping;
  int group = *g;
  int inGroup = 0;
  for (size_t i = count; i > 0; i--) {
    if (group > 0 && inGroup == group) {  // a group is complete and a digit follows
      // Room is needed for the separator and a digit after it, so the output cannot start with a
      // separator.
      if (static_cast<size_t>(out - area) < sepLen + 1) break;
      out -= sepLen;
      std::memcpy(out, sep, sepLen);
      inGroup = 0;
      // The last group size repeats. With sizes 3 then 2, 1234567 becomes 12,34,567.
      if (g[1] != 0) {
        g++;
        group = ends(*g) ? 0 : *g;  // 0 from here: no more separators
      }
    }
    if (out == area) break;
    *--out = digits[i - 1];
    inGroup++;
  }
  return static_cast<size_t>(area + size - out);
}

namespace {

// A constant base lets the compiler divide by multiplication.
template <uint64_t B>
int utoa_base(uint64_t v, const char *set, char *end) {
  int n = 0;
  for (; v; v /= B, n++) *--end = set[v % B];
  return n;
}

}  // namespace

// Writes the digits just before `end`, without a NUL, and returns their number. Zero yields no
// digits at all, so the caller has to supply the 0. The base must lie between 2 and 16.
int ruv_num_utoa(uint64_t v, int base, bool upper, char *end) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  switch (base) {
    case 8: return utoa_base<8>(v, set, end);
    case 10: return utoa_base<10>(v, set, end);
    case 16: return utoa_base<16>(v, set, end);
    default: break;
  }
  int n = 0;
  const auto b = static_cast<uint64_t>(base);
  for (; v; v /= b, n++) *--end = set[v % b];
  return n;
}
