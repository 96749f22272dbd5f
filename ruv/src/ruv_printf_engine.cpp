// printf engine in three passes: parse (directives and argument kinds), fetch (every argument
// in index order), write. Numbers come from the numeric core; grouping and the decimal point
// from the C library's current locale.
#include "ruv_printf_engine.h"

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ruv_numcore.h"

namespace {

// Format flags of a directive.
enum : unsigned {
  kFlagMinus = 1,
  kFlagPlus = 2,
  kFlagSpace = 4,
  kFlagAlt = 8,
  kFlagZero = 16,
  kFlagGroup = 32,
};

// What a directive takes from the argument list.
enum : unsigned char { kUsesValue = 1, kUsesWidth = 2, kUsesPrec = 4 };

// A growable array of trivially copyable records, its first N in place, so that a typical
// call allocates nothing; grown by N records at a time. push_back and resize throw
// std::bad_alloc when memory runs out.
template <typename T, size_t N>
class SmallVec {
 public:
  size_t size() const { return size_; }
  T *begin() { return data_; }
  T *end() { return data_ + size_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }
  T &operator[](size_t i) { return data_[i]; }
  const T &operator[](size_t i) const { return data_[i]; }
  void push_back(const T &v) {
    if (size_ == cap_) reserve(cap_ + N);
    data_[size_++] = v;
  }
  // Grows to n records, each a copy of v.
  void resize(size_t n, const T &v) {
    if (n > cap_) reserve(n);
    for (; size_ < n; size_++) data_[size_] = v;
  }

