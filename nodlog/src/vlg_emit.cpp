// Conversion emitters. Each measures its parts first, makes room for all of them at once and
// then writes them, so a failed growth appends nothing of the conversion. Digits, rounding and
// grouping come from the i18n library's numeric core.
#include "vlg_emit.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>

#include "cx_strbuff_room.h"
#include "cx_wide_shift.h"
#include "ruv_mbchar.h"
#include "ruv_numcore.h"

namespace {

// Writes consecutive parts into room already made behind the buffer's text.
class Writer {
 public:
  // Build a Writer only after reserve() has succeeded: the cursor is taken from data and length
  // once, so a growth that moved the block afterwards would leave it pointing at old memory.
  explicit Writer(CxStringBuff *b) : b_(b), p_(b->data + b->length) {}
  void bytes(const char *s, size_t n) {
    if (n <= 16) {  // most parts are a few bytes: cheaper than a call
      for (size_t i = 0; i < n; i++) p_[i] = s[i];
      p_ += n;
    } else {
      p_ = static_cast<char *>(std::memcpy(p_, s, n)) + n;
    }
  }
  // A count of zero or less writes nothing, so callers pass padding and zero counts without
  // testing them.
  void repeat(char c, int64_t n) {
    if (n <= 0) return;
    if (n <= 16) {
      for (int64_t i = 0; i < n; i++) p_[i] = c;
      p_ += n;
    } else {
      p_ = static_cast<char *>(std::memset(p_, c, static_cast<size_t>(n))) + n;
    }
  }
  // Ends the text; returns the bytes written.
  int finish() {
    // length still holds the old end here, so the distance from it is what was written. The NUL
    // goes one byte behind that and is not part of the totals given to reserve().
    const auto n = static_cast<int32_t>(p_ - (b_->data + b_->length));
    b_->length += n;
    b_->data[b_->length] = '\0';
    return n;
  }

 private:
  CxStringBuff *b_;
  char *p_;
};

// Makes room for total bytes; false (error set) when that fails or total passes INT32_MAX.
bool reserve(CxStringBuff *b, int64_t total, int *error) {
  // Totals are 64-bit so that large widths and precisions add up without wrapping, and the limit
  // is tested before the cast. Precision 2147483647 for -5 gives 1 sign, 2147483646 zeros and 1
  // digit: 2147483648, refused.
  if (total <= INT32_MAX && cxStringBuffRoomFor(b, static_cast<int32_t>(total))) return true;
  *error = 1;
  return false;
}

// Spaces before, zeros after the sign, or spaces after, for `pad` missing characters.
struct Padding {
  int64_t before = 0, zeros = 0, after = 0;
};

// '-' beats '0', and '0' falls back to spaces when zeros are not allowed. Width 8 with a body of 3
// gives pad 5; a body of 8 or more gets no padding and is not cut.
Padding padFor(int32_t flags, int64_t pad, bool zerosAllowed) {
  Padding p;
  if (pad <= 0) return p;
  if (flags & CX_PRINTF_FLAG_MINUS) p.after = pad;
  else if ((flags & CX_PRINTF_FLAG_ZERO) && zerosAllowed) p.zeros = pad;
  else p.before = pad;
  return p;
}

char signOf(bool negative, int32_t flags) {
  if (negative) return '-';
  if (flags & CX_PRINTF_FLAG_PLUS) return '+';
  if (flags & CX_PRINTF_FLAG_SPACE) return ' ';
  return 0;
}

// Space padding of a text of len bytes: before, or after with '-'.
Padding textPadding(const CxPrintfConvItem *item, int64_t len) {
  // Only the '-' flag is passed on, so '0' does not fill text with zeros. len counts bytes, and so
  // does the width here.
  return padFor(item->flags & CX_PRINTF_FLAG_MINUS, static_cast<int64_t>(item->width) - len, false);
}

int emitText(CxStringBuff *b, const CxPrintfConvItem *item, const char *text, size_t len, int *error) {
  const Padding pad = textPadding(item, static_cast<int64_t>(len));
  if (!reserve(b, pad.before + static_cast<int64_t>(len) + pad.after, error)) return 0;
  Writer w(b);
  w.repeat(' ', pad.before);
  w.bytes(text, len);
  w.repeat(' ', pad.after);
  return w.finish();
}

int emitAHex(CxStringBuff *b, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error) {
  const char sign = signOf(arg->value.f < 0, item->flags);
  const Padding pad = padFor(item->flags, static_cast<int64_t>(item->width) - (sign ? 1 : 0), true);
  int n = 0;
  if (reserve(b, pad.before + (sign ? 1 : 0) + pad.zeros + pad.after, error)) {
    Writer w(b);
    w.repeat(' ', pad.before);
    if (sign) w.bytes(&sign, 1);
    w.repeat('0', pad.zeros);
    w.repeat(' ', pad.after);
    n = w.finish();
  }
  *error = 1;  // hexadecimal floating text is not produced
  return n;
}

}  // namespace

