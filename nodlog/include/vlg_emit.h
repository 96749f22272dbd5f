// The conversion emitters of the formatted-printing engine: each appends one converted value,
// with its sign, padding and precision, to a string buffer and returns the bytes it appended.
// Numbers follow the C printf conventions with the toolkit's own rules: digits of floating
// values from the i18n library's 34-digit conversion, %f rounded half up on those digits,
// grouping for d, u, f, g and G (never F, e, E, o, x, X), %p in lower-case hexadecimal with
// 0x only under '#', and a NULL %s is an error. Punctuation comes from the process locale.
#pragma once
#include "cx_strbuff.h"
#include "ruv_types.h"
#include "vlg_print.h"

// Each reads the item's flags, width (-1 none), precision (-1 none), length modifier and
// conversion, and the argument's value; clears *error on entry and sets it to 1 when an append
// fails or the conversion cannot be produced. A NULL buffer, item or argument gives 0 (the
// character emitters also set *error).

// d (and i), o, u, x, X, p.
int cxPrintfEmitInteger(CxStringBuff *buffer, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error);
// e, E, f, F, g, G; a and A emit only their sign and padding and then set *error.
int cxPrintfEmitDouble(CxStringBuff *buffer, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error);
// c and s without the l modifier; spaces pad, whatever the flags.
int cxPrintfEmitUChars(CxStringBuff *buffer, const CxPrintfConvItem *item, const CxPrintfArg *arg, int *error);
// C, S, and c or s with l: UCS-2 text encoded into cs (NULL: the default code set), whole
// characters only within the precision; a unit that cannot be encoded appends nothing.
int cxPrintfEmitWChars(ruv_cs_t *cs, CxStringBuff *buffer, const CxPrintfConvItem *item, const CxPrintfArg *arg,
                       int *error);

// Groups count digits with the locale's thousands separator and grouping into the end of area
// (size bytes) and returns the grouped length; the text ends at area + size. Digits are copied
// unchanged without a separator, without grouping, or when the first group size is 0, -1 or
// CHAR_MAX; a later size of -1 or CHAR_MAX ends grouping. Digits that do not fit are dropped
// from the most significant end.
int cxPrintfDoThousandSep(const char *digits, int count, char *area, int size);
