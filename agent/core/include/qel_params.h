// Validated reads of server parameters: each getter finds the named value in a parameter list,
// checks its kind and traces (SERVICES) why a value is refused, so that a parameter group can
// stop at the first bad value with 0.
#pragma once
#include "qel_int64.h"
#include "qel_props.h"

// 1 with *out set, or 0 after a trace. A boolean is any text beginning with "no" (0) or "yes"
// (1). An integer is optional blanks, an optional sign, decimal digits that fit a signed 64-bit
// value and optional blanks; the positive getter also refuses a value below 0 (zero is taken).
int getAndValidateBooleanProperty(PropList *list, const char *name, int *out);
int getAndValidateIntProperty(PropList *list, const char *name, qel_int64 *out);
int getAndValidatePositiveIntProperty(PropList *list, const char *name, qel_int64 *out);

// The integer rule above without a trace: 1 with *out set, or 0 (out untouched).
int parseStrictQelInt64(const char *text, qel_int64 *out);

// The agent cache value of id: 1 with *out set, or 0 after "<function>: Could not read <key>
// from cache." on slot component of traceLoggers.
int readCacheTraced(const char *function, int id, qel_int64 *out, int component);
