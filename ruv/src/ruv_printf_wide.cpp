// UCS-2 encoders of the printf family: %C and %S arguments into the code set of a handle
// (NULL: the default code set) with the library's multibyte functions, whole characters only.
// Unmappable characters come out as the code set's substitute, as in every conversion.
#include "ruv_printf_wide.h"

#include "ruv_mbchar.h"
#include "ruv_mbconv.h"

namespace {

int wide_wctomb(ruv_cs_t *cs, char *out, wide wc) { return ruv_wctomb(cs, out, wc); }

long wide_wcstombs(ruv_cs_t *cs, char *out, const wide *in, size_t max) { return ruv_wcstombs(cs, out, in, max); }

const ruv_printf_wide kWideOps = {wide_wctomb, wide_wcstombs};

}  // namespace

const ruv_printf_wide *ruv_printf_wide_ops() { return &kWideOps; }
