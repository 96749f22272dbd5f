// printf engine in three passes: parse (directives and argument kinds), fetch (every argument
// in index order), write.
#include "ruv_printf_engine.h"

#include <new>

#include "ruv_printf_parse.h"
#include "ruv_printf_write.h"

int ruv_dofmt(ruv_cs_t *cs, const ruv_printf_wide *wideOps, int mode, void *dest, const char *format,
              va_list ap) {
  using namespace ruv_fmt;
  if (!format || !dest) return -1;
  try {
    Directives dirs;
    const int nargs = process_fmt(format, dirs);
    Args args;
    set_arg_kinds(dirs, nargs, args);
    if (!process_args(args, ap)) return -1;
    Out o;
    init_output(o, mode, dest);
    Count c;
    print_all(o, c, cs, wideOps, dirs, args);
    if (!finish_output(o, mode)) c.failed = true;
    return c.failed ? -1 : static_cast<int>(c.n);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}
