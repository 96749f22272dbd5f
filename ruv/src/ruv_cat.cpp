// Public catalog functions, each under the catalog lock.
#include "ruv_cat.h"

#include <mutex>

#include "ruv_catcache.h"

int ruv_catclose(MCCatT *cat) {
  std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
  return ruv_catcache_close(cat);
}

int ruv_catclose_fully(MCCatT *cat) {
  std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
  return ruv_catcache_close_fully(cat);
}
