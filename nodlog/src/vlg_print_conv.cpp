// One conversion at a time: value taking, emitter choice and the single-pass driver.
#include "vlg_print_conv.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <sys/types.h>

#include "cx_strbuff_room.h"
#include "vlg_emit.h"
#include "vlg_print_parse.h"

namespace {

bool appendBytes(CxStringBuff *b, const char *s, int32_t n) {
  if (!cxStringBuffRoomFor(b, n)) return false;
  std::memcpy(b->data + b->length, s, static_cast<size_t>(n));
  b->length += n;
  b->data[b->length] = '\0';
  return true;
}

// Widths and precisions up to this are formatted in the single pass.
constexpr int32_t kLargeField = 4096;

// What "%d" gives without flags, width or precision: the sign and the decimal digits.
bool appendDecimal(CxStringBuff *b, int64_t value, int *count) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  if (ec != std::errc()) return false;
  *count = static_cast<int>(end - digits);
  return appendBytes(b, digits, *count);
}

// What "%s" gives without width or precision: the string as it stands; NULL is the error the
// emitter reports for it.
bool appendString(CxStringBuff *b, const char *s, int *count) {
  if (s == nullptr) return false;
  const size_t n = std::strlen(s);
  if (n > INT32_MAX) return false;
  *count = static_cast<int>(n);
  return appendBytes(b, s, *count);
}

}  // namespace

bool vlgIntlPrintTakeValue(va_list args, uint8_t kind, CxPrintfArgValue *v) {
  switch (kind) {
    case CX_PRINTF_ARG_INT:
    case CX_PRINTF_ARG_SHORT:
    case CX_PRINTF_ARG_SCHAR: v->i = va_arg(args, int); return true;
    case CX_PRINTF_ARG_UINT:
    case CX_PRINTF_ARG_USHORT:
    case CX_PRINTF_ARG_UCHAR:
    case CX_PRINTF_ARG_WCHAR: v->u = va_arg(args, unsigned int); return true;
    case CX_PRINTF_ARG_LONG: v->i = va_arg(args, long); return true;
    case CX_PRINTF_ARG_LONGLONG: v->i = va_arg(args, long long); return true;
    case CX_PRINTF_ARG_INTMAX: v->i = va_arg(args, intmax_t); return true;
    case CX_PRINTF_ARG_SSIZE: v->i = va_arg(args, ssize_t); return true;
    case CX_PRINTF_ARG_PTRDIFF: v->i = va_arg(args, ptrdiff_t); return true;
    case CX_PRINTF_ARG_ULONG: v->u = va_arg(args, unsigned long); return true;
    case CX_PRINTF_ARG_ULONGLONG: v->u = va_arg(args, unsigned long long); return true;
    case CX_PRINTF_ARG_UINTMAX: v->u = va_arg(args, uintmax_t); return true;
    case CX_PRINTF_ARG_SIZE: v->u = va_arg(args, size_t); return true;
    case CX_PRINTF_ARG_DOUBLE: v->f = va_arg(args, double); return true;
    case CX_PRINTF_ARG_LONGDOUBLE: v->f = va_arg(args, long double); return true;
    case CX_PRINTF_ARG_POINTER:
    case CX_PRINTF_ARG_PINT:
    case CX_PRINTF_ARG_PSHORT:
    case CX_PRINTF_ARG_PLONG:
    case CX_PRINTF_ARG_PLONGLONG:
    case CX_PRINTF_ARG_STRING:
    case CX_PRINTF_ARG_WSTRING: v->p = va_arg(args, const void *); return true;
    default: return false;
  }
}

int vlgIntlPrintEmitConv(ruv_cs_t *cs, CxStringBuff *b, const CxPrintfConvItem *c, const CxPrintfArg *arg,
                         int *error) {
  switch (c->conversion) {
    case 'd': case 'o': case 'u': case 'x': case 'X': case 'p':
      return cxPrintfEmitInteger(b, c, arg, error);
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return cxPrintfEmitDouble(b, c, arg, error);
    case 'C': case 'S':
      return cxPrintfEmitWChars(cs, b, c, arg, error);
    case 'c': case 's':
      return c->lengthModifier == CX_PRINTF_LEN_L ? cxPrintfEmitWChars(cs, b, c, arg, error)
                                                  : cxPrintfEmitUChars(b, c, arg, error);
    default:  // 'n' is never written through; anything else is no conversion
      *error = 1;
      return 0;
  }
}

