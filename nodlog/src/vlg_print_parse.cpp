// Format parser: text runs and conversions "%[n$][flags][width][.precision][length]conv".
#include "vlg_print_parse.h"

#include <climits>
#include <cstring>

#include "cx_list.h"

namespace {

struct FlagRow {
  char c;
  int32_t bit;
};
const FlagRow kFlags[] = {{'-', CX_PRINTF_FLAG_MINUS}, {'0', CX_PRINTF_FLAG_ZERO},  {'+', CX_PRINTF_FLAG_PLUS},
                          {' ', CX_PRINTF_FLAG_SPACE}, {'#', CX_PRINTF_FLAG_ALT},   {'\'', CX_PRINTF_FLAG_GROUP}};

// Length modifiers by their first character; two-character forms are tried first.
struct LengthRow {
  const char *text;
  int32_t code;
};
const LengthRow kLengths[] = {{"hh", CX_PRINTF_LEN_HH}, {"h", CX_PRINTF_LEN_H},   {"ll", CX_PRINTF_LEN_LL},
                              {"l", CX_PRINTF_LEN_L},   {"L", CX_PRINTF_LEN_LD},  {"I64", CX_PRINTF_LEN_I64},
                              {"j", CX_PRINTF_LEN_J},   {"q", CX_PRINTF_LEN_Q},   {"t", CX_PRINTF_LEN_T},
                              {"z", CX_PRINTF_LEN_Z},   {"Z", CX_PRINTF_LEN_Z}};

// Argument kind by conversion (rows) and length modifier (columns in this order).
constexpr int32_t kLengthColumns[] = {CX_PRINTF_LEN_NONE, CX_PRINTF_LEN_L,   CX_PRINTF_LEN_LL, CX_PRINTF_LEN_LD,
                                  CX_PRINTF_LEN_H,    CX_PRINTF_LEN_HH,  CX_PRINTF_LEN_I64, CX_PRINTF_LEN_J,
                                  CX_PRINTF_LEN_Q,    CX_PRINTF_LEN_T,   CX_PRINTF_LEN_Z};
constexpr int kColumns = sizeof kLengthColumns / sizeof kLengthColumns[0];

struct KindRow {
  const char *convs;
  uint8_t kinds[kColumns];  // none l ll L h hh I64 j q t z
};
constexpr KindRow kKinds[] = {
    {"di", {10, 12, 13, 10, 11, 40, 13, 14, 13, 90, 80}},
    {"ouxX", {20, 22, 23, 20, 21, 41, 23, 24, 23, 90, 81}},
    {"eEfFgGaA", {30, 30, 30, 31, 30, 30, 30, 30, 30, 30, 30}},
    {"c", {10, 42, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {"C", {42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42}},
    {"s", {70, 71, 70, 70, 70, 70, 70, 70, 70, 70, 70}},
    {"S", {71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71}},
    {"p", {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
    {"n", {60, 62, 63, 60, 61, 70, 63, 60, 62, 60, 60}},
};

// Row of kKinds by conversion character, -1 for none: built from the table at compile time so
// that the parser looks a character up instead of searching the rows.
struct ConvIndex {
  int8_t row[128];
};
constexpr ConvIndex makeConvIndex() {
  ConvIndex index{};
  for (auto &r : index.row) r = -1;
  for (int r = 0; r < static_cast<int>(sizeof kKinds / sizeof kKinds[0]); r++)
    for (const char *c = kKinds[r].convs; *c; c++) index.row[static_cast<unsigned char>(*c)] = static_cast<int8_t>(r);
  return index;
}
constexpr ConvIndex kConvIndex = makeConvIndex();

// Column of kKinds by length code.
int columnOf(int32_t len) {
  for (int col = 0; col < kColumns; col++)
    if (kLengthColumns[col] == len) return col;
  return -1;
}

// The kind of conversion c with length code len, or 0 when c is no conversion.
uint8_t kindOf(char c, int32_t len) {
  const auto u = static_cast<unsigned char>(c);
  const int row = u < 128 ? kConvIndex.row[u] : -1;
  const int col = columnOf(len);
  return row < 0 || col < 0 ? 0 : kKinds[row].kinds[col];
}

// Flag bit of a character, 0 for none.
int32_t flagOf(char c) {
  switch (c) {
    case '-': case '0': case '+': case ' ': case '#': case '\'':
      for (const auto &f : kFlags)
        if (f.c == c) return f.bit;
      return 0;
    default: return 0;
  }
}

bool fail(int *error) {
  *error = 1;
  return false;
}

// "*" or "*n$" at pos (a '*'): the position of the argument, through *index.
const char *parseStar(const char *pos, int32_t *index, CxPrintfFmtList *fl, int *error) {
  const char *p = pos + 1;
  int32_t n = 0;
  const char *q = cxPrintfParseDigits(p, &n, error);
  if (*error) return q;
  if (q != p && *q == '$') {
    if (n > kCxPrintfMaxPosition) {
      fail(error);
      return q;
    }
    fl->positionalUsed = 1;
    *index = n - 1;
    return q + 1;
  }
  *index = fl->nextIndex++;  // digits without '$' stay and fail at the conversion character
  return p;
}

}  // namespace

namespace {

// Grows a list to hold `needed` items: a heap block through the portability layer's growth
// rule, or, out of storage held in place, a heap block the items are copied into.
template <class T>
bool growList(T **items, T *inlineItems, int32_t *capacity, int32_t *count, int32_t needed) {
  const int32_t size = static_cast<int32_t>(sizeof(T));
  if (*items != nullptr && *items == inlineItems) {
    void *block = nullptr;
    int32_t cap = 0, none = 0;
    if (!CxListEnsureCapacity(&block, &cap, &none, needed > 2 * *capacity ? needed : 2 * *capacity, size))
      return false;
    std::memcpy(block, static_cast<void *>(*items), static_cast<size_t>(*count) * sizeof(T));
    *items = static_cast<T *>(block);
    *capacity = cap;
    return true;
  }
  void *block = *items;
  const int32_t keep = *count;
  if (!CxListEnsureCapacity(&block, capacity, count, needed, size)) return false;
  *items = static_cast<T *>(block);
  *count = keep;
  return true;
}

}  // namespace

int cxPrintfFmtListHasRoom(CxPrintfFmtList *fl, int *error) {
  if (fl->count < fl->capacity) return 1;
  // Typical formats fit the first block, so a call allocates once.
  const int32_t needed = fl->items == nullptr ? 32 : fl->count + 1;
  if (fl->count == INT32_MAX || !growList(&fl->items, fl->inlineItems, &fl->capacity, &fl->count, needed))
    return fail(error);
  return 1;
}

int cxPrintfArgListHasIndex(CxPrintfArgList *al, int32_t index, int *error) {
  if (index < 0) return fail(error);
  if (index < al->count) return 1;
  if (index >= al->capacity) {
    const int32_t needed = al->items == nullptr && index < 8 ? 8 : index + 1;
    if (!growList(&al->items, al->inlineItems, &al->capacity, &al->count, needed)) return fail(error);
  }
  std::memset(static_cast<void *>(al->items + al->count), 0,
              static_cast<size_t>(index + 1 - al->count) * sizeof(CxPrintfArg));
  al->count = index + 1;
  return 1;
}

CxPrintfTextItem *cxPrintfFmtListNewText(CxPrintfFmtList *fl, const char *first, const char *last, int *error) {
  if (!cxPrintfFmtListHasRoom(fl, error)) return nullptr;
  CxPrintfTextItem *t = &fl->items[fl->count++].text;
  t->kind = CX_PRINTF_ITEM_TEXT;
  t->first = first;
  t->last = last;
  return t;
}

CxPrintfConvItem *cxPrintfFmtListNewConv(CxPrintfFmtList *fl, int *error) {
  if (!cxPrintfFmtListHasRoom(fl, error)) return nullptr;
  CxPrintfConvItem *c = &fl->items[fl->count++].conv;
  *c = CxPrintfConvItem{};
  c->kind = CX_PRINTF_ITEM_CONV;
  c->argIndex = c->widthArgIndex = c->width = c->precArgIndex = c->precision = -1;
  c->conversion = '?';
  return c;
}

const char *cxPrintfParsePlaintext(const char *pos, CxPrintfFmtList *fl, int *error) {
  const char *end = pos;
  while (*end != '\0' && *end != '%') end++;
  if (end != pos) cxPrintfFmtListNewText(fl, pos, end - 1, error);
  return end;
}

const char *cxPrintfParseDigits(const char *pos, int32_t *value, int *error) {
  if (*pos < '1' || *pos > '9') return pos;
  int64_t n = 0;
  const char *p = pos;
  for (; *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) {
      fail(error);
      return p;
    }
  }
  *value = static_cast<int32_t>(n);
  return p;
}

const char *cxPrintfParseFlags(const char *pos, CxPrintfConvItem *item, int *) {
  for (int32_t bit; (bit = flagOf(*pos)) != 0; pos++) item->flags |= bit;
  return pos;
}

const char *cxPrintfParseWidth(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fl, int *error) {
  if (*pos == '*') return parseStar(pos, &item->widthArgIndex, fl, error);
  return cxPrintfParseDigits(pos, &item->width, error);
}

const char *cxPrintfParsePrecision(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fl, int *error) {
  if (*pos != '.') return pos;
  if (pos[1] == '*') return parseStar(pos + 1, &item->precArgIndex, fl, error);
  // As in C: a precision may begin with 0 (".0f" is common), and a lone period means 0.
  int64_t n = 0;
  const char *p = pos + 1;
  for (; *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) {
      fail(error);
      return p;
    }
  }
  item->precision = static_cast<int32_t>(n);
  return p;
}

const char *cxPrintfParseLength(const char *pos, CxPrintfConvItem *item, int *) {
  switch (*pos) {
    case 'h': case 'l': case 'L': case 'I': case 'j': case 'q': case 't': case 'z': case 'Z': break;
    default: return pos;  // the common case: no modifier
  }
  for (const auto &l : kLengths) {
    size_t n = 0;
    while (l.text[n] != '\0' && l.text[n] == pos[n]) n++;
    if (l.text[n] == '\0') {
      item->lengthModifier = l.code;
      return pos + n;
    }
  }
  return pos;
}

const char *cxPrintfParseConvChar(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fl, int *error) {
  const uint8_t kind = kindOf(*pos, item->lengthModifier);
  if (kind == 0) {
    fail(error);
    return pos;
  }
  item->conversion = *pos == 'i' ? 'd' : *pos;
  item->argKind = kind;
  if (item->argIndex < 0) item->argIndex = fl->nextIndex++;
  return pos + 1;
}

int cxPrintfSetArgListTypes(CxPrintfArgList *al, const CxPrintfConvItem *item, int *error) {
  // The value first, so that a width or precision naming the same position makes it an int.
  const struct {
    int32_t index;
    uint8_t kind;
  } uses[] = {{item->argIndex, item->argKind},
              {item->widthArgIndex, CX_PRINTF_ARG_INT},
              {item->precArgIndex, CX_PRINTF_ARG_INT}};
  for (const auto &u : uses) {
    if (u.index < 0) continue;
    if (u.index >= al->count && !cxPrintfArgListHasIndex(al, u.index, error)) return 0;
    al->items[u.index].kind = u.kind;
  }
  return 1;
}

const char *cxPrintfParseConversion(const char *pos, CxPrintfFmtList *fl, CxPrintfArgList *al, int *error) {
  const char *p = pos + 1;
  if (*p == '%') {
    cxPrintfFmtListNewText(fl, p, p, error);
    return p + 1;
  }
  CxPrintfConvItem *item = cxPrintfFmtListNewConv(fl, error);
  if (item == nullptr) return p;
  int32_t n = 0;
  const char *q = cxPrintfParseDigits(p, &n, error);
  if (*error) return q;
  if (q != p && *q == '$') {
    if (n > kCxPrintfMaxPosition) {
      fail(error);
      return q;
    }
    item->argIndex = n - 1;
    fl->positionalUsed = 1;
    p = q + 1;
  }
  p = cxPrintfParseFlags(p, item, error);
  p = cxPrintfParseWidth(p, item, fl, error);
  if (*error) return p;
  p = cxPrintfParsePrecision(p, item, fl, error);
  if (*error) return p;
  p = cxPrintfParseLength(p, item, error);
  p = cxPrintfParseConvChar(p, item, fl, error);
  if (*error) return p;
  cxPrintfSetArgListTypes(al, item, error);
  return p;
}

namespace {

bool isIntegerKind(int k) {
  return (k >= CX_PRINTF_ARG_INT && k <= CX_PRINTF_ARG_INTMAX) || (k >= CX_PRINTF_ARG_UINT && k <= CX_PRINTF_ARG_UINTMAX) ||
         (k >= CX_PRINTF_ARG_SCHAR && k <= CX_PRINTF_ARG_WCHAR) || k == CX_PRINTF_ARG_SSIZE ||
         k == CX_PRINTF_ARG_SIZE || k == CX_PRINTF_ARG_PTRDIFF;
}

bool isPointerKind(int k) {
  return k == CX_PRINTF_ARG_POINTER || (k >= CX_PRINTF_ARG_PINT && k <= CX_PRINTF_ARG_PLONGLONG) ||
         k == CX_PRINTF_ARG_STRING || k == CX_PRINTF_ARG_WSTRING;
}

// Whether a conversion of kind `use` can read a position that holds kind `held`: integers of
// any width together, both floating kinds, %p and the never-written %n any pointer, strings
// only strings of their own width.
bool kindsAgree(int use, int held) {
  if (use == held) return true;
  if (isIntegerKind(use)) return isIntegerKind(held);
  if (use == CX_PRINTF_ARG_DOUBLE || use == CX_PRINTF_ARG_LONGDOUBLE)
    return held == CX_PRINTF_ARG_DOUBLE || held == CX_PRINTF_ARG_LONGDOUBLE;
  if (use == CX_PRINTF_ARG_STRING || use == CX_PRINTF_ARG_WSTRING) return false;
  return isPointerKind(use) && isPointerKind(held);
}

// A later use of a position sets its kind, so an earlier conversion may name a position that
// then holds another type (a string where an integer is taken): such a format is invalid.
bool usesAgree(const CxPrintfFmtList *fl, const CxPrintfArgList *al) {
  for (int32_t i = 0; i < fl->count; i++) {
    if (fl->items[i].kind != CX_PRINTF_ITEM_CONV) continue;
    const CxPrintfConvItem &c = fl->items[i].conv;
    if (c.argIndex >= 0 && !kindsAgree(c.argKind, al->items[c.argIndex].kind)) return false;
  }
  return true;
}

}  // namespace

int CxPrintfProcessFmts(const char *format, CxPrintfFmtList *fl, CxPrintfArgList *al) {
  if (fl == nullptr || al == nullptr || format == nullptr) return 0;
  int error = 0;
  const char *p = format;
  while (*p != '\0' && error == 0)
    p = *p == '%' ? cxPrintfParseConversion(p, fl, al, &error) : cxPrintfParsePlaintext(p, fl, &error);
  if (error == 0 && !usesAgree(fl, al)) error = 1;
  return error;
}
