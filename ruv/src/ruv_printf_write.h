// Writing pass of the printf engine: the directives in order, through the writer of the
// output mode (a caller's string, or a stream through a 496-byte buffer).
#pragma once
#include <cstdio>

#include "ruv_printf_engine.h"
#include "ruv_printf_parse.h"

namespace ruv_fmt {

// Output context: the writer for the mode, the destination and the stream buffer.
struct Out {
  using Writer = int (*)(Out &, const char *text, size_t len, long pad, char padChar);
  Writer write;
  char *pos;        // string mode
  FILE *stream;     // stream mode
  char buf[496];
  size_t fill;
};

// Running byte count, kept within an int.
struct Count {
  long long n = 0;
  bool failed = false;
  void add(Out &o, const char *text, size_t len, long pad = 0, char padChar = ' ') {
    if (failed) return;
    const long long more = static_cast<long long>(len) + (pad < 0 ? -pad : pad);
    if (n + more > INT_MAX || o.write(o, text, len, pad, padChar) < 0) {
      failed = true;
      return;
    }
    n += more;
  }
};

// Sets `o` up for `mode` (RUV_FMT_STRING or RUV_FMT_STREAM) and destination `dest`.
void init_output(Out &o, int mode, void *dest);

// Writes every directive; stops at the first write error (c.failed). Widths and precisions
// taken from arguments are filled into the directives.
void print_all(Out &o, Count &c, ruv_cs_t *cs, const ruv_printf_wide *w, Directives &dirs, const Args &args);

// Ends the output: the NUL of string mode, the last flush of stream mode (false on failure).
bool finish_output(Out &o, int mode);

}  // namespace ruv_fmt
