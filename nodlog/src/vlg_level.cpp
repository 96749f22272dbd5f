// Level names. The keywords are tried in a fixed order, each only over its own length, so a
// longer word that begins with one ("WARNING") selects it.
#include "vlg_level.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct LevelKeyword {
  const char *word;
  int level;
};

const LevelKeyword kLevelKeywords[] = {
    {"FATAL", VLG_LEVEL_FATAL},         {"ERROR", VLG_LEVEL_ERROR},
    {"WARN", VLG_LEVEL_WARN},           {"INFO", VLG_LEVEL_INFO},
    {"DEBUG_MIN", VLG_LEVEL_DEBUG_MIN}, {"MIN", VLG_LEVEL_DEBUG_MIN},
    {"DEBUG_MID", VLG_LEVEL_DEBUG_MID}, {"MID", VLG_LEVEL_DEBUG_MID},
    {"DEBUG_MAX", VLG_LEVEL_DEBUG_MAX}, {"MAX", VLG_LEVEL_DEBUG_MAX},
    {"ALL", VLG_LEVEL_ALL},             {"OFF", VLG_LEVEL_OFF},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when text begins (after blanks) with an optionally signed decimal integer.
bool beginsWithNumber(const char *text) {
  while (isBlank(*text)) ++text;
  if (*text == '+' || *text == '-') ++text;
  return isDigit(*text);
}

}  // namespace

int VlgGetLevelFromString(const char *text) {
  if (text == nullptr) return VLG_LEVEL_NONE;
  if (beginsWithNumber(text)) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    // Out of range for an int: the nearest int, as strtol itself clamps.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
  }
  for (const auto &k : kLevelKeywords) {
    if (strncasecmp(text, k.word, std::strlen(k.word)) == 0) return k.level;
  }
  return VLG_LEVEL_NONE;
}
