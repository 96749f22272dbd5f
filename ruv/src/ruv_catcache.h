// Cache of opened catalogs, by path, with least-recently-used eviction of closed entries.
// Every function here expects ruv_catcache_mutex() to be held by the caller; the same lock
// covers message look-ups on cached catalogs (lazy set loads, the per-message buffers).
#pragma once
#include <cstddef>
#include <mutex>

#include "ruv_catfile.h"

// The one lock of the catalog functions.
std::mutex &ruv_catcache_mutex();

// The cached catalog of `path`, given a new ticker value and marked open; NULL when uncached.
MCCatT *ruv_catcache_lookup(const char *path);

// True when `path` is cached (a search accepts such a path without a file-system check).
bool ruv_catcache_has(const char *path);

// Adds `cat` as open under `path`, evicting the least recently opened closed entry or growing
// the cache (10 slots first, then doubled) when no slot is free. 0, or -1 when memory runs out
// (`cat` is then not cached and still the caller's).
int ruv_catcache_add(const char *path, MCCatT *cat);

// The catalog at `path` from the cache, or opened and added: NULL when it cannot be opened,
// is invalid, or cannot be cached.
MCCatT *ruv_catcache_load(const char *path);

// Marks the open entry of `cat` closed (it stays cached): 0, or -1 when `cat` is NULL, the
// cache is empty or no open entry holds it.
int ruv_catcache_close(MCCatT *cat);

// Releases `cat` for good and empties the cache (capacity kept). The other catalogs that were
// cached are not released, as their holders may still use them. 0, or -1 for NULL.
int ruv_catcache_close_fully(MCCatT *cat);

// Number of cache slots (0 before the first add).
size_t ruv_catcache_slots();
