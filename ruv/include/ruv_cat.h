// Message catalogs: texts looked up by catalog, set and message number, with the caller's
// default text as the answer for anything missing. A catalog handle stays cached after
// ruv_catclose and is shared by every opener of the same path. Every call here is serialised
// by one process-wide lock, so threads may share handles.
#pragma once
#include "ruv_types.h"

struct MCCatT;

// Flags of ruv_catopen.
enum {
  RUV_CAT_FROM_ENV = 0x1,   // the locale comes from LC_ALL, then LC_MESSAGES, before LANG
  RUV_CAT_NO_LANG2 = 0x2,   // skip the two-letter language
  RUV_CAT_NO_MSGLANG = 0x4, // skip the canonical message language
  RUV_CAT_NO_C = 0x8,       // skip "C"
};

// Opens catalog `name` for `locale` (NULL: from the environment). A name containing '/' or
// '\' is a path; any other is looked for through the NLSPATH templates ("%N.cat" when NLSPATH
// is unset or empty) with the canonical locale, its language, the canonical message language
// and "C", in this order. NULL when nothing is found, the first file found is not a valid
// catalog, or memory runs out. A cached catalog is returned as it is (the same handle).
MCCatT *ruv_catopen(const char *name, int flags, const char *locale);

// The text of message `number` of set `set`, or `defText` itself when cat is NULL or the set
// or message is missing or damaged. cs NULL gives the text in the default code set (converted
// when the set was loaded), utf8_cs the stored UTF-8 bytes, any other handle a conversion into
// the message's own buffer, which the next such call for the same message overwrites. The
// text stays valid until the catalog is released (evicted after ruv_catclose, or
// ruv_catclose_fully).
const char *ruv_catgets(MCCatT *cat, int set, int number, const char *defText, ruv_cs_t *cs);

// Marks the cache entry of `cat` closed (it stays loaded and cached for reuse): 0, or -1 when
// `cat` is NULL, the cache is empty or no open entry holds it.
int ruv_catclose(MCCatT *cat);

// Releases `cat` for good and empties the catalog cache; other catalogs that were cached are
// not released (their holders may still use them). 0, or -1 for NULL.
int ruv_catclose_fully(MCCatT *cat);
