// strftime and strptime in any code set. When the handle is the library's OS-locale handle the
// platform is called directly; otherwise format and text travel through UCS-2 into the locale's
// code set, and a result comes back the same way.
#include "ruv_time.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ruv_conv.h"
#include "ruv_cs_internal.h"
#include "ruv_mbchar.h"
#include "ruv_mbtype.h"
#include "ruv_strconv.h"

namespace {

template <class T> using owned = std::unique_ptr<T, decltype(&free)>;
template <class T> owned<T> alloc(size_t count) {
  return owned<T>(static_cast<T *>(count != 0 && count <= SIZE_MAX / sizeof(T) ? malloc(count * sizeof(T)) : nullptr),
                  free);
}

// Bytes the text [p, p + len) of cs takes in the local code set.
size_t local_length(ruv_cs_t *cs, ruv_cs_t *local, const char *p, size_t len) {
  wide units[8];
  char bytes[32];
  const int n = ruv_to_ucs2(cs, p, int(len), units, 8);
  return size_t(ruv_from_ucs2(local, units, n, bytes, sizeof bytes));
}

// The position in the caller's text s that corresponds to `parsed` bytes of its conversion into
// the local code set: behind the last character whose conversion lies wholly inside them.
const char *source_position(ruv_cs_t *cs, ruv_cs_t *local, const char *s, size_t parsed) {
  // The text has been converted (and its substitutions counted) once already.
  const uint16_t subs = cs->subs, localSubs = local->subs;
  size_t done = 0;
  const char *p = s;
  while (done < parsed && *p != '\0') {
    const int l = ruv_mblen(cs, p, ruv_mb_avail(p, 4));
    const size_t len = l < 1 ? 1 : size_t(l);
    done += local_length(cs, local, p, len);
    if (done > parsed) break;
    p += len;
  }
  cs->subs = subs;
  local->subs = localSubs;
  return p;
}

}  // namespace

size_t ruv_strftime(ruv_cs_t *cs, const ruv_loc_t *, char *out, size_t max, const char *format,
                    const struct tm *tm) {
  if (format == nullptr || max == 0) return 0;
  cs = ruv_resolve_cs(cs);
  ruv_cs_t *local = os_loc_cs;
  if (cs == local) return strftime(out, max, format, tm);

  const size_t flen = strlen(format);
  if (flen >= UINT_MAX / 4 || max > UINT_MAX / 4) return 0;
  auto wfmt = alloc<wide>(flen + 1);
  auto lfmt = alloc<char>(4 * (flen + 1));
  auto tmp = alloc<char>(4 * max);
  if (wfmt == nullptr || lfmt == nullptr || tmp == nullptr) return 0;
  ruv_to_ucs2(cs, format, -1, wfmt.get(), unsigned(flen + 1));
  ruv_from_ucs2(local, wfmt.get(), -1, lfmt.get(), unsigned(4 * (flen + 1)));
  const size_t got = strftime(tmp.get(), 4 * max, lfmt.get(), tm);
  if (got == 0) return 0;
  auto wres = alloc<wide>(got + 1);
  if (wres == nullptr) return 0;
  ruv_to_ucs2(local, tmp.get(), -1, wres.get(), unsigned(got + 1));
  return size_t(ruv_from_ucs2(cs, wres.get(), -1, out, unsigned(max)) - 1);
}

char *ruv_strptime(ruv_cs_t *cs, const ruv_loc_t *, const char *s, const char *format, struct tm *tm) {
  if (s == nullptr || format == nullptr) return nullptr;
  cs = ruv_resolve_cs(cs);
  ruv_cs_t *local = os_loc_cs;
  if (cs == local) return strptime(s, format, tm);

  owned<char> text(ruv_strconv(cs, local, s, nullptr), free);
  owned<char> fmt(ruv_strconv(cs, local, format, nullptr), free);
  if (text == nullptr || fmt == nullptr) return nullptr;
  const char *end = strptime(text.get(), fmt.get(), tm);
  if (end == nullptr) return nullptr;
  // The caller gets a position in its own text, not in the converted copy released here.
  return const_cast<char *>(source_position(cs, local, s, size_t(end - text.get())));
}