// Groups by the separator and group sizes of the current C locale. The result is right-aligned in
// area, which is why the callers here read its last n bytes and not its first.
int cxPrintfDoThousandSep(const char *digits, int count, char *area, int size) {
  if (digits == nullptr || area == nullptr || count <= 0 || size <= 0) return 0;
  const lconv *lc = std::localeconv();
  return static_cast<int>(ruv_num_group(digits, static_cast<size_t>(count), lc->thousands_sep, lc->grouping,
                                        area, static_cast<size_t>(size)));
}

int cxPrintfEmitInteger(CxStringBuff *b, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error) {
  if (error == nullptr) return 0;
  *error = 0;
  if (b == nullptr || item == nullptr || arg == nullptr) return 0;
  const char conv = item->conversion;
  uint64_t v = conv == 'p' ? reinterpret_cast<uintptr_t>(arg->value.p) : arg->value.u;
  int32_t flags = item->flags;
  int64_t prec = item->precision;
  if (prec >= 0) {
    if (prec == 0 && v == 0) return 0;  // nothing at all, not even padding
    // As in C's printf, a given precision switches '0' off: width 8, precision 3 and value 5 give
    // five spaces and "005".
    flags &= ~CX_PRINTF_FLAG_ZERO;
  } else {
    prec = 1;
  }
  char prefix[2];
  size_t prefixLen = 0;
  if (conv == 'd') {
    const bool negative = static_cast<int64_t>(v) < 0;
    if (negative) v = 0 - v;  // the most negative value keeps its true magnitude
    if (const char s = signOf(negative, flags)) prefix[prefixLen++] = s;
  }
  const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  // The digits finish at end, so the text starts at end - count. Octal is the longest case: 64
  // bits need 22 digits.
  char digits[24];
  char *end = digits + sizeof digits;
  const int count = ruv_num_utoa(v, base, conv == 'X', end);
  const char *text = end - count;
  size_t len = static_cast<size_t>(count);
  char grouped[320];
  if ((flags & CX_PRINTF_FLAG_GROUP) && (conv == 'd' || conv == 'u') && count > 0) {
    len = static_cast<size_t>(cxPrintfDoThousandSep(text, count, grouped, sizeof grouped));
    text = grouped + sizeof grouped - len;
  }
  // Precision counts digits and not separators, hence count and not len. Precision 6 for 1234 puts
  // two zeros before the grouped text: "001,234" where the locale groups by threes with a comma.
  int64_t zeros = std::max<int64_t>(0, prec - count);
  if ((flags & CX_PRINTF_FLAG_ALT) && count > 0) {
    if (conv == 'o') {
      // '#' asks for a leading zero in octal, and zeros from the precision already serve: 8 prints
      // as "010", and as "0010" with precision 4.
      zeros = std::max<int64_t>(zeros, 1);
    } else if (conv == 'x' || conv == 'X' || conv == 'p') {
      prefix[0] = '0';
      prefix[1] = conv == 'X' ? 'X' : 'x';
      prefixLen = 2;
    }
  }
  const int64_t body = static_cast<int64_t>(prefixLen) + zeros + static_cast<int64_t>(len);
  // Zero padding joins the precision zeros between prefix and digits: 255 as 'x' with '#', '0' and
  // width 8 has the body "0xff", pad 4, and prints "0x0000ff".
  const Padding pad = padFor(flags, static_cast<int64_t>(item->width) - body, true);
  if (!reserve(b, pad.before + body + pad.zeros + pad.after, error)) return 0;
  Writer w(b);
  w.repeat(' ', pad.before);
  w.bytes(prefix, prefixLen);
  w.repeat('0', zeros + pad.zeros);
  w.bytes(text, len);
  w.repeat(' ', pad.after);
  return w.finish();
}

