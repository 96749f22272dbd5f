// The printf family's engine: parses the whole format into directives and an argument table
// (positional "%n$" and sequential directives share one index space), fetches every argument
// by the kind its directives give it, then writes the directives to a string or a stream.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "ruv_types.h"

// Encoding of UCS-2 arguments (%C, %S) into the code set of a handle (NULL: the default).
struct ruv_printf_wide {
  // Encodes one unit into out (room for 8 bytes): the byte count, or -1 when it cannot.
  int (*wctomb)(ruv_cs_t *cs, char *out, wide wc);
  // Converts the NUL-ended `in` into at most `max` bytes of whole characters at `out` (no
  // NUL counted; one may be stored behind them when room remains); with out NULL counts the
  // bytes of the whole string. The byte count, or -1 on failure.
  long (*wcstombs)(ruv_cs_t *cs, char *out, const wide *in, size_t max);
};

enum { RUV_FMT_STRING = 0, RUV_FMT_STREAM = 1 };

// Formats into `dest` (a char buffer with room for the whole result and its NUL, or a
// FILE *). Returns the number of bytes written, or -1: NULL format or destination, an
// argument index no directive names (nothing written), a write error or a count beyond
// INT_MAX (what was written before stays). Invalid or refused directives print as text.
int ruv_dofmt(ruv_cs_t *cs, const ruv_printf_wide *wideOps, int mode, void *dest, const char *format,
              va_list ap);

// Largest positional argument number accepted ("%4096$d").
inline constexpr int kFmtMaxPositional = 4096;