 private:
  void reserve(size_t n) {
    std::unique_ptr<T[]> bigger(new T[n]);
    std::memcpy(static_cast<void *>(bigger.get()), data_, size_ * sizeof(T));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    cap_ = n;
  }
  T local_[N];
  std::unique_ptr<T[]> heap_;
  T *data_ = local_;
  size_t size_ = 0;
  size_t cap_ = N;
};

struct Directive {
  unsigned char consumes;
  const char *lit;  // literal run, or the text of an invalid directive
  size_t litLen;
  unsigned flags;
  int width;
  int widthArg;
  int prec;  // -1: none
  int precArg;
  char length;  // 0, 'h', 'l', 'L'
  char conv;    // normalised; 0 for literal text
  int argIndex;
  int kind;
};

struct Arg {
  int kind;
  union {
    int64_t i;
    void *p;
    long double f;
  };
};

using Directives = SmallVec<Directive, 20>;
using Args = SmallVec<Arg, 16>;

// Argument kinds, by directive.
enum {
  kInt = 1, kShort = 2, kLong = 3, kUInt = 4, kUShort = 5, kULong = 6, kDouble = 7, kLongDouble = 8,
  kWideChar = 10, kString = 11, kPointer = 12, kIntPtr = 13, kShortPtr = 14, kLongPtr = 15,
  kWideString = 16, kLongLong = 17, kULongLong = 18, kLongLongPtr = 19,
};

// Kind by conversion and length modifier (none, h, l, L); 0: invalid combination is not
// possible here, every listed conversion takes every modifier.
struct KindRow {
  char conv;
  int kinds[4];
};
const KindRow kKindTable[] = {
    {'d', {kInt, kShort, kLong, kLongLong}},
    {'o', {kUInt, kUShort, kULong, kULongLong}},
    {'u', {kUInt, kUShort, kULong, kULongLong}},
    {'x', {kUInt, kUShort, kULong, kULongLong}},
    {'X', {kUInt, kUShort, kULong, kULongLong}},
    {'e', {kDouble, kDouble, kDouble, kLongDouble}},
    {'E', {kDouble, kDouble, kDouble, kLongDouble}},
    {'f', {kDouble, kDouble, kDouble, kLongDouble}},
    {'g', {kDouble, kDouble, kDouble, kLongDouble}},
    {'G', {kDouble, kDouble, kDouble, kLongDouble}},
    {'c', {kInt, kInt, kInt, kInt}},
    {'C', {kWideChar, kWideChar, kWideChar, kWideChar}},
    {'s', {kString, kString, kString, kString}},
    {'S', {kWideString, kWideString, kWideString, kWideString}},
    {'p', {kPointer, kPointer, kPointer, kPointer}},
    {'n', {kIntPtr, kShortPtr, kLongPtr, kLongLongPtr}},
};

int kind_of(char conv, char length) {
  const int col = length == 'h' ? 1 : length == 'l' ? 2 : length == 'L' ? 3 : 0;
  for (const auto &r : kKindTable)
    if (r.conv == conv) return r.kinds[col];
  return -1;
}

struct FlagRow {
  char c;
  unsigned flag;
};
const FlagRow kFlagTable[] = {{'-', kFlagMinus}, {'+', kFlagPlus}, {' ', kFlagSpace},
                              {'#', kFlagAlt},   {'0', kFlagZero}, {'\'', kFlagGroup}};

unsigned flag_of(char c) {
  for (const auto &r : kFlagTable)
    if (r.c == c) return r.flag;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at *p (0 when there are no digits). False when it overflows an int;
// *p is then past the digits all the same.
bool get_fmt_num(const char *&p, int &out) {
  long long n = 0;
  bool ok = true;
  for (; is_digit(*p); p++) {
    if (ok) n = n * 10 + (*p - '0');
    if (n > INT_MAX) ok = false;
  }
  out = ok ? static_cast<int>(n) : 0;
  return ok;
}

// "*" or "*n$" at p (p past the '*'): the argument index, or -1 when refused.
int star_arg(const char *&p, int &seq) {
  const char *q = p;
  int n = 0;
  if (is_digit(*q) && get_fmt_num(q, n) && n > 0 && *q == '$') {
    p = q + 1;
    if (n > kFmtMaxPositional) return -1;
    return n - 1;
  }
  // Digits without '$' stay in place and end the directive as an invalid conversion.
  return seq++;
}

// Parses the whole format into `dirs`; returns the number of argument indexes (highest + 1).
int process_fmt(const char *fmt, Directives &dirs) {
  int seq = 0;    // sequential counter
  int high = -1;  // highest index used
  const char *s = fmt;
  for (;;) {
    const char *pct = std::strchr(s, '%');
    const size_t litLen = pct ? static_cast<size_t>(pct - s) : std::strlen(s);
    if (litLen || !pct) {
      Directive lit{};
      lit.lit = s;
      lit.litLen = litLen;
      dirs.push_back(lit);
    }
    if (!pct) break;
    const int seqBefore = seq, highBefore = high;
    Directive d{};
    d.prec = -1;
    d.widthArg = d.precArg = d.argIndex = -1;
    const char *p = pct + 1;
    bool refused = false;
    bool positional = false;
    if (*p != '0') {
      int n = 0;
      const char *q = p;
      bool ok = get_fmt_num(q, n);
      if (q != p) {
        if (!ok) {
          refused = true;
        } else if (n > 0 && *q == '$') {
          if (n > kFmtMaxPositional) refused = true;
          d.argIndex = n - 1;
          positional = true;
          q++;
        } else {
          d.width = n;
        }
      }
      p = q;
    }
    for (unsigned f; (f = flag_of(*p)) != 0; p++) d.flags |= f;
    if (*p == '*') {
      p++;
      d.widthArg = star_arg(p, seq);
      if (d.widthArg < 0) refused = true;
      d.consumes |= kUsesWidth;
    } else if (is_digit(*p)) {
      if (!get_fmt_num(p, d.width)) refused = true;
    }
    if (*p == '.') {
      p++;
      if (*p == '*') {
        p++;
        d.precArg = star_arg(p, seq);
        if (d.precArg < 0) refused = true;
        d.consumes |= kUsesPrec;
      } else if (*p == '-') {
        p++;
        int ignored = 0;
        if (!get_fmt_num(p, ignored)) refused = true;
        d.prec = -1;
      } else {
        if (!get_fmt_num(p, d.prec)) refused = true;
      }
    }
    if (*p == 'l') {
      d.length = p[1] == 'l' ? 'L' : 'l';
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'L' || *p == 'h') {
      d.length = *p++;
    }
    char conv = *p;
    if (conv == 'i') conv = 'd';
    if (d.length == 'l' && conv == 's') conv = 'S';
    if (d.length == 'l' && conv == 'c') conv = 'C';
    const int kind = conv == '%' ? 0 : conv ? kind_of(conv, d.length) : -1;
    if (kind < 0 || refused) {
      // The whole directive prints as text and consumes nothing.
      seq = seqBefore;
      high = highBefore;
      Directive lit{};
      lit.lit = pct;
      lit.litLen = static_cast<size_t>(p - pct) + (*p ? 1 : 0);
      dirs.push_back(lit);
      s = *p ? p + 1 : p;
      continue;
    }
    d.conv = conv;
    if (conv != '%') {
      d.consumes |= kUsesValue;
      if (!positional) d.argIndex = seq++;
      d.kind = kind;
    } else {
      d.argIndex = -1;
    }
    for (int idx : {d.argIndex, d.widthArg, d.precArg})
      if (idx > high) high = idx;
    dirs.push_back(d);
    s = p + 1;
  }
  if (seq - 1 > high) high = seq - 1;
  return high + 1;
}

// Output context: the writer for the mode, the destination and the stream buffer.
struct Out {
  using Writer = int (*)(Out &, const char *text, size_t len, long pad, char padChar);
  Writer write;
  char *pos;        // string mode
  FILE *stream;     // stream mode
  char buf[496];
  size_t fill;
};

int write_to_string(Out &o, const char *text, size_t len, long pad, char padChar) {
  const size_t padLen = static_cast<size_t>(pad < 0 ? -pad : pad);
  if (pad > 0) o.pos = static_cast<char *>(std::memset(o.pos, padChar, padLen)) + padLen;
  if (len) o.pos = static_cast<char *>(std::memcpy(o.pos, text, len)) + len;
  if (pad < 0) o.pos = static_cast<char *>(std::memset(o.pos, padChar, padLen)) + padLen;
  return static_cast<int>(std::min<size_t>(len + padLen, INT_MAX));
}

bool flush_buffer(Out &o) {
  if (o.fill && std::fwrite(o.buf, 1, o.fill, o.stream) != o.fill) return false;
  o.fill = 0;
  return true;
}

// Appends `n` bytes (or `n` copies of `c` when text is NULL) through the buffer.
bool buffer_bytes(Out &o, const char *text, size_t n, char c) {
  while (n) {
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

int write_to_buffer(Out &o, const char *text, size_t len, long pad, char padChar) {
  const size_t padLen = static_cast<size_t>(pad < 0 ? -pad : pad);
  if (pad > 0 && !buffer_bytes(o, nullptr, padLen, padChar)) return -1;
  if (len && !buffer_bytes(o, text, len, 0)) return -1;
  if (pad < 0 && !buffer_bytes(o, nullptr, padLen, padChar)) return -1;
  return static_cast<int>(std::min<size_t>(len + padLen, INT_MAX));
}

// Running byte count, kept within an int.
struct Count {
  long long n = 0;
  bool failed = false;
  void add(Out &o, const char *text, size_t len, long pad = 0, char padChar = ' ') {
    if (failed) return;
    const long long more = static_cast<long long>(len) + (pad < 0 ? -pad : pad);
    if (n + more > INT_MAX || o.write(o, text, len, pad, padChar) < 0) {
      failed = true;
      return;
    }
    n += more;
  }
};

// Space padding of a text of `len` bytes to `width`: before, or after with '-'.
long pad_of(const Directive &d, size_t len) {
  long pad = static_cast<long>(d.width) - static_cast<long>(len);
  if (pad <= 0) return 0;
  return (d.flags & kFlagMinus) ? -pad : pad;
}

void put_padded(Out &o, Count &c, const Directive &d, const char *text, size_t len) {
  c.add(o, text, len, pad_of(d, len));
}

// Integer conversions d, u, o, x, X and p.
void integer(Out &o, Count &c, const Directive &d, const Arg &a) {
  char conv = d.conv == 'p' ? 'X' : d.conv;
  uint64_t v = d.conv == 'p' ? reinterpret_cast<uintptr_t>(a.p) : static_cast<uint64_t>(a.i);
  int prec = d.prec;
  unsigned flags = d.flags;
  if (prec >= 0) flags &= ~kFlagZero;
  else prec = 1;
  if (d.prec == 0 && v == 0) return;  // nothing at all, not even padding
  char sign[2] = {0, 0};
  size_t signLen = 0;
  if (conv == 'd') {
    const auto sv = static_cast<int64_t>(v);
    if (sv < 0) {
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
  char digits[32];
  char *end = digits + sizeof digits;
  size_t n = static_cast<size_t>(ruv_num_utoa(v, base, conv == 'X', end));
  const char *text = end - n;
  char grouped[320];
  if ((flags & kFlagGroup) && (conv == 'd' || conv == 'u') && n) {
    const lconv *lc = std::localeconv();
    n = ruv_num_group(text, n, lc->thousands_sep, lc->grouping, grouped, sizeof grouped);
    text = grouped + sizeof grouped - n;
  }
  long zeros = std::max(0L, static_cast<long>(prec) - static_cast<long>(n));
  if ((flags & kFlagAlt) && n) {
    if (conv == 'o') {
      zeros = std::max(zeros, 1L);
    } else if (conv == 'x' || conv == 'X') {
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
    std::vector<char> area(all.size() * (sepLen + 1) + 1);
    const size_t n = ruv_num_group(all.data(), all.size(), lc->thousands_sep, lc->grouping, area.data(), area.size());
    groupedText.assign(area.data() + area.size() - n, n);
    intText = groupedText.data();
    intLen = n;
    intZeros = 0;
  }
  const size_t fracLen = static_cast<size_t>(parts.fracDigitCount);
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
  c.add(o, intText, intLen, zeroPad, '0');
  if (intZeros) c.add(o, nullptr, 0, static_cast<long>(intZeros), '0');
  if (parts.point) c.add(o, point, pointLen);
  c.add(o, parts.fracDigits, fracLen, parts.leadFracZeros, '0');
  if (parts.trailZeros) c.add(o, nullptr, 0, parts.trailZeros, '0');
  if (parts.exponentLength) c.add(o, parts.exponent, static_cast<size_t>(parts.exponentLength));
  if (spacesAfter) c.add(o, nullptr, 0, -spacesAfter);
}

// %S: a UCS-2 string converted into the handle's code set.
void wcsfmt(Out &o, Count &c, ruv_cs_t *cs, const ruv_printf_wide *w, const Directive &d, const Arg &a) {
  const auto *ws = static_cast<const wide *>(a.p);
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
  if (d.prec > 0 && static_cast<size_t>(d.prec) < limit) limit = static_cast<size_t>(d.prec);
  std::unique_ptr<char[]> buf(new (std::nothrow) char[limit + 1]);
  if (!buf) {
    long exact = w->wcstombs(cs, nullptr, ws, limit);
    if (exact >= 0) buf.reset(new (std::nothrow) char[static_cast<size_t>(exact) + 1]);
    if (!buf) {
      c.failed = true;
      return;
    }
    limit = static_cast<size_t>(exact);
  }
  long n = w->wcstombs(cs, buf.get(), ws, limit);
  if (n < 0) {
    c.failed = true;
    return;
  }
  put_padded(o, c, d, buf.get(), static_cast<size_t>(n));
}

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
      d.prec = pv < 0 ? -1 : pv;
    }
    const Arg *a = d.argIndex >= 0 ? &args[static_cast<size_t>(d.argIndex)] : nullptr;
    switch (d.conv) {
      case '%': put_padded(o, c, d, "%", 1); break;
      case 'c': {
        const char ch = static_cast<char>(a->i);
        put_padded(o, c, d, &ch, 1);
        break;
      }
      case 'C': {
        char mb[8];
        const int n = w && w->wctomb ? w->wctomb(cs, mb, static_cast<wide>(a->i & 0xffff)) : -1;
        if (n > 0) put_padded(o, c, d, mb, static_cast<size_t>(n));
        break;
      }
      case 's': {
        const char *s = static_cast<const char *>(a->p);
        const size_t len = !s ? 0 : d.prec >= 0 ? strnlen(s, static_cast<size_t>(d.prec)) : std::strlen(s);
        put_padded(o, c, d, s ? s : "", len);
        break;
      }
      case 'S': wcsfmt(o, c, cs, w, d, *a); break;
      case 'n':
        if (!a->p) break;
        switch (d.kind) {
          case kShortPtr: *static_cast<short *>(a->p) = static_cast<short>(c.n); break;
          case kLongPtr: *static_cast<long *>(a->p) = static_cast<long>(c.n); break;
          case kLongLongPtr: *static_cast<long long *>(a->p) = c.n; break;
          default: *static_cast<int *>(a->p) = static_cast<int>(c.n);
        }
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G': floating(o, c, d, *a); break;
      default: integer(o, c, d, *a);
    }
  }
}

// Fetches every argument in index order; false when an index has no kind.
bool process_args(Args &args, va_list ap) {
  for (Arg &a : args) {
    switch (a.kind) {
      case kInt: case kShort: case kWideChar: a.i = va_arg(ap, int); break;
      case kLong: a.i = va_arg(ap, long); break;
      case kUInt: case kUShort: a.i = static_cast<int64_t>(va_arg(ap, unsigned int)); break;
      case kULong: a.i = static_cast<int64_t>(va_arg(ap, unsigned long)); break;
      case kLongLong: a.i = va_arg(ap, long long); break;
      case kULongLong: a.i = static_cast<int64_t>(va_arg(ap, unsigned long long)); break;
      case kDouble: a.f = va_arg(ap, double); break;
      case kLongDouble: a.f = va_arg(ap, long double); break;
      case kString: case kPointer: case kIntPtr: case kShortPtr: case kLongPtr: case kLongLongPtr:
      case kWideString: a.p = va_arg(ap, void *); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

int ruv_dofmt(ruv_cs_t *cs, const ruv_printf_wide *wideOps, int mode, void *dest, const char *format,
              va_list ap) {
  if (!format || !dest) return -1;
  try {
    Directives dirs;
    const int nargs = process_fmt(format, dirs);
    Args args;
    args.resize(static_cast<size_t>(nargs), Arg{0, {0}});
    for (const Directive &d : dirs) {
      if (d.consumes & kUsesValue) args[static_cast<size_t>(d.argIndex)].kind = d.kind;
      if (d.consumes & kUsesWidth) args[static_cast<size_t>(d.widthArg)].kind = kInt;
      if (d.consumes & kUsesPrec) args[static_cast<size_t>(d.precArg)].kind = kInt;
    }
    if (!process_args(args, ap)) return -1;

    Out o;
    o.fill = 0;
    if (mode == RUV_FMT_STRING) {
      o.write = write_to_string;
      o.pos = static_cast<char *>(dest);
      o.stream = nullptr;
    } else {
      o.write = write_to_buffer;
      o.pos = nullptr;
      o.stream = static_cast<FILE *>(dest);
    }
    Count c;
    print_all(o, c, cs, wideOps, dirs, args);
    if (mode == RUV_FMT_STRING) *o.pos = '\0';
    else if (!flush_buffer(o)) c.failed = true;
    return c.failed ? -1 : static_cast<int>(c.n);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}