int cxPrintfEmitDouble(CxStringBuff *b, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error) {
  if (error == nullptr) return 0;
  *error = 0;
  if (b == nullptr || item == nullptr || arg == nullptr) return 0;
  const char conv = item->conversion;
  if (conv == 'a' || conv == 'A') return emitAHex(b, item, arg, error);
  const bool alt = (item->flags & CX_PRINTF_FLAG_ALT) != 0;
  ruv_num_parts parts;
  ruv_num_digits digits;
  ruv_num_float_parts(arg->value.f, conv, item->precision, alt, &parts, &digits);
  const char sign = signOf(digits.negative, item->flags);
  const lconv *lc = std::localeconv();
  const char *point = lc->decimal_point != nullptr && *lc->decimal_point ? lc->decimal_point : ".";
  const size_t pointLen = std::strlen(point);

  // Integer digits and the zeros of values from 10^34 up, grouped together when asked.
  const char *intText = parts.intDigits;
  size_t intLen = static_cast<size_t>(parts.intDigitCount);
  int64_t intZeros = parts.intZeros;
  // Declared outside the branch because intText may point into it until the parts are written.
  std::string grouped;
  if ((item->flags & CX_PRINTF_FLAG_GROUP) && (conv == 'f' || conv == 'g' || conv == 'G') && !digits.special) {
    std::string all(intText, intLen);
    // The zeros must be in place before grouping, which counts from the right: "12" with four
    // zeros becomes "120,000", while "12" alone would get no separator.
    all.append(static_cast<size_t>(intZeros), '0');
    const size_t sepLen = std::strlen(lc->thousands_sep);
    // Room for a separator after each digit plus one byte: six digits and a one-byte separator
    // give 13. "120,000" fills the last 7, and the 6 unused bytes in front are erased below.
    grouped.resize(all.size() * (sepLen + 1) + 1);
    const auto n = static_cast<size_t>(cxPrintfDoThousandSep(all.data(), static_cast<int>(all.size()),
                                                             grouped.data(), static_cast<int>(grouped.size())));
    grouped.erase(0, grouped.size() - n);
    intText = grouped.data();
    intLen = n;
    // These zeros are now inside the grouped text and must not be written again.
    intZeros = 0;
  }
  const size_t fracLen = static_cast<size_t>(parts.fracDigitCount);
  const size_t expLen = std::min(static_cast<size_t>(parts.exponentLength), sizeof parts.exponent);
  // The width counts the decimal point as one character, whatever its bytes.
  const int64_t shown = (sign ? 1 : 0) + static_cast<int64_t>(intLen) + intZeros + (parts.point ? 1 : 0) +
                        parts.leadFracZeros + static_cast<int64_t>(fracLen) + parts.trailZeros +
                        static_cast<int64_t>(expLen);
  const Padding pad = padFor(item->flags, static_cast<int64_t>(item->width) - shown, digits.special == 0);
  // Swaps the one character counted for the point for its real size. "1.5" with a three-byte point
  // shows 3 characters and takes 5 bytes; at width 6 it gets 3 of padding, 8 bytes in all.
  const int64_t bytes = shown + (parts.point ? static_cast<int64_t>(pointLen) - 1 : 0);
  if (!reserve(b, pad.before + pad.zeros + bytes + pad.after, error)) return 0;
  Writer w(b);
  w.repeat(' ', pad.before);
  if (sign) w.bytes(&sign, 1);
  w.repeat('0', pad.zeros);
  w.bytes(intText, intLen);
  w.repeat('0', intZeros);
  if (parts.point) w.bytes(point, pointLen);
  w.repeat('0', parts.leadFracZeros);
  w.bytes(parts.fracDigits, fracLen);
  w.repeat('0', parts.trailZeros);
  w.bytes(parts.exponent, expLen);
  w.repeat(' ', pad.after);
  return w.finish();
}

