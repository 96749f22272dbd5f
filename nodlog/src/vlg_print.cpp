// Printing engine: taking the argument values, emitting the items, and the three drivers
// (variable arguments, a va_list, an array of value cells).
#include "vlg_print.h"

#include <cstddef>
#include <cstring>
#include <sys/types.h>

#include "cx_list.h"
#include "vlg_emit.h"

namespace {

// Takes one value of the given kind; false for a kind outside the table.
bool takeValue(va_list args, uint8_t kind, CxPrintfArgValue *v) {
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

bool appendText(CxStringBuff *b, const CxPrintfTextItem &t) {
  const auto n = static_cast<int32_t>(t.last - t.first + 1);
  if (!cxStringBuffHasCapacity(b, n)) return false;
  std::memcpy(b->data + b->length, t.first, static_cast<size_t>(n));
  b->length += n;
  b->data[b->length] = '\0';
  return true;
}

// The 32-bit value of an integer position, or false when the position does not exist.
bool intAt(const CxPrintfArgList *al, int32_t index, int32_t *out) {
  if (index < 0 || index >= al->count) return false;
  *out = static_cast<int32_t>(al->items[index].value.i);
  return true;
}

int emitConversion(ruv_cs_t *cs, CxStringBuff *b, const CxPrintfConvItem &item, const CxPrintfArgList *al,
                   int *error) {
  CxPrintfConvItem c = item;
  if ((c.widthArgIndex >= 0 && !intAt(al, c.widthArgIndex, &c.width)) ||
      (c.precArgIndex >= 0 && !intAt(al, c.precArgIndex, &c.precision)) || c.argIndex < 0 ||
      c.argIndex >= al->count) {
    *error = 1;
    return 0;
  }
  if (c.precision < 0) c.precision = -1;  // a negative precision from '*' counts as none
  const CxPrintfArg *arg = &al->items[c.argIndex];
  switch (c.conversion) {
    case 'd': case 'o': case 'u': case 'x': case 'X': case 'p':
      return cxPrintfEmitInteger(b, &c, arg, error);
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return cxPrintfEmitDouble(b, &c, arg, error);
    case 'C': case 'S':
      return cxPrintfEmitWChars(cs, b, &c, arg, error);
    case 'c': case 's':
      return c.lengthModifier == CX_PRINTF_LEN_L ? cxPrintfEmitWChars(cs, b, &c, arg, error)
                                                 : cxPrintfEmitUChars(b, &c, arg, error);
    default:  // 'n' is never written through; anything else is no conversion
      *error = 1;
      return 0;
  }
}

// Parses, lets fill() take the values, emits; releases both lists in every case.
template <class Fill>
int printWith(ruv_cs_t *cs, CxStringBuff *b, const char *format, Fill fill) {
  if (b == nullptr) return 0;
  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  int total = 0;
  int error = CxPrintfProcessFmts(format, &fl, &al);
  if (error == 0) fill(&al, &error);
  if (error == 0) total = cxPrintfEmitAll(cs, b, &fl, &al, &error);
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
  return total;
}

}  // namespace

void cxPrintfCollectArgs(va_list args, CxPrintfArgList *al, int *error) {
  if (al == nullptr || error == nullptr) return;
  for (int32_t i = 0; i < al->count; i++) {
    if (!takeValue(args, al->items[i].kind, &al->items[i].value)) {
      *error = 1;
      return;
    }
  }
}

int cxPrintfEmitAll(ruv_cs_t *cs, CxStringBuff *b, const CxPrintfFmtList *fl, const CxPrintfArgList *al,
                    int *error) {
  if (error == nullptr) return 0;
  *error = 0;
  if (b == nullptr || fl == nullptr || al == nullptr) {
    *error = 1;
    return 0;
  }
  int total = 0;
  for (int32_t i = 0; i < fl->count && *error == 0; i++) {
    const CxPrintfFmtItem &item = fl->items[i];
    if (item.kind == CX_PRINTF_ITEM_TEXT) {
      if (appendText(b, item.text)) total += static_cast<int>(item.text.last - item.text.first + 1);
      else *error = 1;
    } else {
      total += emitConversion(cs, b, item.conv, al, error);
    }
  }
  return total;
}

int CxStringBuffPrintf(ruv_cs_t *cs, CxStringBuff *b, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = CxStringBuffPrintfV(cs, b, format, args);
  va_end(args);
  return n;
}

int CxStringBuffPrintfV(ruv_cs_t *cs, CxStringBuff *b, const char *format, va_list args) {
  va_list own;
  va_copy(own, args);
  const int n = printWith(cs, b, format, [&](CxPrintfArgList *al, int *error) { cxPrintfCollectArgs(own, al, error); });
  va_end(own);
  return n;
}

int CxStringBuffPrintfA(ruv_cs_t *cs, CxStringBuff *b, const char *format, const CxPrintfArgValue *values) {
  return printWith(cs, b, format, [&](CxPrintfArgList *al, int *error) {
    for (int32_t i = 0; i < al->count; i++) {
      if (al->items[i].kind == CX_PRINTF_ARG_NONE || values == nullptr) {
        *error = 1;
        return;
      }
      al->items[i].value = values[i];
    }
  });
}

void cxPrintfFmtListDiscard(CxPrintfFmtList *fl) {
  if (fl == nullptr) return;
  void *block = fl->items;
  CxListDiscard(&block, &fl->capacity, &fl->count);
  *fl = CxPrintfFmtList{};
}

void cxPrintfArgListDiscard(CxPrintfArgList *al) {
  if (al == nullptr) return;
  void *block = al->items;
  CxListDiscard(&block, &al->capacity, &al->count);
  *al = CxPrintfArgList{};
}
