// Single characters through the handle's restartable converters. The converters never fail on
// bad text: they write '?' and count it. A decoder here must tell a real character from such a
// substitute, so a conversion that raised the substitution count is a character that did not
// decode; the count is put back, since nothing was substituted in any output.
#include "ruv_mbchar.h"

#include <cstring>

#include "ruv_conv.h"
#include "ruv_cs_internal.h"
#include "ruv_mbtype.h"

namespace {

// Longer than any character with the shift bytes that may lead it.
constexpr size_t kMaxCharLook = 8;

// One conversion into at most `room` units at the input s (n bytes). Returns the units written
// and the converter's result; consumed is the number of input bytes used, bad whether what it
// read is no character: the converter replaced it, or it ran into the string's terminator.
struct decoded {
  int rc;
  unsigned units;
  size_t consumed;
  bool bad;
};

decoded decode_units(ruv_cs_t *cs, const char *s, size_t n, wide *out, unsigned room) {
  // These are functions of NUL-ended text: the converter, which takes a NUL for any other
  // byte, never reads behind the terminator. The NUL itself is handed over, so that a closing
  // shift just before it still ends the text in a stateful code set.
  const size_t look = n < kMaxCharLook ? n : kMaxCharLook;
  const size_t before = strnlen(s, look);
  if (before < look) n = before + 1;
  const uint16_t subs = cs->subs;
  const char *p = s;
  unsigned inLeft = ruv_mb_clamp(n), outLeft = room;
  wide *o = out;
  int rc = ruv_to_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  const bool substituted = cs->subs != subs;
  cs->subs = subs;
  const unsigned units = room - outLeft;
  const size_t consumed = size_t(p - s);
  // A sequence the terminator cuts is invalid: what took the NUL must be the NUL character,
  // with nothing but shifts before it.
  const bool nulChar = units == 1 && out[0] == 0 && (before == 0 || ruv_stateful(cs));
  const bool cut = consumed > before && !nulChar;
  return {rc, units, consumed, substituted || cut};
}

// Shared start of both decoders: the reset call and the ASCII path. Returns true when done,
// with the result in rc.
bool decode_prologue(ruv_cs_t *cs, const char *s, size_t n, uint32_t &value, int &rc) {
  if (s == nullptr) {
    cs->decodeState = 0;
    rc = ruv_stateful(cs) ? 1 : 0;
    return true;
  }
  if (n == 0) {
    rc = -1;
    return true;
  }
  const unsigned char b = static_cast<unsigned char>(*s);
  if (b < 0x80 && ruv_ascii_compatible(cs)) {
    value = b;
    rc = b != 0 ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace

int ruv_mbtowc(ruv_cs_t *cs, wide *pwc, const char *s, size_t n) {
  cs = ruv_resolve_cs(cs);
  uint32_t value = 0;
  int rc = 0;
  if (!decode_prologue(cs, s, n, value, rc)) {
    wide w = 0;
    decoded d = decode_units(cs, s, n, &w, 1);
    if (d.units == 0 || d.bad) return -1;
    value = w;
    rc = w != 0 ? int(d.consumed) : 0;
  }
  if (s != nullptr && rc >= 0 && pwc != nullptr) *pwc = wide(value);
  return rc;
}

int ruv_mbtowc32(ruv_cs_t *cs, uint32_t *pwc, const char *s, size_t n) {
  cs = ruv_resolve_cs(cs);
  uint32_t value = 0;
  int rc = 0;
  if (!decode_prologue(cs, s, n, value, rc)) {
    wide w[2] = {0, 0};
    decoded d = decode_units(cs, s, n, w, 1);
    if (d.units == 1) {
      if (d.bad) return -1;
      value = w[0];
    } else if (d.rc == RUV_CONV_OUT_FULL) {
      // The character needs two units: a surrogate pair.
      d = decode_units(cs, s, n, w, 2);
      if (d.units == 0 || d.bad) return -1;
      if (w[0] < 0xD800 || w[0] > 0xDFFF) {
        value = w[0];
      } else if (w[0] <= 0xDBFF && d.units == 2 && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
        value = 0x10000 + (((w[0] & 0x3FFu) << 10) | (w[1] & 0x3FFu));
      } else {
        value = '?';
        cs->subs = uint16_t(cs->subs + 1);
      }
    } else {
      return -1;
    }
    rc = value != 0 ? int(d.consumed) : 0;
  }
  if (s != nullptr && rc >= 0 && pwc != nullptr) *pwc = value;
  return rc;
}

int ruv_wctomb(ruv_cs_t *cs, char *out, wide wc) {
  cs = ruv_resolve_cs(cs);
  if (out == nullptr) {
    cs->encodeState = 0;
    return ruv_stateful(cs) ? 1 : 0;
  }
  const wide *p = &wc;
  unsigned inLeft = 1, outLeft = 4;
  char *o = out;
  int rc = ruv_from_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  return rc == RUV_CONV_DONE && inLeft == 0 ? int(4 - outLeft) : -1;
}

int ruv_mblen(ruv_cs_t *cs, const char *s, size_t n) {
  cs = ruv_resolve_cs(cs);
  if (s == nullptr) return ruv_mbtowc(cs, nullptr, nullptr, 0);
  if (n == 0) return -1;
  if (*s == '\0') return 0;
  if (ruv_single_byte(cs)) return 1;
  return ruv_mbtowc32(cs, nullptr, s, n);
}

int ruv_mbsbtype(ruv_cs_t *cs, const char *s, size_t pos) {
  cs = ruv_resolve_cs(cs);
  for (size_t at = 0;;) {
    const char *p = s + at;
    const int len = *p == '\0' ? 0 : ruv_mblen(cs, p, ruv_mb_avail(p, 4));
    if (at == pos) return len < 1 ? -1 : len == 1 ? 0 : 1;
    if (*p == '\0') return -1;  // the position lies behind the terminator
    const size_t step = len < 1 ? 1 : size_t(len);
    if (pos < at + step) return 2;
    at += step;
  }
}

int ruv_ismbs1st(ruv_cs_t *cs, const char *s, const char *p) {
  return p >= s && ruv_mbsbtype(cs, s, size_t(p - s)) == 1 ? 1 : 0;
}
