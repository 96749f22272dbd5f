// Public printf functions: each hands its destination to the engine.
#include "ruv_printf.h"

#include "ruv_printf_engine.h"
#include "ruv_printf_wide.h"

// Gives the printf family its public entry points for streams and strings. The variadic functions
// open a va_list, pass it to their v counterpart and close it after the engine returns. The v
// functions call ruv_dofmt with the shared wide-character encoders and a mode that tells it
// whether the destination is a FILE or a char buffer.
int ruv_vprintf(ruv_cs_t *cs, int, const char *format, va_list ap) {
  return ruv_dofmt(cs, ruv_printf_wide_ops(), RUV_FMT_STREAM, stdout, format, ap);
}

int ruv_vfprintf(ruv_cs_t *cs, int, FILE *stream, const char *format, va_list ap) {
  return ruv_dofmt(cs, ruv_printf_wide_ops(), RUV_FMT_STREAM, stream, format, ap);
}

int ruv_vsprintf(ruv_cs_t *cs, int, char *buf, const char *format, va_list ap) {
  return ruv_dofmt(cs, ruv_printf_wide_ops(), RUV_FMT_STRING, buf, format, ap);
}

int ruv_printf(ruv_cs_t *cs, int reserved, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = ruv_vprintf(cs, reserved, format, ap);
  va_end(ap);
  return r;
}

int ruv_fprintf(ruv_cs_t *cs, int reserved, FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = ruv_vfprintf(cs, reserved, stream, format, ap);
  va_end(ap);
  return r;
}

int ruv_sprintf(ruv_cs_t *cs, int reserved, char *buf, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = ruv_vsprintf(cs, reserved, buf, format, ap);
  va_end(ap);
  return r;
}
