// Parser of the formatted-printing engine: the format grammar, one helper per part of a
// conversion, the kinds of the argument positions, and the growth of both lists.
#pragma once
#include <cstdint>

#include "vlg_print.h"

// Largest position a format may name ("%4096$d"); a larger one makes the format invalid.
inline constexpr int32_t kCxPrintfMaxPosition = 4096;

// Each helper takes the position in the format and the error flag address and returns the
// position after what it consumed, or the same position when nothing matched. A failure sets
// *error to 1 and the parse stops.

// A run of characters other than '%' as a text item.
const char *cxPrintfParsePlaintext(const char *pos, CxPrintfFmtList *fmtList, int *error);
// A conversion starting at its '%' (or "%%", a text item of one percent sign); records the
// conversion's kinds in the argument list.
const char *cxPrintfParseConversion(const char *pos, CxPrintfFmtList *fmtList, CxPrintfArgList *argList,
                                    int *error);
// A decimal number beginning with 1 to 9 into *value; one beyond INT32_MAX sets *error.
const char *cxPrintfParseDigits(const char *pos, int32_t *value, int *error);
const char *cxPrintfParseFlags(const char *pos, CxPrintfConvItem *item, int *error);
// "n", "*" or "*n$"; an unpositioned '*' takes the list's next sequential index.
const char *cxPrintfParseWidth(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fmtList, int *error);
// "." followed by "*", "*n$" or decimal digits (leading zeros allowed); a period with neither
// is precision 0.
const char *cxPrintfParsePrecision(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fmtList,
                                   int *error);
// The longest of hh, h, ll, l, L, I64, j, q, t, z, Z.
const char *cxPrintfParseLength(const char *pos, CxPrintfConvItem *item, int *error);
// One of d i o u x X e E f F g G a A c C s S n p, which sets the argument kind and, without an
// explicit position, takes the next sequential index; anything else sets *error.
const char *cxPrintfParseConvChar(const char *pos, CxPrintfConvItem *item, CxPrintfFmtList *fmtList, int *error);

// Grows the argument list over the item's positions and records their kinds: the value's
// position gets the conversion's kind, width and precision positions CX_PRINTF_ARG_INT; a
// later conversion naming a position overrides its kind. Returns 0 (error set) on no memory.
int cxPrintfSetArgListTypes(CxPrintfArgList *argList, const CxPrintfConvItem *item, int *error);

// List growth; 0 with *error set when memory runs out.
int cxPrintfFmtListHasRoom(CxPrintfFmtList *fmtList, int *error);
// Makes position index exist (new positions have no kind).
int cxPrintfArgListHasIndex(CxPrintfArgList *argList, int32_t index, int *error);
// Adds a text item for [first, last] (last inclusive); NULL on no memory.
CxPrintfTextItem *cxPrintfFmtListNewText(CxPrintfFmtList *fmtList, const char *first, const char *last,
                                         int *error);
// Adds a conversion item with nothing set (indexes, width and precision -1, conversion '?').
CxPrintfConvItem *cxPrintfFmtListNewConv(CxPrintfFmtList *fmtList, int *error);
