// Locale names: canonicalisation by table and by rule, the canonical message language, and
// setting the process locale through the operating system's own spellings.
#include "ruv_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>

// Spellings whose canonical name no rule would find.
static const ruv_str_pair kToCanonicalLoc[] = {
    {"C", "C"},     {"american", "C"}, {"ar_AA", "ar"},    {"Ar_AA", "ar"},
    {"cz", "cs"},   {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"}, {"su", "fi"},
    {nullptr, nullptr},
};

// Canonical locale or language to the language the message catalogs are written in.
static const ruv_str_pair kToCanonicalLang[] = {
    {"C", "C"},   {"en", "C"},    {"fr", "fr_FR"}, {"ja", "ja_JP"}, {"pt", "pt_BR"},
    {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"},
    {nullptr, nullptr},
};

// Canonical locale to the operating system's names, sorted by key in byte order with equal keys
// together: ruv_setlocale relies on that order to find a language's group of rows.
static const ruv_str_pair kToOsLoc[] = {
    {"cs", "cz"},       {"da", "da"},       {"de", "de"},       {"de_AT", "de_AT"},
    {"de_CH", "de_CH"}, {"el", "el"},       {"en", "C"},        {"en_AU", "en_AU"},
    {"en_CA", "en_CA"}, {"en_IE", "en_IE"}, {"en_NZ", "en_NZ"}, {"en_UK", "en_UK"},
    {"en_US", "en_US"}, {"en_US", "en_US.UTF-8"}, {"es", "es"}, {"es_AR", "es_AR"},
    {"es_BO", "es_BO"}, {"es_CL", "es_CL"}, {"es_CO", "es_CO"}, {"es_CR", "es_CR"},
    {"es_EC", "es_EC"}, {"es_GT", "es_GT"}, {"es_MX", "es_MX"}, {"es_NI", "es_NI"},
    {"es_PA", "es_PA"}, {"es_PE", "es_PE"}, {"es_PY", "es_PY"}, {"es_SV", "es_SV"},
    {"es_UY", "es_UY"}, {"es_VE", "es_VE"}, {"et", "et"},       {"fi", "su"},
    {"fr", "fr"},       {"fr_BE", "fr_BE"}, {"fr_CA", "fr_CA"}, {"fr_CH", "fr_CH"},
    {"hu", "hu"},       {"it", "it"},       {"ja", "ja"},       {"ja", "ja_JP.PCK"},
    {"ja", "ja_JP.SJIS"}, {"ko", "ko"},     {"ko", "ko.UTF-8"}, {"lt", "lt"},
    {"lv", "lv"},       {"nl", "nl"},       {"nl_BE", "nl_BE"}, {"no", "no"},
    {"pl", "pl"},       {"pt", "pt"},       {"pt_BR", "pt_BR"}, {"ru", "ru"},
    {"sv", "sv"},       {"tr", "tr"},       {"zh", "zh"},       {"zh", "zh_CN"},
    {"zh_TW", "zh_TW"}, {"zh_TW", "zh_TW.big5"}, {"zh_TW", "zh_TW.BIG5"},
    {nullptr, nullptr},
};

// ASCII classes only: a byte of 128 and above is neither, whatever the process locale says.
static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
static char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
static char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies at most size-1 characters of src and terminates; the last byte of out is always NUL.
static void copy_cut(char *out, size_t size, const char *src) {
  if (size == 0) return;
  const size_t n = strnlen(src, size - 1);
  std::memcpy(out, src, n);
  out[n] = '\0';
  out[size - 1] = '\0';
}

int ruv_os_lang_name(char *buf, size_t size) {
  const char *lang = std::getenv("LANG");
  copy_cut(buf, size, (lang && *lang) ? lang : "C");
  return 0;
}

const char *map_string(const ruv_str_pair *table, const char *key) {
  if (table == nullptr || key == nullptr) return nullptr;
  for (; table->key; ++table)
    if (std::strcmp(table->key, key) == 0) return table->value;
  return nullptr;
}

int ruv_canonical_loc(const char *locale, char *out, size_t size) {
  if (locale == nullptr) locale = "";
  if (const char *hit = map_string(kToCanonicalLoc, locale)) {
    copy_cut(out, size, hit);
    return 0;
  }
  // Only the first six characters take part in the rules.
  char b[7] = {};
  std::strncpy(b, locale, 6);
  if (b[2] == '-') b[2] = '_';
  if (is_letter(b[0]) && is_letter(b[1]) && is_letter(b[2]) && is_letter(b[3]) && is_digit(b[4])) {
    // ENUS8 style: language and territory run together, a code-page digit behind.
    b[4] = b[3];
    b[3] = b[2];
    b[2] = '_';
    b[5] = '\0';
  }
  if (is_letter(b[0]) && is_letter(b[1])) {
    if (b[2] != '_' && !is_alnum(b[2])) {
      const char lang[3] = {to_lower(b[0]), to_lower(b[1]), '\0'};
      copy_cut(out, size, lang);
      return 0;
    }
    if (b[2] == '_' && is_letter(b[3]) && is_letter(b[4]) && !is_alnum(b[5])) {
      const char full[6] = {to_lower(b[0]), to_lower(b[1]), '_', to_upper(b[3]), to_upper(b[4]), '\0'};
      copy_cut(out, size, full);
      return 0;
    }
  }
  copy_cut(out, size, locale);
  return 0;
}

int ruv_canonical_lang(const char *locale, char *out, size_t size) {
  // Zeroed: a canonical form shorter than three characters leaves canon[2] unwritten.
  char canon[6] = {};
  ruv_canonical_loc(locale, canon, sizeof canon);
  const char *hit = map_string(kToCanonicalLang, canon);
  if (hit == nullptr && canon[2] == '_') {
    canon[2] = '\0';
    hit = map_string(kToCanonicalLang, canon);
  }
  copy_cut(out, size, hit ? hit : canon);
  return 0;
}

// Byte comparison of the first two bytes of a and b, as strncmp does it.
static int compare_prefix(const char *a, const char *b) { return std::strncmp(a, b, 2); }

const char *ruv_setlocale(int category, const char *locale) {
  if (locale == nullptr) return std::setlocale(category, nullptr);
  if (std::setlocale(category, locale) != nullptr) return locale;
  char canon[6];
  ruv_canonical_loc(locale, canon, sizeof canon);

  // First the rows of exactly this name, within the run of rows of its language.
  const ruv_str_pair *group = nullptr, *groupEnd = nullptr;
  for (const ruv_str_pair *row = kToOsLoc; row->key; ++row) {
    const int order = compare_prefix(row->key, canon);
    if (order > 0) break;
    if (order < 0) continue;
    if (group == nullptr) group = row;
    groupEnd = row + 1;
    if (std::strcmp(row->key, canon) == 0 && std::setlocale(category, row->value) != nullptr)
      return row->value;
  }
  // Then any spelling of the language.
  for (const ruv_str_pair *row = group; row && row != groupEnd; ++row)
    if (std::setlocale(category, row->value) != nullptr) return row->value;
  static const char kC[] = "C";
  std::setlocale(category, kC);
  return kC;
}

ruv_loc_t *ruv_loc_new(const char *locale) {
  ruv_loc_t *loc = new (std::nothrow) ruv_loc_t;
  if (loc != nullptr) ruv_canonical_loc(locale, loc->name, sizeof loc->name);
  return loc;
}

int ruv_loc_free(ruv_loc_t *loc) {
  delete loc;
  return 0;
}
