// The toolkit's formatted-printing engine: printf-style formats whose conversions may address
// their arguments by position ("%2$s"), over a variable argument list or over typed values
// already held in memory, appended to a CxStringBuff. A format is parsed once into a format
// list and an argument list (the kind each position must hold); then the values are filled in
// and every item is emitted. The message binder drives those phases itself.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "cx_strbuff.h"
#include "ruv_types.h"

// Flag bits of a conversion.
enum {
  CX_PRINTF_FLAG_MINUS = 1,   // '-' left-justify
  CX_PRINTF_FLAG_ZERO = 2,    // '0' pad with zeros
  CX_PRINTF_FLAG_PLUS = 4,    // '+' always a sign
  CX_PRINTF_FLAG_SPACE = 8,   // ' ' space before a non-negative signed value
  CX_PRINTF_FLAG_ALT = 16,    // '#' alternate form
  CX_PRINTF_FLAG_GROUP = 32,  // '\'' thousands grouping
};

// Length modifier codes.
enum {
  CX_PRINTF_LEN_NONE = 0,
  CX_PRINTF_LEN_L = 10,    // l
  CX_PRINTF_LEN_LL = 11,   // ll
  CX_PRINTF_LEN_LD = 12,   // L
  CX_PRINTF_LEN_H = 20,    // h
  CX_PRINTF_LEN_HH = 21,   // hh
  CX_PRINTF_LEN_I64 = 30,  // I64
  CX_PRINTF_LEN_J = 40,    // j
  CX_PRINTF_LEN_Q = 50,    // q
  CX_PRINTF_LEN_T = 60,    // t
  CX_PRINTF_LEN_Z = 70,    // z or Z
};

// Argument kinds: what a position holds and how it is taken from a variable argument list.
// long, size_t and ptrdiff_t are 64 bits wide here and are taken at that width.
enum {
  CX_PRINTF_ARG_NONE = 0,        // no conversion uses the position
  CX_PRINTF_ARG_INT = 10,        // int, widened with sign
  CX_PRINTF_ARG_SHORT = 11,      // promoted short (int), not narrowed
  CX_PRINTF_ARG_LONG = 12,       // long
  CX_PRINTF_ARG_LONGLONG = 13,   // long long
  CX_PRINTF_ARG_INTMAX = 14,     // intmax_t
  CX_PRINTF_ARG_UINT = 20,       // unsigned int, widened with zeros
  CX_PRINTF_ARG_USHORT = 21,     // promoted unsigned short, not narrowed
  CX_PRINTF_ARG_ULONG = 22,      // unsigned long
  CX_PRINTF_ARG_ULONGLONG = 23,  // unsigned long long
  CX_PRINTF_ARG_UINTMAX = 24,    // uintmax_t
  CX_PRINTF_ARG_DOUBLE = 30,     // double, held as long double
  CX_PRINTF_ARG_LONGDOUBLE = 31, // long double
  CX_PRINTF_ARG_SCHAR = 40,      // promoted signed char, not narrowed
  CX_PRINTF_ARG_UCHAR = 41,      // promoted unsigned char, not narrowed
  CX_PRINTF_ARG_WCHAR = 42,      // promoted UCS-2 unit, widened with zeros
  CX_PRINTF_ARG_POINTER = 50,    // void * for %p
  CX_PRINTF_ARG_PINT = 60,       // int * for %n (never written through)
  CX_PRINTF_ARG_PSHORT = 61,
  CX_PRINTF_ARG_PLONG = 62,
  CX_PRINTF_ARG_PLONGLONG = 63,
  CX_PRINTF_ARG_STRING = 70,     // const char *
  CX_PRINTF_ARG_WSTRING = 71,    // const wide * (16-bit UCS-2 units, NUL-ended)
  CX_PRINTF_ARG_SSIZE = 80,      // ssize_t
  CX_PRINTF_ARG_SIZE = 81,       // size_t
  CX_PRINTF_ARG_PTRDIFF = 90,    // ptrdiff_t
};

// Format item kinds.
enum { CX_PRINTF_ITEM_CONV = 0, CX_PRINTF_ITEM_TEXT = 1 };

