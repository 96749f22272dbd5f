// Test support for the crypto library: binds the agent's digest pointers to the stand-in's
// entry points, linked statically into the test program, so that digest code can be tested
// without loading the shared library.
#pragma once
#include "nax_pointers.h"
#include "vallox_nax.h"

// Points every crypto library pointer at the stand-in, or empties them all again.
void standinNaxBindDigests();
void standinNaxUnbindDigests();
