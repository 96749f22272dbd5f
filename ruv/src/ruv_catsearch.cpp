// Catalog search over path templates and locale candidates.
#include "ruv_catsearch.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ruv_catcache.h"

namespace {

// The %l, %t and %c parts of a candidate name language_territory.codeset.
std::string copy_language(const char *loc) {
  // Without '_' the cut falls at the first '.', and with neither mark strcspn runs to the end:
  // "de_DE.UTF-8" and "de.UTF-8" both give "de", and "de" stays whole.
  size_t n = std::strcspn(loc, "_");
  if (!loc[n]) n = std::strcspn(loc, ".");
  return std::string(loc, n);
}

std::string copy_territory(const char *loc) {
  const char *u = std::strchr(loc, '_');
  if (!u) return {};
  u++;
  // The part ends before the '.', so "de_DE.UTF-8" gives "DE"; without a '.' it runs to the end of
  // the name.
  return std::string(u, std::strcspn(u, "."));
}

std::string copy_codeset(const char *loc) {
  const char *d = std::strchr(loc, '.');
  return d ? std::string(d + 1) : std::string();
}

// A candidate that could leave the template's directories is not used.
bool candidate_ok(const char *loc) { return !std::strchr(loc, '/') && !std::strstr(loc, ".."); }

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool try_path(const char *tmpl, size_t len, const char *loc, const char *name, char *out) {
  return ruv_cat_expand(tmpl, len, loc, name, out) && (ruv_catcache_has(out) || exists(out));
}

}  // namespace

bool ruv_cat_expand(const char *tmpl, size_t tmplLen, const char *locale, const char *name, char *out) {
  std::string path;
  for (size_t i = 0; i < tmplLen; i++) {
    const char c = tmpl[i];
    const char next = i + 1 < tmplLen ? tmpl[i + 1] : '\0';
    // strchr also matches the terminating NUL of its set, so the `!next` test is what keeps a '%'
    // at the end of the template literal.
    if (c != '%' || !std::strchr("NLltc", next) || !next) {
      path += c;  // a '%' before anything else stands for itself; the next one is read anew
      continue;
    }
    i++;
    switch (next) {
      case 'N': path += name; break;
      case 'L': path += locale; break;
      case 'l': path += copy_language(locale); break;
      case 't': path += copy_territory(locale); break;
      default: path += copy_codeset(locale); break;
    }
    if (path.size() >= kCatPathMax) return false;
  }
  // Literal characters skip the check inside the loop through `continue`, so the total is tested
  // again here. The longest accepted path has 1023 characters, which leaves one place for the NUL.
  if (path.size() >= kCatPathMax) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool ruv_cat_find_path(const char *name, int flags, const char *templates, const char *canonLoc,
                       const char *canonLang, char *out) {
  if (!name || !*name || !templates) return false;
  const std::string l1 = canonLoc ? canonLoc : "";
  const std::string l2 = l1.size() > 2 ? l1.substr(0, 2) : std::string();
  const std::string l3 = canonLang && l1 != canonLang ? canonLang : "";
  // An empty string marks a candidate that does not apply, and a skipFlag of 0 can never be
  // switched off by `flags`. With "de_DE.UTF-8" and message language "fr" the order is
  // "de_DE.UTF-8", "de", "fr".
  struct Try { const std::string *loc; int skipFlag; } const kTries[] = {
      {&l1, 0}, {&l2, RUV_CAT_NO_LANG2}, {&l3, RUV_CAT_NO_MSGLANG}};
  const std::string c = "C";
  // The added ':' ends the last template, so the loop needs no extra step after it.
  const std::string list = std::string(templates) + ':';
  size_t start = 0;
  for (size_t i = 0; i < list.size(); i++) {
    // In "C:/cat/%N:/usr/%N" the ':' at index 1 stays in the first template and the one at index 9
    // ends it.
    const bool sep = list[i] == ';' || (list[i] == ':' && i != start + 1);
    if (!sep) continue;
    const char *tmpl = list.data() + start;
    const size_t len = i - start;
    start = i + 1;
    if (len == 0) continue;
    // All candidates are tried on one template before the next one is looked at, so a "C" catalog
    // under an earlier template wins over an exact locale match under a later one.
    for (const auto &t : kTries) {
      if (t.loc->empty() || (flags & t.skipFlag) || !candidate_ok(t.loc->c_str())) continue;
      if (try_path(tmpl, len, t.loc->c_str(), name, out)) return true;
    }
    if (!(flags & RUV_CAT_NO_C) && try_path(tmpl, len, c.c_str(), name, out)) return true;
  }
  return false;
}

MCCatT *catopen2(const char *name, int flags, const char *templates, const char *canonLoc,
                 const char *canonLang) {
  if (!name || !*name) return nullptr;
  // A direct path must exist on disk even when its catalog is cached, unlike the paths of the
  // template search.
  if (std::strpbrk(name, "/\\")) return exists(name) ? ruv_catcache_load(name) : nullptr;
  char path[kCatPathMax];
  if (!ruv_cat_find_path(name, flags, templates, canonLoc, canonLang, path)) return nullptr;
  return ruv_catcache_load(path);
}