// A run of literal text, pointing into the caller's format string.
struct CxPrintfTextItem {
  int8_t kind;        // CX_PRINTF_ITEM_TEXT
  const char *first;  // first character of the run
  const char *last;   // last character, inclusive
};

// One conversion: a "%" directive with its flags, width, precision and length.
struct CxPrintfConvItem {
  int8_t kind;            // CX_PRINTF_ITEM_CONV
  int32_t argIndex;       // the value's position; -1 until assigned
  uint8_t argKind;        // CX_PRINTF_ARG_...
  int32_t flags;          // CX_PRINTF_FLAG_...
  int32_t widthArgIndex;  // position holding the width, -1 for none
  int32_t width;          // -1 for none
  int32_t precArgIndex;   // position holding the precision, -1 for none
  int32_t precision;      // -1 for none
  int32_t lengthModifier; // CX_PRINTF_LEN_...
  char conversion;        // '?' until parsed; 'i' is stored as 'd'
};

union CxPrintfFmtItem {
  int8_t kind;
  CxPrintfTextItem text;
  CxPrintfConvItem conv;
};

// The parsed format. Text items point into the format string, which must stay unchanged until
// emission ends.
struct CxPrintfFmtList {
  int32_t nextIndex;       // position given to the next unpositioned use; starts at 0
  int32_t positionalUsed;  // 1 once an explicit position occurred
  int32_t count, capacity;
  CxPrintfFmtItem *items;
  // Storage held by the caller in place of a first heap block (NULL: none). The lists grow
  // out of it by copying and never free it.
  CxPrintfFmtItem *inlineItems;
};

// A value as an argument record holds it: integers as 64 bits (signed kinds widened with sign,
// unsigned ones with zeros), floating values as long double, pointers in the first word.
union CxPrintfArgValue {
  int64_t i;
  uint64_t u;
  long double f;
  const void *p;
};
static_assert(sizeof(CxPrintfArgValue) == 16, "argument cells are 16 bytes");

struct CxPrintfArg {
  uint8_t kind;  // CX_PRINTF_ARG_...
  CxPrintfArgValue value;
};

// One record per position, 0 up to the highest position used.
struct CxPrintfArgList {
  int32_t count, capacity;
  CxPrintfArg *items;
  CxPrintfArg *inlineItems;  // as in CxPrintfFmtList
};

// Public drivers. Each returns the number of bytes appended to the buffer: 0, with nothing
// appended, for a NULL buffer, an invalid format or an argument that cannot be taken; output
// appended before a conversion that fails (or a "%n", which is never written through) stays.
// cs (NULL: the default code set) encodes the UCS-2 conversions %C, %S, %lc and %ls.
int CxStringBuffPrintf(ruv_cs_t *cs, CxStringBuff *buffer, const char *format, ...);
int CxStringBuffPrintfV(ruv_cs_t *cs, CxStringBuff *buffer, const char *format, va_list args);
// The values come from cells already in the argument record's representation: cell i holds
// position i. The format decides how many cells are read and what each holds.
int CxStringBuffPrintfA(ruv_cs_t *cs, CxStringBuff *buffer, const char *format, const CxPrintfArgValue *values);

// Engine phases. The lists start zeroed (or with items, inlineItems and capacity set to storage
// of the caller's); the caller releases both with cxPrintfFmtListDiscard and
// cxPrintfArgListDiscard after emission, also on error.

// Parses format into the lists; returns the error flag: 0 accepted (also for a NULL or empty
// format, which gives no items, and for NULL list addresses, which parse nothing), 1 invalid
// format or no memory.
int CxPrintfProcessFmts(const char *format, CxPrintfFmtList *fmtList, CxPrintfArgList *argList);
// Takes one value per position in order, by the position's kind; a position without a kind
// sets *error, and nothing further is taken (the values behind it cannot be located).
void cxPrintfCollectArgs(va_list args, CxPrintfArgList *argList, int *error);
// Emits the items in order into buffer; returns the bytes appended, also when it stops at the
// first item that fails (error set).
int cxPrintfEmitAll(ruv_cs_t *cs, CxStringBuff *buffer, const CxPrintfFmtList *fmtList,
                    const CxPrintfArgList *argList, int *error);

void cxPrintfFmtListDiscard(CxPrintfFmtList *fmtList);
void cxPrintfArgListDiscard(CxPrintfArgList *argList);
