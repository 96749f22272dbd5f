// Writing pass of the printf engine: the directives in order, through the writer of the
// output mode (a caller's string, or a stream through a 496-byte buffer).
#pragma once
#include <climits>
#include <cstdio>
#include <cstring>

#include "ruv_printf_engine.h"
#include "ruv_printf_parse.h"

namespace ruv_fmt {

// Output context: the destination and, in stream mode, the writer and its buffer. A writer
// takes (text, length, pad count, pad character): a positive pad count writes that many pad
// characters before the text, a negative one after it; it returns the bytes produced or -1.
// String mode has no writer call: Count::add copies into the caller's string directly.
struct Out {
  using Writer = int (*)(Out &, const char *text, size_t len, long pad, char padChar);
  Writer write;     // stream mode
  char *pos;        // string mode (NULL in stream mode)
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
    const long long padLen = pad < 0 ? -pad : pad;
    const long long more = static_cast<long long>(len) + padLen;
    if (n + more > INT_MAX) {
      failed = true;
      return;
    }
    n += more;
    if (o.pos) {  // string mode, written here: the writer call would cost more than the copy
      if (pad > 0) o.pos = fill(o.pos, padChar, static_cast<size_t>(padLen));
      if (len > 8) {
        std::memcpy(o.pos, text, len);
        o.pos += len;
      } else {
        for (size_t i = 0; i < len; i++) *o.pos++ = text[i];
      }
      if (pad < 0) o.pos = fill(o.pos, padChar, static_cast<size_t>(padLen));
    } else if (o.write(o, text, len, pad, padChar) < 0) {
      failed = true;
    }
  }

 private:
  static char *fill(char *p, char c, size_t k) {
    if (k > 8) return static_cast<char *>(std::memset(p, c, k)) + k;
    for (size_t i = 0; i < k; i++) *p++ = c;
    return p;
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
