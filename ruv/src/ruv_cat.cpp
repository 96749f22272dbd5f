// Public catalog functions, each under the catalog lock: the locale and templates of an open,
// message texts in the caller's code set, and the two closes.
#include "ruv_cat.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "ruv_catcache.h"
#include "ruv_catsearch.h"
#include "ruv_conv.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "ruv_locale.h"
#include "ruv_strconv.h"

namespace {

constexpr size_t kLocaleMax = 32;  // locale names, NUL included

// Fills a message's default-code-set text when its set is loaded.
int to_default_cs(void *, const char *in, int inLen, char *out, unsigned outSize) {
  return ruv_from_utf8(nullptr, in, inLen, out, outSize);
}

// The UTF-8 text of `m` converted into `cs`, in the message's own buffer of 2*L+1 bytes
// (which the conversion fills in place, allocating nothing).
const char *to_handle_cs(ruv_cs_t *cs, MCMsgT *m, const char *defText) {
  const char *t = ruv_u2s(cs, m->utf8, &m->convBuf);
  return t ? t : defText;
}

// The locale of an open without one: LC_ALL, then LC_MESSAGES (set, even when empty) with
// RUV_CAT_FROM_ENV, else LANG ("C" when unset).
void locale_from_env(int flags, char *out) {
  const char *v = nullptr;
  if (flags & RUV_CAT_FROM_ENV) {
    v = std::getenv("LC_ALL");
    if (!v) v = std::getenv("LC_MESSAGES");
  }
  if (!v) {
    ruv_os_lang_name(out, kLocaleMax);
    return;
  }
  std::strncpy(out, v, kLocaleMax - 1);
  out[kLocaleMax - 1] = '\0';
}

}  // namespace

MCCatT *ruv_catopen(const char *name, int flags, const char *locale) {
  char loc[kLocaleMax] = {};
  if (locale) std::strncpy(loc, locale, kLocaleMax - 1);
  else locale_from_env(flags, loc);
  char canonLoc[kLocaleMax], canonLang[kLocaleMax];
  ruv_canonical_loc(loc, canonLoc, sizeof canonLoc);
  ruv_canonical_lang(loc, canonLang, sizeof canonLang);
  const char *nls = ruv_get_nlspath();
  try {
    const std::string templates = *nls ? nls : "%N.cat";
    std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
    return catopen2(name, flags, templates.c_str(), canonLoc, canonLang);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

const char *ruv_catgets(MCCatT *cat, int set, int number, const char *defText, ruv_cs_t *cs) {
  if (!cat) return defText;
  std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
  const ruv_catfile_conv conv{to_default_cs, nullptr};
  MCMsgT *m = MCGetMsg(MCGetSet(cat, set, &conv), number);
  if (!m) return defText;
  if (!cs) return m->defText;
  if (cs == utf8_cs) return m->utf8;
  return to_handle_cs(cs, m, defText);
}

int ruv_catclose(MCCatT *cat) {
  std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
  return ruv_catcache_close(cat);
}

int ruv_catclose_fully(MCCatT *cat) {
  std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
  return ruv_catcache_close_fully(cat);
}
