// Binding of the crypto library's pointers to the statically linked stand-in, row by row from
// the library's symbol table.
#include "standin_nax.h"

void standinNaxBindDigests() {
#define VLX_SYMBOL(symbol, pointer, message) pointer = symbol;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL
}

void standinNaxUnbindDigests() {
#define VLX_SYMBOL(symbol, pointer, message) pointer = nullptr;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL
}
