// The library's printf family: positional arguments ("%2$s") mixed with sequential ones, UCS-2
// arguments (%S, %C) encoded into the code set of a handle (NULL: the default code set), and
// the locale's digit grouping ("%'d"). The second argument is reserved (pass 0). Results: the
// number of bytes written, or -1. The string forms need room for the whole result and its NUL.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "ruv_types.h"

int ruv_printf(ruv_cs_t *cs, int reserved, const char *format, ...);
int ruv_fprintf(ruv_cs_t *cs, int reserved, FILE *stream, const char *format, ...);
int ruv_sprintf(ruv_cs_t *cs, int reserved, char *buf, const char *format, ...);
int ruv_vprintf(ruv_cs_t *cs, int reserved, const char *format, va_list ap);
int ruv_vfprintf(ruv_cs_t *cs, int reserved, FILE *stream, const char *format, va_list ap);
int ruv_vsprintf(ruv_cs_t *cs, int reserved, char *buf, const char *format, va_list ap);
