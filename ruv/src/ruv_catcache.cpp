// Catalog cache: a slot array of entries (path copy, catalog, ticker of the last open, open
// flag). Catalogs dropped from the cache by a full close stay reachable in a retired list, so
// that handles still held elsewhere keep working.
#include "ruv_catcache.h"

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

struct CatCacheEntry {
  std::string path;
  MCCatT *cat;
  unsigned long ticker;
  int open;
};

// Process-wide and never destroyed: cached catalogs live until the process ends, and a
// handle may be used by another thread during exit.
struct CacheState {
  std::vector<std::unique_ptr<CatCacheEntry>> catCache;  // size() is the slot count
  unsigned long lookTicker = 0;
  std::vector<MCCatT *> retired;
};
CacheState &state() {
  static CacheState *s = new CacheState;
  return *s;
}

CatCacheEntry *find_path(const char *path) {
  auto &catCache = state().catCache;
  for (auto &e : catCache)
    if (e && e->path == path) return e.get();
  return nullptr;
}

}  // namespace

std::mutex &ruv_catcache_mutex() {
  static std::mutex m;
  return m;
}

MCCatT *ruv_catcache_lookup(const char *path) {
  auto &[catCache, lookTicker, retired] = state();
  CatCacheEntry *e = path ? find_path(path) : nullptr;
  if (!e) return nullptr;
  e->ticker = ++lookTicker;
  e->open = 1;
  return e->cat;
}

bool ruv_catcache_has(const char *path) { return path && find_path(path); }

int ruv_catcache_add(const char *path, MCCatT *cat) {
  auto &[catCache, lookTicker, retired] = state();
  if (!path || !cat) return -1;
  try {
    auto entry = std::make_unique<CatCacheEntry>(CatCacheEntry{path, cat, 0, 1});
    size_t slot = catCache.size();
    for (size_t i = 0; i < catCache.size() && slot == catCache.size(); i++)
      if (!catCache[i]) slot = i;
    if (slot == catCache.size()) {
      for (size_t i = 0; i < catCache.size(); i++)  // the oldest closed entry; first on ties
        if (!catCache[i]->open && (slot == catCache.size() || catCache[i]->ticker < catCache[slot]->ticker))
          slot = i;
      if (slot != catCache.size()) {
        ruv_catfile_release(catCache[slot]->cat);
        catCache[slot].reset();
      }
    }
    if (slot == catCache.size()) {
      size_t grown = catCache.empty() ? 10 : catCache.size() * 2;
      if (grown < catCache.size() || grown > std::numeric_limits<int>::max()) return -1;
      catCache.resize(grown);
    }
    entry->ticker = ++lookTicker;
    catCache[slot] = std::move(entry);
    return 0;
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

MCCatT *ruv_catcache_load(const char *path) {
  if (MCCatT *cat = ruv_catcache_lookup(path)) return cat;
  MCCatT *cat = ruv_catfile_open(path);
  if (cat && ruv_catcache_add(path, cat) != 0) {
    ruv_catfile_release(cat);
    cat = nullptr;
  }
  return cat;
}

int ruv_catcache_close(MCCatT *cat) {
  auto &[catCache, lookTicker, retired] = state();
  if (!cat) return -1;
  for (auto &e : catCache)
    if (e && e->open && e->cat == cat) {
      e->open = 0;
      return 0;
    }
  return -1;
}

int ruv_catcache_close_fully(MCCatT *cat) {
  auto &[catCache, lookTicker, retired] = state();
  if (!cat) return -1;
  for (auto &e : catCache) {
    if (e && e->cat != cat) {
      try {
        retired.push_back(e->cat);
      } catch (const std::bad_alloc &) {
        // Unreachable then, but never freed under a holder: the documented behaviour.
      }
    }
    e.reset();
  }
  std::erase(retired, cat);
  ruv_catfile_release(cat);
  return 0;
}

size_t ruv_catcache_slots() { return state().catCache.size(); }
