// Start and end of the i18n library, the code-set name rule, and the NLSPATH / RUVDIR settings
// that steer the library's catalog and code-set table searches.
#pragma once
#include <cstddef>

// Starts the library once: chooses the default and the OS-locale code-set handles. Returns 0,
// also when no table file was found (the built-in pass-through handle then stays in force).
// Every library function that needs the default handle calls it itself.
int ruv_init(void);

// Ends the library: frees the default and OS-locale handles and the environment strings.
// Returns 0, also when the library was not started. The environment keeps the values.
int ruv_uninit(void);

// Writes the normalised name of the operating system's code set (the same as normalising
// "OS"), cut to size-1 characters. Returns 0; with size 0 nothing is written.
int ruv_os_cs_name(char *out, size_t size);

// Sets NLSPATH to value; the library keeps the string it hands to the environment. Returns 0.
int ruv_set_nlspath(const char *value);
// Sets NLSPATH to value, ":" and the current value. Returns 0, or -1 when the current value
// cannot be copied (nothing changes then).
int ruv_prepend_nlspath(const char *value);
// The value of NLSPATH, or "" when it is unset.
const char *ruv_get_nlspath(void);

// Sets RUVDIR, the first directory searched for code-set tables. Returns 0.
int ruv_set_dir(const char *dir);
// The value of RUVDIR, or "" when it is unset.
const char *ruv_get_dir(void);
