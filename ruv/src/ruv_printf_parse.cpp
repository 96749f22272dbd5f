// printf format parser: one directive record per conversion and per run of literal text.
#include "ruv_printf_parse.h"

#include <array>
#include <climits>
#include <iterator>

#include "ruv_printf_engine.h"

namespace ruv_fmt {

namespace {

// Kind by conversion and length modifier (none, h, l, L); a conversion not listed is invalid.
struct KindRow {
  char conv;
  int kinds[4];
};
// The character i has no row because process_fmt turns it into d first. A modifier that means
// nothing to a conversion is accepted without effect, so %hf still takes a double.
constexpr KindRow kKindTable[] = {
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

// Row of kKindTable by conversion character, -1 for none: the parser looks up every directive.
constexpr std::array<signed char, 128> kKindRow = [] {
  std::array<signed char, 128> a{};
  // Row 0 is a real row, so an empty entry has to be -1 and not the zero of the initialiser.
  a.fill(-1);
  for (size_t i = 0; i < std::size(kKindTable); i++) a[static_cast<unsigned char>(kKindTable[i].conv)] = static_cast<signed char>(i);
  return a;
}();

int kind_of(char conv, char length) {
  const int col = length == 'h' ? 1 : length == 'l' ? 2 : length == 'L' ? 3 : 0;
  // Going through unsigned char keeps bytes of 128 and up from becoming negative indexes; the
  // bounds test then makes them invalid conversions.
  const auto c = static_cast<unsigned char>(conv);
  const int row = c < kKindRow.size() ? kKindRow[c] : -1;
  return row < 0 ? -1 : kKindTable[row].kinds[col];
}

struct FlagRow {
  char c;
  unsigned flag;
};
constexpr FlagRow kFlagTable[] = {{'-', kFlagMinus}, {'+', kFlagPlus}, {' ', kFlagSpace},
                              {'#', kFlagAlt},   {'0', kFlagZero}, {'\'', kFlagGroup}};

constexpr std::array<unsigned char, 128> kFlagOf = [] {
  std::array<unsigned char, 128> a{};
  for (const auto &r : kFlagTable) a[static_cast<unsigned char>(r.c)] = static_cast<unsigned char>(r.flag);
  return a;
}();

// Returns 0 for anything that is not a flag, the terminating NUL included, which ends the flag
// loop in process_fmt.
unsigned flag_of(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < kFlagOf.size() ? kFlagOf[u] : 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at *p (0 when there are no digits). False when it overflows an int;
// *p is then past the digits all the same.
bool get_fmt_num(const char *&p, int &out) {
  long long n = 0;
  bool ok = true;
  for (; is_digit(*p); p++) {
    // n is at most INT_MAX before this step, so multiplying by ten cannot overflow a long long.
    // After an overflow the digits are still skipped but no longer added.
    if (ok) n = n * 10 + (*p - '0');
    if (n > INT_MAX) ok = false;
  }
  out = ok ? static_cast<int>(n) : 0;
  return ok;
}

// "*" or "*n$" at p (p past the '*'): the argument index, or -1 when refused.
int star_arg(const char *&p, int &seq) {
  // Looks ahead on a copy, so p moves only when a complete "n$" is found. "*3$" returns index 2
  // and leaves seq alone.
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

}  // namespace

// Walks the format from one '%' to the next, recording the text before it and then the directive.
// The walk ends with a literal record, possibly empty, so `dirs` is never left without one.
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
    // A '*' takes its index before the conversion character is known to be valid. These copies let
    // a rejected directive give it back: in "%*y %d" the %d still reads index 0.
    const int seqBefore = seq, highBefore = high;
    Directive d{};
    d.prec = -1;
    d.widthArg = d.precArg = d.argIndex = -1;
    const char *p = pct + 1;
    bool refused = false;
    bool positional = false;
    // A leading 0 is a flag, not the start of a number. Other digits are an argument number if '$'
    // follows, and the width if not.
    if (*p != '0') {
      int n = 0;
      const char *q = p;
      bool ok = get_fmt_num(q, n);
      if (q != p) {
        if (!ok) {
          refused = true;
        } else if (n > 0 && *q == '$') {
          // Parsing goes on after a refusal so that the literal text covers the directive up to
          // its conversion character.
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
        // A negative precision counts as none; its digits are still read so that parsing resumes
        // behind them.
        p++;
        int ignored = 0;
        if (!get_fmt_num(p, ignored)) refused = true;
        d.prec = -1;
      } else {
        // A point without digits gives precision 0, since get_fmt_num then stores 0.
        if (!get_fmt_num(p, d.prec)) refused = true;
      }
    }
    if (*p == 'l') {
      // "ll" is folded into 'L', which selects the long long column for integers and long double
      // for floating conversions.
      d.length = p[1] == 'l' ? 'L' : 'l';
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'L' || *p == 'h') {
      d.length = *p++;
    }
    char conv = *p;
    if (conv == 'i') conv = 'd';
    if (d.length == 'l' && conv == 's') conv = 'S';
    if (d.length == 'l' && conv == 'c') conv = 'C';
    // '%' gets kind 0 because it takes no value. A format that ends inside a directive has a NUL
    // here and is rejected.
    const int kind = conv == '%' ? 0 : conv ? kind_of(conv, d.length) : -1;
    if (kind < 0 || refused) {
      // The whole directive prints as text and consumes nothing.
      seq = seqBefore;
      high = highBefore;
      Directive lit{};
      lit.lit = pct;
      // The terminating NUL is not counted as text, and s stays on it so that the next round ends
      // the loop.
      lit.litLen = static_cast<size_t>(p - pct) + (*p ? 1 : 0);
      dirs.push_back(lit);
      s = *p ? p + 1 : p;
      continue;
    }
    d.conv = conv;
    d.lit = pct;
    d.litLen = static_cast<size_t>(p - pct) + 1;
    if (conv != '%') {
      d.consumes |= kUsesValue;
      // The value takes its index after any '*', so "%*.*f" uses 0 for the width, 1 for the
      // precision and 2 for the value.
      if (!positional) d.argIndex = seq++;
      d.kind = kind;
    } else {
      // "%3$%" names an argument but takes none, so the index must not raise the argument count.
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

// Indexes that no directive names keep kind 0, which makes process_args fail. "%3$d %1$d" sizes
// the table to 3 and leaves index 1 without a kind, so the call fails before anything is written.
void set_arg_kinds(const Directives &dirs, int nargs, Args &args) {
  args.resize(static_cast<size_t>(nargs), Arg{0, {0}});
  for (const Directive &d : dirs) {
    if (d.consumes & kUsesValue) args[static_cast<size_t>(d.argIndex)].kind = d.kind;
    if (d.consumes & kUsesWidth) args[static_cast<size_t>(d.widthArg)].kind = kInt;
    if (d.consumes & kUsesPrec) args[static_cast<size_t>(d.precArg)].kind = kInt;
  }
}

namespace {

bool is_integer_kind(int k) {
  switch (k) {
    case kInt: case kShort: case kLong: case kUInt: case kUShort: case kULong: case kWideChar:
    case kLongLong: case kULongLong: return true;
    default: return false;
  }
}

bool is_pointer_kind(int k) {
  switch (k) {
    case kString: case kPointer: case kIntPtr: case kShortPtr: case kLongPtr: case kLongLongPtr:
    case kWideString: return true;
    default: return false;
  }
}

}  // namespace

// Integers share one 64-bit field and floating values one long double, so kinds within either
// group can stand in for each other. Pointers to different integer types do not agree, which keeps
// %n from storing through a pointer fetched for another size.
bool kinds_agree(int kind, int fetched) {
  if (kind == fetched) return true;
  if (is_integer_kind(kind)) return is_integer_kind(fetched);
  if (kind == kDouble || kind == kLongDouble) return fetched == kDouble || fetched == kLongDouble;
  return kind == kPointer && is_pointer_kind(fetched);
}

// A variable argument list can be read only in order and with the right type, so an index of
// unknown kind ends the fetch: its size, and thus the place of the next argument, is unknown.
bool process_args(Args &args, va_list ap) {
  for (Arg &a : args) {
    switch (a.kind) {
      // Arguments narrower than int arrive promoted to int, so these kinds are read as int.
      case kInt: case kShort: case kWideChar: a.i = va_arg(ap, int); break;
      case kLong: a.i = va_arg(ap, long); break;
      // Read as unsigned, the value widens with zeros: 4294967295 stays that number and does not
      // become -1.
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

}  // namespace ruv_fmt
