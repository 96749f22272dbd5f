// Entry points of the crypto library, called only through these pointers. The loader binds
// them all when it loads the library and empties them when it unloads it; while they are empty
// every operation that needs them fails cleanly. The EVP calls follow the usual rule: 1 is
// success, anything else failure. Types and signatures are those of the library's own header;
// the pointers are those of its symbol table (vallox_nax_symbols.def), in the loader's order.
#pragma once
#include <cstddef>

#include "vallox_nax.h"

#define VLX_SYMBOL(symbol, pointer, message) extern decltype(&symbol) pointer;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL

// True when every pointer of the table is set.
bool naxBound();
