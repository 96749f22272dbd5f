// Code-set handles: the built-in UTF-8 and pass-through handles, handles loaded from code-set
// table files, duplicates, and the library's default handle.
#pragma once
#include "ruv_types.h"

// The built-in handles (never released): UTF-8 (type 6) and the pass-through "OS" handle (type 9).
extern ruv_cs_t *const utf8_cs;
extern ruv_cs_t *const os_cs;

// Creates a handle for a code-set name. A name with '/' or '\' is a path used unchanged;
// any other name is normalised first, and one longer than 127 characters is refused.
// "UTF8" gives the built-in UTF-8 handle itself. Returns NULL when no valid table is found.
// Release with ruv_cs_free.
ruv_cs_t *ruv_cs_new(const char *name);

// Releases a handle; NULL and the built-in handles are left alone. When it is the default or
// the OS-locale handle, the built-in pass-through handle takes its place. Returns 0.
int ruv_cs_free(ruv_cs_t *cs);

// A new handle sharing cs's table image, with shift states and substitution count 0
// (NULL: the default handle). Release it before the handle it was made from. NULL when out
// of memory.
ruv_cs_t *ruv_dup_handle(ruv_cs_t *cs);

// The handle's table image (NULL when it has none) and its size in bytes through size
// (0 without table). NULL cs: the default handle.
unsigned char *ruv_cs_table(ruv_cs_t *cs, unsigned *size);

// Makes cs the default handle (NULL: the built-in pass-through handle); the previous default
// is not released. Returns 0.
int ruv_set_def_cs(ruv_cs_t *cs);

// The default handle, starting the library if needed.
ruv_cs_t *ruv_get_def_cs(void);

// The name stored in the handle: the table file's name, "UTF8" or "OS" for the built-in
// handles. NULL cs: the default handle.
const char *ruv_get_cs_name(ruv_cs_t *cs);
