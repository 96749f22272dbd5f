// The one place where the toolkit encodes a single UCS-2 unit into a code set; the string
// buffer and the wide-character emitters go through it.
#pragma once
#include "ruv_types.h"

// Encodes wc into cs (NULL: the default code set) at out, which has room for 4 bytes (not
// terminated). Returns the byte count, or -1 when the unit cannot be encoded in full.
int cxStringBuffWcToMb(ruv_cs_t *cs, char *out, wide wc);