namespace {

struct VaSource {
  va_list args;
};

bool vaStar(void *ctx, int *value) {
  *value = va_arg(static_cast<VaSource *>(ctx)->args, int);
  return true;
}

bool vaValue(void *ctx, uint8_t kind, CxPrintfArgValue *value) {
  return vlgIntlPrintTakeValue(static_cast<VaSource *>(ctx)->args, kind, value);
}

}  // namespace

bool vlgIntlPrintSequential(ruv_cs_t *cs, CxStringBuff *b, const char *format, va_list args, int *count) {
  VaSource source;
  va_copy(source.args, args);
  const VlgPrintSource ops{&source, vaStar, vaValue};
  const bool done = vlgIntlPrintSequentialFrom(cs, b, format, ops, count);
  va_end(source.args);
  return done;
}

bool vlgIntlPrintSequentialFrom(ruv_cs_t *cs, CxStringBuff *b, const char *format, const VlgPrintSource &src,
                                int *count) {
  const bool fresh = b->data == nullptr;
  const int32_t start = b->length;
  auto giveUp = [&] {
    if (fresh) CxStringBuffDiscard(b);
    else b->data[b->length = start] = '\0';
    return false;
  };
  CxPrintfFmtList seq{};  // only its sequential counter is used
  int total = 0;
  const char *p = format;
  while (*p != '\0') {
    if (*p != '%' || p[1] == '%') {
      // A text run, or the percent sign of "%%".
      const char *from = *p == '%' ? p + 1 : p;
      const char *end = from + 1;
      while (*end != '\0' && *end != '%') end++;
      if (!appendBytes(b, from, static_cast<int32_t>(end - from))) return giveUp();
      total += static_cast<int>(end - from);
      p = end;
      continue;
    }
    if (p[1] == 'd' || p[1] == 's') {
      // A bare "%d" or "%s", the directives of nearly every message: straight to its text,
      // the same text the parser and the emitters give it.
      const bool number = p[1] == 'd';
      CxPrintfArgValue value{};
      int n = 0;
      if (!src.value(src.ctx, number ? CX_PRINTF_ARG_INT : CX_PRINTF_ARG_STRING, &value)) return giveUp();
      if (!(number ? appendDecimal(b, value.i, &n) : appendString(b, static_cast<const char *>(value.p), &n)))
        return giveUp();
      total += n;
      p += 2;
      continue;
    }
    CxPrintfConvItem item{};
    item.argIndex = item.widthArgIndex = item.width = item.precArgIndex = item.precision = -1;
    int error = 0;
    int32_t position = 0;
    const char *q = cxPrintfParseDigits(p + 1, &position, &error);
    if (error || (q != p + 1 && *q == '$')) return giveUp();
    q = cxPrintfParseFlags(p + 1, &item, &error);
    q = cxPrintfParseWidth(q, &item, &seq, &error);
    if (!error) q = cxPrintfParsePrecision(q, &item, &seq, &error);
    if (!error) q = cxPrintfParseLength(q, &item, &error);
    if (!error) q = cxPrintfParseConvChar(q, &item, &seq, &error);
    if (error || seq.positionalUsed) return giveUp();
    // Sequential uses come in index order: width, precision, then the value.
    if (item.widthArgIndex >= 0 && !src.star(src.ctx, &item.width)) return giveUp();
    if (item.precArgIndex >= 0) {
      if (!src.star(src.ctx, &item.precision)) return giveUp();
      if (item.precision < 0) item.precision = -1;  // a negative precision counts as none
    }
    // A large field is left to the two phases, which first see whether the whole format is
    // valid: this pass would otherwise build it only to throw it away at a later bad directive.
    if (item.width > kLargeField || item.width < -kLargeField || item.precision > kLargeField) return giveUp();
    CxPrintfArg arg{};
    arg.kind = item.argKind;
    if (!src.value(src.ctx, item.argKind, &arg.value)) return giveUp();
    total += vlgIntlPrintEmitConv(cs, b, &item, &arg, &error);
    if (error) return giveUp();
    p = q;
  }
  *count = total;
  return true;
}
