// Handle state shared inside the i18n library: the default and OS-locale handles and the
// handle constructor that takes an already normalised name.
#pragma once
#include "ruv_types.h"

// The built-in handles behind utf8_cs and os_cs (static, never released).
extern ruv_cs_t utf8_uc_ch_t;
extern ruv_cs_t os_uc_ch_t;

// The default handle (used where a handle argument is NULL) and the OS-locale handle; both
// start as, and fall back to, the built-in pass-through handle.
extern ruv_cs_t *def_cs;
extern ruv_cs_t *os_loc_cs;

// Builds a handle from a name without normalising it: "UTF8" gives the built-in handle,
// "INTERNAL37" a new pass-through handle, anything else a table search. NULL when none.
ruv_cs_t *cs_new(const char *name);

// The handle to use for a NULL argument: starts the library if needed.
ruv_cs_t *ruv_resolve_cs(ruv_cs_t *cs);
