// Catalog search: expands the path templates (%N, %L, %l, %t, %c) for the locale candidates
// in their fixed order and loads the first catalog file found. The locale names themselves
// (the canonical locale and message language) are computed by the caller.
#pragma once
#include <cstddef>

#include "ruv_cat.h"  // the search flags
#include "ruv_catfile.h"

inline constexpr size_t kCatPathMax = 1024;  // path buffer, NUL included

// Expands one template for candidate `locale` and catalog `name` into out[kCatPathMax].
// False when the result would not fit.
bool ruv_cat_expand(const char *tmpl, size_t tmplLen, const char *locale, const char *name, char *out);

// Finds the first accepted path (cached, or an existing file) for `name` over the templates
// (separated by ';', or by ':' unless in a template's second position) and the candidates:
// `canonLoc`, its first two characters (when longer), `canonLang` (when it differs), "C".
// A candidate containing '/' or ".." is skipped. True with the path in out[kCatPathMax].
// Expects the cache mutex to be held.
bool ruv_cat_find_path(const char *name, int flags, const char *templates, const char *canonLoc,
                       const char *canonLang, char *out);

// The whole search: a name containing '/' or '\' is a path, loaded when it exists; otherwise
// the first path found is loaded. NULL when nothing is found or the first path found is not a
// valid catalog (the search does not go on). Expects the cache mutex to be held.
MCCatT *catopen2(const char *name, int flags, const char *templates, const char *canonLoc,
                 const char *canonLang);
