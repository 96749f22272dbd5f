// Managed conversions: the output buffer is the caller's slot or a new allocation sized by a
// fixed factor of the input length, which bounds every code set's growth.
#include "ruv_strconv.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ruv_conv.h"
#include "ruv_cs_internal.h"

namespace {

// The buffer for a text of len bytes growing by at most `factor`: the slot's, or a new one
// (stored in the slot). NULL when the size overflows or memory runs out; size set.
char *output_buffer(size_t len, unsigned factor, char **slot, unsigned &size) {
  if (len > (UINT_MAX - 1) / factor) return nullptr;
  size = unsigned(factor * len + 1);
  if (slot != nullptr && *slot != nullptr) return *slot;
  char *buf = static_cast<char *>(malloc(size));
  if (buf != nullptr && slot != nullptr) *slot = buf;
  return buf;
}

}  // namespace

char *ruv_s2u(ruv_cs_t *cs, const char *text, char **slot) {
  if (text == nullptr) text = "";
  unsigned size = 0;
  char *buf = output_buffer(strlen(text), 3, slot, size);
  if (buf != nullptr) ruv_to_utf8(cs, text, -1, buf, size);
  return buf;
}

char *ruv_u2s(ruv_cs_t *cs, const char *utf8, char **slot) {
  if (utf8 == nullptr) utf8 = "";
  unsigned size = 0;
  char *buf = output_buffer(strlen(utf8), 2, slot, size);
  if (buf != nullptr) ruv_from_utf8(cs, utf8, -1, buf, size);
  return buf;
}

char *ruv_strconv(ruv_cs_t *from, ruv_cs_t *to, const char *text, char **slot) {
  if (text == nullptr) text = "";
  const size_t len = strlen(text);
  if (len >= UINT_MAX / 4) return nullptr;
  // Each byte gives at most one unit.
  std::unique_ptr<wide, decltype(&free)> units(static_cast<wide *>(malloc((len + 1) * sizeof(wide))), free);
  if (units == nullptr) return nullptr;
  unsigned size = 0;
  char *buf = output_buffer(len, 4, slot, size);
  if (buf == nullptr) return nullptr;
  ruv_to_ucs2(from, text, -1, units.get(), unsigned(len + 1));
  ruv_from_ucs2(to, units.get(), -1, buf, size);
  return buf;
}

unsigned ruv_check_subs(ruv_cs_t *cs) {
  cs = ruv_resolve_cs(cs);
  const unsigned n = cs->subs;
  cs->subs = 0;
  return n;
}
