// The date text shared by the formatters. The UTC offset is taken from tm_gmtoff, which is right
// for zones whose offset has minutes or whose daylight saving is not one hour.
#include "vlg_date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include "bry_string.h"
#include "cx_strbuff.h"
#include "ruv_conv.h"
#include "ruv_time.h"
#include "vlg_object_intl.h"
#include "vlg_print.h"

namespace {
constexpr size_t kPatternMax = 128;

// The default form's text up to the seconds and its offset text change once a second at most:
// each thread keeps the last second's texts, keyed also on TZ so that a zone change shows at once.
struct SecondTexts {
  bool valid = false;
  time_t seconds = 0;
  std::string zone;
  bool hasZone = false;
  char stamp[32] = "";  // "YYYY-MM-DD HH:MM:SS"
  char offset[16] = "";  // "+HH:MM"
};

bool sameZone(const SecondTexts &c, const char *zone) {
  if (zone == nullptr) return !c.hasZone;
  return c.hasZone && c.zone == zone;
}

// TZ as getenv would give it, without searching the environment on every record: setenv,
// putenv and unsetenv replace the array, an entry, or the end of the list, so a remembered
// entry that is still in its place (or, without TZ, an end that is still the end) gives the
// same answer as a search.
const char *zoneVariable() {
  struct Seen {
    char **env = nullptr;
    size_t count = 0;      // entries at the last search
    size_t index = 0;      // TZ's entry, when found
    bool found = false;
    char *entry = nullptr;  // that entry, or the last one when TZ is absent
  };
  thread_local Seen seen;
  char **env = environ;
  if (env == nullptr) return nullptr;
  if (env == seen.env) {
    if (seen.found && env[seen.index] == seen.entry && std::strncmp(seen.entry, "TZ=", 3) == 0)
      return seen.entry + 3;
    if (!seen.found && env[seen.count] == nullptr &&
        (seen.count == 0 || env[seen.count - 1] == seen.entry))
      return nullptr;
  }
  seen = Seen{};
  seen.env = env;
  size_t n = 0;
  for (; env[n] != nullptr; ++n) {
    if (!seen.found && std::strncmp(env[n], "TZ=", 3) == 0) {
      seen.found = true;
      seen.index = n;
      seen.entry = env[n];
    }
  }
  seen.count = n;
  if (seen.found) return seen.entry + 3;
  seen.entry = n > 0 ? env[n - 1] : nullptr;
  return nullptr;
}

const SecondTexts *secondTexts(time_t seconds) {
  thread_local SecondTexts cache;
  const char *zone = zoneVariable();
  if (cache.valid && cache.seconds == seconds && sameZone(cache, zone)) return &cache;
  cache.valid = false;
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return nullptr;
  if (std::strftime(cache.stamp, sizeof cache.stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return nullptr;
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(cache.offset, sizeof cache.offset, "%c%02d:%02d", sign,
                static_cast<int>(offset / 3600), static_cast<int>(offset % 3600 / 60));
  cache.seconds = seconds;
  cache.hasZone = zone != nullptr;
  cache.zone = zone != nullptr ? zone : "";
  cache.valid = true;
  return &cache;
}
}  // namespace

bool vlgDateText(VlgObject formatter, uint64_t millis, char (&text)[kVlgDateRoom]) {
  time_t seconds = static_cast<time_t>(millis / 1000);
  if (formatter != nullptr && formatter->dateTimeFormat != nullptr) {
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return false;
    char native[kPatternMax] = "";
    ruv_strftime(nullptr, formatter->locale, native, sizeof native, formatter->dateTimeFormat,
                 &local);
    std::memset(text, 0, kVlgDateRoom);
    ruv_to_utf8(nullptr, native, -1, text, kVlgDateRoom - 1);
    return true;
  }
  const SecondTexts *texts = secondTexts(seconds);
  if (texts == nullptr) return false;
  int ms = static_cast<int>(millis % 1000);
  size_t n = std::strlen(texts->stamp);
  std::memcpy(text, texts->stamp, n);
  text[n++] = '.';
  text[n++] = static_cast<char>('0' + ms / 100);
  text[n++] = static_cast<char>('0' + ms / 10 % 10);
  text[n++] = static_cast<char>('0' + ms % 10);
  std::strcpy(text + n, texts->offset);
  return true;
}

char *VlgBasicFormatterFormatDate(VlgObject formatter, uint64_t millis) {
  char text[kVlgDateRoom];
  return vlgDateText(formatter, millis, text) ? BryStringDup(text) : nullptr;
}
