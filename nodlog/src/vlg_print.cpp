// Printing engine: taking the argument values, emitting the items, and the three drivers
// (variable arguments, a va_list, an array of value cells).
#include "vlg_print.h"

#include <cstring>

#include "cx_list.h"
#include "cx_strbuff_room.h"
#include "vlg_emit.h"
#include "vlg_print_conv.h"

namespace {

bool appendText(CxStringBuff *b, const CxPrintfTextItem &t) {
  const auto n = static_cast<int32_t>(t.last - t.first + 1);
  if (!cxStringBuffRoomFor(b, n)) return false;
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
  if (item.argIndex < 0 || item.argIndex >= al->count) {
    *error = 1;
    return 0;
  }
  // Widths and precisions from arguments go into a copy of the item.
  CxPrintfConvItem filled;
  const CxPrintfConvItem *cp = &item;
  if (item.widthArgIndex >= 0 || item.precArgIndex >= 0) {
    filled = item;
    if ((filled.widthArgIndex >= 0 && !intAt(al, filled.widthArgIndex, &filled.width)) ||
        (filled.precArgIndex >= 0 && !intAt(al, filled.precArgIndex, &filled.precision))) {
      *error = 1;
      return 0;
    }
    if (filled.precision < 0) filled.precision = -1;  // a negative precision from '*' counts as none
    cp = &filled;
  }
  return vlgIntlPrintEmitConv(cs, b, cp, &al->items[cp->argIndex], error);
}

// Parses, lets fill() take the values, emits; releases both lists in every case.
template <class Fill>
int printWith(ruv_cs_t *cs, CxStringBuff *b, const char *format, Fill fill) {
  if (b == nullptr) return 0;
  // Room in place for the items and positions of typical formats: most calls allocate nothing.
  CxPrintfFmtItem fmtRoom[24];
  CxPrintfArg argRoom[12];
  CxPrintfFmtList fl{};
  fl.items = fl.inlineItems = fmtRoom;
  fl.capacity = 24;
  CxPrintfArgList al{};
  al.items = al.inlineItems = argRoom;
  al.capacity = 12;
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
    if (!vlgIntlPrintTakeValue(args, al->items[i].kind, &al->items[i].value)) {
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
  if (b == nullptr || format == nullptr) return 0;
  // Most formats name no position: one pass serves them. The others, and every format whose
  // result the two phases decide (refused, failing), start again from the first argument.
  int n = 0;
  va_list once;
  va_copy(once, args);
  const bool done = vlgIntlPrintSequential(cs, b, format, once, &n);
  va_end(once);
  if (done) return n;
  va_list own;
  va_copy(own, args);
  n = printWith(cs, b, format, [&](CxPrintfArgList *al, int *error) { cxPrintfCollectArgs(own, al, error); });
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
  void *block = fl->items != fl->inlineItems ? fl->items : nullptr;
  CxListDiscard(&block, &fl->capacity, &fl->count);
  *fl = CxPrintfFmtList{};
}

void cxPrintfArgListDiscard(CxPrintfArgList *al) {
  if (al == nullptr) return;
  void *block = al->items != al->inlineItems ? al->items : nullptr;
  CxListDiscard(&block, &al->capacity, &al->count);
  *al = CxPrintfArgList{};
}
