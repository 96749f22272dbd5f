// Message catalogs: texts looked up by catalog, set and message number, with the caller's
// default text as the answer for anything missing. A catalog handle stays cached after
// ruv_catclose and is shared by every opener of the same path.
#pragma once

struct MCCatT;

// Marks the cache entry of `cat` closed (it stays loaded and cached for reuse): 0, or -1 when
// `cat` is NULL, the cache is empty or no open entry holds it.
int ruv_catclose(MCCatT *cat);

// Releases `cat` for good and empties the catalog cache; other catalogs that were cached are
// not released (their holders may still use them). 0, or -1 for NULL.
int ruv_catclose_fully(MCCatT *cat);
