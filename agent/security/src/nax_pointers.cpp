// The crypto library's entry points, empty until the library is bound.
#include "nax_pointers.h"

#define VLX_SYMBOL(symbol, pointer, message) decltype(&symbol) pointer = nullptr;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL

bool naxBound() {
  bool all = true;
#define VLX_SYMBOL(symbol, pointer, message) all = all && pointer != nullptr;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL
  return all;
}
