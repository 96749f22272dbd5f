// Code-set aware string functions: every walk moves by whole characters, a character's length
// being the one ruv_mblen gives (so a character above U+FFFF is one character too) and an
// undecodable byte counting as one.
#include "ruv_str.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ruv_conv.h"
#include "ruv_cs_internal.h"
#include "ruv_mbchar.h"
#include "ruv_mbconv.h"
#include "ruv_mbtype.h"

namespace {

// The byte length of the character at p (p not at the terminator), at least 1.
size_t char_len(ruv_cs_t *cs, const char *p) {
  const int n = ruv_mblen(cs, p, ruv_mb_avail(p, 4));
  return n < 1 ? 1 : size_t(n);
}

// Whether the character [c, c + len) occurs in set, compared character by character.
bool in_set(ruv_cs_t *cs, const char *c, size_t len, const char *set) {
  for (const char *q = set; *q != '\0';) {
    const size_t l = char_len(cs, q);
    if (l == len && memcmp(q, c, len) == 0) return true;
    q += l;
  }
  return false;
}

// Bytes of the leading characters of s whose membership in set equals `member`.
size_t span(ruv_cs_t *cs, const char *s, const char *set, bool member) {
  const char *p = s;
  while (*p != '\0') {
    const size_t l = char_len(cs, p);
    if (in_set(cs, p, l, set) != member) break;
    p += l;
  }
  return size_t(p - s);
}

}  // namespace

char *ruv_strncpy(ruv_cs_t *cs, char *dst, const char *src, size_t n) {
  cs = ruv_resolve_cs(cs);
  if (ruv_single_byte(cs)) return strncpy(dst, src, n);
  const size_t len = strlen(src);
  if (len < n) return static_cast<char *>(memcpy(dst, src, len + 1));
  if (!ruv_stateful(cs)) {
    // The caller's bytes, cut at the last character boundary within n: a byte that does not
    // decode is a character of its own and is copied as it stands.
    const size_t keep = ruv_strnlen(cs, src, n);
    memcpy(dst, src, keep);
    if (keep < n) dst[keep] = '\0';
    return dst;
  }
  // Shift states: through UCS-2 and back, so that a cut inside a double-byte run still ends
  // with its closing shift. Text that does not decode is copied by bytes instead.
  if (len < size_t(UINT_MAX)) {
    std::unique_ptr<wide, decltype(&free)> tmp(static_cast<wide *>(malloc((len + 1) * sizeof(wide))), free);
    if (tmp != nullptr) {
      const uint16_t subs = cs->subs;
      ruv_to_ucs2(cs, src, -1, tmp.get(), unsigned(len + 1));
      const bool decoded = cs->subs == subs;
      cs->subs = subs;
      if (decoded && ruv_wcstombs(cs, dst, tmp.get(), n) >= 0) return dst;
    }
  }
  return strncpy(dst, src, n);
}

char *ruv_strncat(ruv_cs_t *cs, char *dst, const char *src, size_t n) {
  ruv_strncpy(cs, dst + strlen(dst), src, n);
  return dst;
}

size_t ruv_strnlen(ruv_cs_t *cs, const char *s, size_t max) {
  cs = ruv_resolve_cs(cs);
  size_t at = 0;
  while (s[at] != '\0') {
    const size_t l = char_len(cs, s + at);
    if (l > max - at) break;
    at += l;
  }
  return at;
}

char *ruv_strchr(ruv_cs_t *cs, const char *s, int c) {
  cs = ruv_resolve_cs(cs);
  const char b = char(c);
  for (const char *p = s;; p += char_len(cs, p)) {
    if (*p == b) return const_cast<char *>(p);
    if (*p == '\0') return nullptr;
  }
}

char *ruv_strrchr(ruv_cs_t *cs, const char *s, int c) {
  cs = ruv_resolve_cs(cs);
  const char b = char(c);
  if (b == '\0') return const_cast<char *>(s + strlen(s));
  // One walk by characters, keeping the last match (restarting a byte behind a match would
  // start the walk inside a multibyte character).
  const char *last = nullptr;
  for (const char *p = s; *p != '\0'; p += char_len(cs, p))
    if (*p == b) last = p;
  return const_cast<char *>(last);
}

size_t ruv_strcspn(ruv_cs_t *cs, const char *s, const char *reject) {
  return span(ruv_resolve_cs(cs), s, reject, false);
}

size_t ruv_strspn(ruv_cs_t *cs, const char *s, const char *accept) {
  return span(ruv_resolve_cs(cs), s, accept, true);
}

char *ruv_strpbrk(ruv_cs_t *cs, const char *s, const char *accept) {
  cs = ruv_resolve_cs(cs);
  const char *p = s + span(cs, s, accept, false);
  return *p != '\0' ? const_cast<char *>(p) : nullptr;
}

char *ruv_strstr(ruv_cs_t *cs, const char *haystack, const char *needle) {
  cs = ruv_resolve_cs(cs);
  const size_t len = strlen(needle);
  if (len == 0) return const_cast<char *>(haystack);
  for (const char *p = haystack; *p != '\0'; p += char_len(cs, p))
    if (strncmp(p, needle, len) == 0) return const_cast<char *>(p);
  return nullptr;
}

char *ruv_strtok(ruv_cs_t *cs, char *s, const char *delims, char **save) {
  cs = ruv_resolve_cs(cs);
  if (s == nullptr) s = *save;
  if (s == nullptr) return nullptr;
  s += span(cs, s, delims, true);
  if (*s == '\0') {
    *save = s;
    return nullptr;
  }
  char *end = s + span(cs, s, delims, false);
  if (*end != '\0') {
    const size_t l = char_len(cs, end);
    *end = '\0';
    *save = end + l;
  } else {
    *save = end;
  }
  return s;
}