int cxPrintfEmitUChars(CxStringBuff *b, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error) {
  if (error == nullptr) return 0;
  *error = 0;
  // Unlike the number emitters, the text emitters report a NULL argument as an error.
  if (b == nullptr || item == nullptr || arg == nullptr) {
    *error = 1;
    return 0;
  }
  if (item->conversion == 'c') {
    const auto c = static_cast<char>(arg->value.u & 0xFF);
    return emitText(b, item, &c, 1, error);
  }
  const auto *s = static_cast<const char *>(arg->value.p);
  if (s == nullptr) {
    *error = 1;
    return 0;
  }
  // With a precision, at most that many bytes are read, so such a text needs no NUL within them.
  const size_t len = item->precision >= 0 ? strnlen(s, static_cast<size_t>(item->precision)) : std::strlen(s);
  return emitText(b, item, s, len, error);
}

int cxPrintfEmitWChars(ruv_cs_t *cs, CxStringBuff *b, const CxPrintfConvItem *item, const CxPrintfArg *arg,
                       int *error) {
  if (error == nullptr) return 0;
  *error = 0;
  if (b == nullptr || item == nullptr || arg == nullptr) {
    *error = 1;
    return 0;
  }
  if (item->conversion == 'C' || item->conversion == 'c') {
    char bytes[12];
    cs = cxWideStart(cs);
    const int n = ruv_wctomb(cs, bytes, static_cast<wide>(arg->value.u & 0xFFFF));
    if (n < 0) {
      ruv_wctomb(cs, nullptr, 0);
      *error = 1;
      return 0;
    }
    // The closing bytes go right behind the character and count as text, so they take up width
    // too.
    const int c = cxWideClosing(cs, bytes + n);
    ruv_wctomb(cs, nullptr, 0);
    return emitText(b, item, bytes, static_cast<size_t>(n + c), error);
  }
  const auto *ws = static_cast<const wide *>(arg->value.p);
  if (ws == nullptr) {
    *error = 1;
    return 0;
  }
  // The text is encoded straight behind the buffer's text; padding before it is made by
  // moving it up, which spares a second encoding pass.
  const int32_t start = b->length;
  if (!CxStringBuffAppendWStrN(b, cs, ws, item->precision >= 0 ? item->precision : -1)) {
    // Cuts off whatever was encoded before the failure, so the text ends where it did on entry.
    if (b->data != nullptr) b->data[b->length = start] = '\0';
    *error = 1;
    return 0;
  }
  const int32_t len = b->length - start;
  const Padding pad = textPadding(item, len);
  // Padding can be measured only once the encoded length is known, so a failure here has to take
  // the encoded text back out.
  if (!reserve(b, pad.before + pad.after, error)) {
    if (b->data != nullptr) b->data[b->length = start] = '\0';
    return 0;
  }
  if (pad.before > 0) {
    // data is read after reserve(), which may move the block. With start 4, length 3 and width 5,
    // bytes 4 to 6 move to 6 to 8, spaces fill 4 and 5, and length goes from 7 to 9.
    char *at = b->data + start;
    std::memmove(at + pad.before, at, static_cast<size_t>(len));
    std::memset(at, ' ', static_cast<size_t>(pad.before));
    b->length += static_cast<int32_t>(pad.before);
  }
  Writer w(b);
  w.repeat(' ', pad.after);
  // Needed even without padding behind: moving the text up overwrites the old NUL, and finish()
  // writes the new one.
  w.finish();
  return b->length - start;
}
