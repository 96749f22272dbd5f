// One conversion of the printing engine: taking its value from a variable argument list by
// kind, choosing its emitter, and the single pass that formats a format without positions
// conversion by conversion, with the same result as the two phases.
#pragma once
#include <cstdarg>

#include "vlg_print.h"

// Takes one value of the given kind; false for a kind outside the kind table.
bool vlgIntlPrintTakeValue(va_list args, uint8_t kind, CxPrintfArgValue *value);

// Emits one conversion whose width and precision are filled in (-1: none), by its
// conversion character; "%n" and unknown conversions set *error. Returns the bytes appended.
int vlgIntlPrintEmitConv(ruv_cs_t *cs, CxStringBuff *buffer, const CxPrintfConvItem *item, const CxPrintfArg *arg,
                         int *error);

// Formats a format that names no position in one pass, taking each value as its conversion
// comes. Returns true with the bytes appended in *count; false, with the buffer as it was,
// when the format needs the two phases to decide its result: a position, an invalid
// conversion or a conversion that fails. args is consumed either way.
bool vlgIntlPrintSequential(ruv_cs_t *cs, CxStringBuff *buffer, const char *format, va_list args, int *count);

// Where the single pass takes its values from: star gives the next '*' width or precision,
// value the next value of a kind. Either may refuse (false), and the pass then gives up as
// for a failing conversion, leaving the decision to the two phases.
struct VlgPrintSource {
  void *ctx;
  bool (*star)(void *ctx, int *value);
  bool (*value)(void *ctx, uint8_t kind, CxPrintfArgValue *value);
};

// The single pass over any source of values; the same contract as vlgIntlPrintSequential.
bool vlgIntlPrintSequentialFrom(ruv_cs_t *cs, CxStringBuff *buffer, const char *format, const VlgPrintSource &source,
                                int *count);
