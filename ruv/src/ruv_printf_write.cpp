// printf writers and conversions: literal text, characters and strings, UCS-2 arguments,
// integers and floating values. Numbers come from the numeric core; grouping and the decimal
// point from the C library's current locale.
#include "ruv_printf_write.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ruv_numcore.h"

namespace ruv_fmt {

namespace {

// Hands the collected bytes to the stream and empties the buffer. A short write returns false and
// leaves the fill count as it was.
bool flush_buffer(Out &o) {
  if (o.fill && std::fwrite(o.buf, 1, o.fill, o.stream) != o.fill) return false;
  o.fill = 0;
  return true;
}

// Appends `n` bytes (or `n` copies of `c` when text is NULL) through the buffer.
bool buffer_bytes(Out &o, const char *text, size_t n, char c) {
  while (n) {
    // The buffer is flushed as soon as it fills, so there is room here and k is at least 1. Longer
    // text goes out in buffer-sized pieces.
    size_t k = std::min(n, sizeof o.buf - o.fill);
    if (text) {
      std::memcpy(o.buf + o.fill, text, k);
      text += k;
    } else {
      std::memset(o.buf + o.fill, c, k);
    }
    o.fill += k;
    n -= k;
    if (o.fill == sizeof o.buf && !flush_buffer(o)) return false;
  }
  return true;
}

// The sign of `pad` picks the side: positive puts the padding before the text, negative after it.
// Returns the bytes added, capped at INT_MAX, or -1 when a flush fails.
int write_to_buffer(Out &o, const char *text, size_t len, long pad, char padChar) {
  const size_t padLen = static_cast<size_t>(pad < 0 ? -pad : pad);
  if (pad > 0 && !buffer_bytes(o, nullptr, padLen, padChar)) return -1;
  if (len && !buffer_bytes(o, text, len, 0)) return -1;
  if (pad < 0 && !buffer_bytes(o, nullptr, padLen, padChar)) return -1;
  return static_cast<int>(std::min<size_t>(len + padLen, INT_MAX));
}

// Space padding of a text of `len` bytes to `width`: before, or after with '-'.
long pad_of(const Directive &d, size_t len) {
  // Width 8 with 5 bytes gives 3, or -3 with the '-' flag. Text wider than the field is not cut.
  long pad = static_cast<long>(d.width) - static_cast<long>(len);
  if (pad <= 0) return 0;
  return (d.flags & kFlagMinus) ? -pad : pad;
}

void put_padded(Out &o, Count &c, const Directive &d, const char *text, size_t len) {
  c.add(o, text, len, pad_of(d, len));
}

// Integer conversions d, u, o, x, X and p.
void integer(Out &o, Count &c, const Directive &d, const Arg &a) {
  // A pointer prints as uppercase hexadecimal, with a prefix only under '#'.
  char conv = d.conv == 'p' ? 'X' : d.conv;
  uint64_t v = d.conv == 'p' ? reinterpret_cast<uintptr_t>(a.p) : static_cast<uint64_t>(a.i);
  int prec = d.prec;
  unsigned flags = d.flags;
  // An explicit precision switches off zero padding. Without one, a minimum of one digit makes
  // zero print as 0, since ruv_num_utoa returns no digits for it.
  if (prec >= 0) flags &= ~kFlagZero;
  else prec = 1;
  if (d.prec == 0 && v == 0) return;  // nothing at all, not even padding
  char sign[2] = {0, 0};
  size_t signLen = 0;
  if (conv == 'd') {
    const auto sv = static_cast<int64_t>(v);
    if (sv < 0) {
      // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude
      // does not fit in int64_t.
      v = 0 - v;
      sign[0] = '-';
    } else if (flags & kFlagPlus) {
      sign[0] = '+';
    } else if (flags & kFlagSpace) {
      sign[0] = ' ';
    }
    signLen = sign[0] ? 1 : 0;
  }
  const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  // The longest result is a 64-bit value in octal, which takes 22 digits.
  char digits[32];
  char *end = digits + sizeof digits;
  size_t n = static_cast<size_t>(ruv_num_utoa(v, base, conv == 'X', end));
  const char *text = end - n;
  // A 64-bit value has at most 20 decimal digits, so even with a separator between each pair,
  // separators of up to 15 bytes fit.
  char grouped[320];
  if ((flags & kFlagGroup) && (conv == 'd' || conv == 'u') && n) {
    const lconv *lc = std::localeconv();
    n = ruv_num_group(text, n, lc->thousands_sep, lc->grouping, grouped, sizeof grouped);
    text = grouped + sizeof grouped - n;
  }
  long zeros = std::max(0L, static_cast<long>(prec) - static_cast<long>(n));
  if ((flags & kFlagAlt) && n) {
    if (conv == 'o') {
      // Zeros that the precision already asks for count as the octal prefix: %#.5o of 8 gives
      // 00010 with no extra zero.
      zeros = std::max(zeros, 1L);
    } else if (conv == 'x' || conv == 'X') {
      // The sign buffer is free to hold the 0x prefix, because only d conversions put a sign
      // there.
      sign[0] = '0';
      sign[1] = conv;
      signLen = 2;
    }
  }
  long pad = static_cast<long>(d.width) - static_cast<long>(signLen + static_cast<size_t>(zeros) + n);
  long spacesBefore = 0, spacesAfter = 0;
  if (pad > 0) {
    if (flags & kFlagMinus) spacesAfter = pad;
    else if (flags & kFlagZero) zeros += pad;
    else spacesBefore = pad;
  }
  if (spacesBefore) c.add(o, nullptr, 0, spacesBefore);
  if (signLen) c.add(o, sign, signLen);
  if (zeros) c.add(o, nullptr, 0, zeros, '0');
  c.add(o, text, n);
  if (spacesAfter) c.add(o, nullptr, 0, -spacesAfter);
}

// Floating conversions e, E, f, g, G.
void floating(Out &o, Count &c, const Directive &d, const Arg &a) {
  ruv_num_parts parts;
  ruv_num_digits digits;
  // The parts carry no sign, so the digits are fetched as well to learn whether the value is
  // negative, infinite or not a number.
  ruv_num_float_parts(a.f, d.conv, d.prec, (d.flags & kFlagAlt) != 0, &parts, &digits);
  char sign = digits.negative ? '-' : (d.flags & kFlagPlus) ? '+' : (d.flags & kFlagSpace) ? ' ' : 0;
  const lconv *lc = std::localeconv();
  const char *point = lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
  const size_t pointLen = std::strlen(point);

  // The integer digits and integer zeros, grouped together when asked.
  const char *intText = parts.intDigits;
  size_t intLen = static_cast<size_t>(parts.intDigitCount);
  size_t intZeros = static_cast<size_t>(parts.intZeros);
  std::string groupedText;
  if ((d.flags & kFlagGroup) && d.conv != 'e' && d.conv != 'E' && !digits.special) {
    // Values of 10^34 and up carry integer zeros: they are grouped with the digits.
    std::string all(intText, intLen);
    all.append(intZeros, '0');
    const size_t sepLen = std::strlen(lc->thousands_sep);
    // Room for one separator per digit is more than grouping can use, so the number is never cut
    // short.
    std::vector<char> area(all.size() * (sepLen + 1) + 1);
    const size_t n = ruv_num_group(all.data(), all.size(), lc->thousands_sep, lc->grouping, area.data(), area.size());
    groupedText.assign(area.data() + area.size() - n, n);
    intText = groupedText.data();
    intLen = n;
    intZeros = 0;
  }
  const size_t fracLen = static_cast<size_t>(parts.fracDigitCount);
  // Adds up the pieces written below; a piece added to the output must be counted here too, or the
  // field width comes out wrong.
  const size_t total = (sign ? 1 : 0) + intLen + intZeros + (parts.point ? pointLen : 0) +
                       static_cast<size_t>(parts.leadFracZeros) + fracLen +
                       static_cast<size_t>(parts.trailZeros) + static_cast<size_t>(parts.exponentLength);
  long pad = static_cast<long>(d.width) - static_cast<long>(total);
  long spacesBefore = 0, spacesAfter = 0, zeroPad = 0;
  if (pad > 0) {
    if (d.flags & kFlagMinus) spacesAfter = pad;
    else if ((d.flags & kFlagZero) && !digits.special) zeroPad = pad;
    else spacesBefore = pad;
  }
  if (spacesBefore) c.add(o, nullptr, 0, spacesBefore);
  if (sign) c.add(o, &sign, 1);
  // Zero padding goes between the sign and the integer digits: %08.2f of -3.14159 has 5 bytes and
  // a pad of 3, giving -0003.14.
  c.add(o, intText, intLen, zeroPad, '0');
  if (intZeros) c.add(o, nullptr, 0, static_cast<long>(intZeros), '0');
  if (parts.point) c.add(o, point, pointLen);
  // The zeros after the point are passed as padding in front of the fraction digits: 0.0012 is 2
  // zeros and then "12".
  c.add(o, parts.fracDigits, fracLen, parts.leadFracZeros, '0');
  if (parts.trailZeros) c.add(o, nullptr, 0, parts.trailZeros, '0');
  if (parts.exponentLength) c.add(o, parts.exponent, static_cast<size_t>(parts.exponentLength));
  if (spacesAfter) c.add(o, nullptr, 0, -spacesAfter);
}

// %S: a UCS-2 string converted into the handle's code set.
void wcsfmt(Out &o, Count &c, ruv_cs_t *cs, const ruv_printf_wide *w, const Directive &d, const Arg &a) {
  const auto *ws = static_cast<const wide *>(a.p);
  // Nothing is converted here, so the field is just spaces and the side they go on makes no
  // difference.
  if (d.prec == 0 || !ws || !*ws) {
    if (d.width > 0) c.add(o, nullptr, 0, d.width);
    return;
  }
  if (!w || !w->wcstombs) {
    c.failed = true;
    return;
  }
  size_t units = 0;
  while (ws[units]) units++;
  // No unit takes more than 4 bytes, so a larger precision needs no larger buffer.
  size_t limit = units * 4;
  // The precision counts bytes of the converted text, not UCS-2 units.
  if (d.prec > 0 && static_cast<size_t>(d.prec) < limit) limit = static_cast<size_t>(d.prec);
  // The extra byte is for the NUL that the converter may store behind the text.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[limit + 1]);
  if (!buf) {
    // If the worst-case buffer cannot be had, the exact length is counted first and a smaller one
    // is tried.
    long exact = w->wcstombs(cs, nullptr, ws, limit);
    if (exact >= 0) buf.reset(new (std::nothrow) char[static_cast<size_t>(exact) + 1]);
    if (!buf) {
      c.failed = true;
      return;
    }
    limit = std::min(limit, static_cast<size_t>(exact));  // the precision still applies
  }
  long n = w->wcstombs(cs, buf.get(), ws, limit);
  if (n < 0) {
    c.failed = true;
    return;
  }
  put_padded(o, c, d, buf.get(), static_cast<size_t>(n));
}
}  // namespace

void init_output(Out &o, int mode, void *dest) {
  o.fill = 0;
  if (mode == RUV_FMT_STRING) {
    o.write = nullptr;  // Count::add writes string output in place
    o.pos = static_cast<char *>(dest);
    o.stream = nullptr;
  } else {
    o.write = write_to_buffer;
    o.pos = nullptr;
    o.stream = static_cast<FILE *>(dest);
  }
}

// Ends a string with its NUL, or sends the bytes still buffered to the stream. The engine calls
// this even after a failure; a false result turns the return value into -1.
bool finish_output(Out &o, int mode) {
  if (mode == RUV_FMT_STRING) {
    *o.pos = '\0';
    return true;
  }
  return flush_buffer(o);
}

// Writes the records in format order, with the arguments already fetched. Widths and precisions
// given by '*' are stored into the directive first, so the conversions read them like literal
// ones.
void print_all(Out &o, Count &c, ruv_cs_t *cs, const ruv_printf_wide *w, Directives &dirs,
               const Args &args) {
  for (Directive &d : dirs) {
    if (c.failed) return;
    if (!d.conv) {
      c.add(o, d.lit, d.litLen);
      continue;
    }
    if (d.consumes & kUsesWidth) {
      const auto wv = static_cast<int>(args[static_cast<size_t>(d.widthArg)].i);
      d.width = wv < 0 ? 0 : wv;
    }
    if (d.consumes & kUsesPrec) {
      const auto pv = static_cast<int>(args[static_cast<size_t>(d.precArg)].i);
      // A negative precision argument means no precision, as if none had been written.
      d.prec = pv < 0 ? -1 : pv;
    }
    // The pointer stays null for '%' alone, which is the one conversion without a value.
    const Arg *a = d.argIndex >= 0 ? &args[static_cast<size_t>(d.argIndex)] : nullptr;
    if (a && !kinds_agree(d.kind, a->kind)) {
      c.add(o, d.lit, d.litLen);
      continue;
    }
    switch (d.conv) {
      case '%': put_padded(o, c, d, "%", 1); break;
      case 'c': {
        const char ch = static_cast<char>(a->i);
        put_padded(o, c, d, &ch, 1);
        break;
      }
      case 'C': {
        char mb[8];
        // The argument arrives as an int and is cut to one 16-bit unit. A unit that cannot be
        // encoded prints nothing, not even padding, and does not fail the call.
        const int n = w && w->wctomb ? w->wctomb(cs, mb, static_cast<wide>(a->i & 0xffff)) : -1;
        if (n > 0 && n <= static_cast<int>(sizeof mb)) put_padded(o, c, d, mb, static_cast<size_t>(n));
        break;
      }
      case 's': {
        const char *s = static_cast<const char *>(a->p);
        // With a precision the scan stops after that many bytes, so the string needs no terminator
        // within them. A null string counts as empty but is still padded.
        const size_t len = !s ? 0 : d.prec >= 0 ? strnlen(s, static_cast<size_t>(d.prec)) : std::strlen(s);
        put_padded(o, c, d, s ? s : "", len);
        break;
      }
      case 'S': wcsfmt(o, c, cs, w, d, *a); break;
      case 'n':
        if (!a->p) break;
        // Stores the count reached so far in an integer of the size the length modifier names.
        // kinds_agree has already made sure that the argument was fetched as that same pointer
        // kind.
        switch (d.kind) {
          case kShortPtr: *static_cast<short *>(a->p) = static_cast<short>(c.n); break;
          case kLongPtr: *static_cast<long *>(a->p) = static_cast<long>(c.n); break;
          case kLongLongPtr: *static_cast<long long *>(a->p) = c.n; break;
          default: *static_cast<int *>(a->p) = static_cast<int>(c.n);
        }
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G': floating(o, c, d, *a); break;
      // The parser lets through no other conversions, so what remains here is d, u, o, x, X and p.
      default: integer(o, c, d, *a);
    }
  }
}

}  // namespace ruv_fmt
