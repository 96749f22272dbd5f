// Trimming, boolean words and value checks. Trimming decodes the text only to find where to
// cut and keeps the original bytes, so text that is not valid in the code set comes back as it
// was. Errors trace to the SERVICES logger (value checks), INSTALL (scan groups, booleans,
// percent-encoding) and SYSTEM (trimming).
#include "qel_proptext.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel_trace.h"
#include "ruv_conv.h"
#include "ruv_cs.h"
#include "ruv_unicode.h"
#include "ruv_wccase.h"

namespace {

// The limit counts bytes, as strlen does: a name of 120 bytes passes and one of 121 fails, so
// multi-byte characters use it up faster.
constexpr size_t kScanGroupMax = 120;
constexpr size_t kBoolCopyMax = 511;

ruv_cs_t *utf8Handle() { return utf8_codeset != nullptr ? utf8_codeset : utf8_cs; }

// Cuts leading and trailing white space of the text as decoded through cs.
void trimThrough(ruv_cs_t *cs, char *text) {
  if (text == nullptr) return;
  size_t len = std::strlen(text);
  const char *in = text;
  unsigned inLeft = static_cast<unsigned>(len);
  // These starting values leave keepFrom >= keepTo when nothing is kept, so empty and all-blank
  // text both end up as the empty string. For "  ab " the loop finishes with keepFrom 2 and keepTo
  // 4, and two bytes move to the front.
  size_t keepFrom = len;  // start of the first character that is not white space
  size_t keepTo = 0;      // end of the last one
  while (inLeft > 0) {
    const char *start = in;
    wide unit = 0;
    wide *out = &unit;
    // Room for a single unit makes the converter stop after one character, so in marks a character
    // boundary in the original bytes. If outLeft is still 1 after the call, nothing was decoded.
    unsigned outLeft = 1;
    ruv_to_ucs2_r(cs, &in, &inLeft, &out, &outLeft);
    if (outLeft == 1) {
      if (in != start) continue;  // consumed without a character (a shift sequence)
      // An incomplete character at the end: it is no white space.
      if (keepFrom == len) keepFrom = static_cast<size_t>(start - text);
      // Neither input nor output moved, so another round would loop for ever. Everything from here
      // to the end is kept byte for byte.
      keepTo = len;
      break;
    }
    if (!ruv_iswspace(unit)) {
      if (keepFrom == len) keepFrom = static_cast<size_t>(start - text);
      keepTo = static_cast<size_t>(in - text);
    }
  }
  wide sink;
  wide *sinkOut = &sink;
  unsigned sinkLeft = 1;
  // The handle outlives this call, so state left over from this text would change how the next one
  // is decoded.
  ruv_to_ucs2_r(cs, nullptr, nullptr, &sinkOut, &sinkLeft);  // ends any shift state
  if (keepFrom >= keepTo) {
    text[0] = '\0';
    return;
  }
  // Source and target overlap whenever something is cut from the front by less than the kept
  // length, hence memmove.
  std::memmove(text, text + keepFrom, keepTo - keepFrom);
  text[keepTo - keepFrom] = '\0';
}

std::vector<wide> toUcs2(const char *text) {
  size_t len = std::strlen(text);
  // A UTF-8 byte yields at most one unit (a four-byte sequence gives two), so len + 1 units hold
  // the text and its terminator. The last unit is forced to 0 below so that the comparison has an
  // end even if the conversion stops early.
  std::vector<wide> out(len + 1);
  ruv_to_ucs2(utf8Handle(), text, -1, out.data(), static_cast<unsigned>(out.size()));
  out.back() = 0;
  return out;
}

// Case-insensitive comparison through the UTF-8 code set, of texts of equal byte length.
bool equalNoCase(const char *a, const char *b) {
  if (std::strlen(a) != std::strlen(b)) return false;
  std::vector<wide> wa = toUcs2(a);
  std::vector<wide> wb = toUcs2(b);
  return ruv_wcsicmp(nullptr, nullptr, wa.data(), wb.data()) == 0;
}

// A decimal number with optional leading white space and sign that fills the text (the empty
// text is 0), taken as an unsigned 32-bit number; false for anything else or a wider number.
bool unsignedNumber(const char *text, uint32_t *out) {
  if (text[0] == '\0') {
    *out = 0;
    return true;
  }
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  // A minus sign wraps the result modulo 2^32: "-1" comes out as 4294967295, which is above the
  // upper limits in kResponseKeys.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however many digits follow.
    if (v > UINT32_MAX) return false;
  }
  if (*p != '\0') return false;
  *out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return true;
}

// Selects the check that validateProp applies to a key. Boolean is the one rule that may replace
// the value; the others just test it.
enum class Rule { Number, Boolean, NoBlank, CertificatePath, ScanGroup, Decodable };

// low and high are inclusive and read under Rule::Number alone, and the two words under
// Rule::Boolean alone. The unused members are filled with 0 or nullptr.
struct ResponseKey {
  const char *key;
  Rule rule;
  uint32_t low, high;  // Number
  const char *trueWord, *falseWord;  // Boolean
};

// validateProp finds a row by key without regard to case, and a key with no row here is accepted
// unchecked. A Boolean row needs both words, each at most seven bytes long, because
// canonicalBoolean receives them in an eight-byte buffer.
const ResponseKey kResponseKeys[] = {
    {"port", Rule::Number, 0, 65535, nullptr, nullptr},
    {"secure_port", Rule::Number, 0, 65535, nullptr, nullptr},
    {"client_auth_secure_port", Rule::Number, 0, 65535, nullptr, nullptr},
    {"proxyPort", Rule::Number, 0, 65535, nullptr, nullptr},
    {"security_level", Rule::Number, 0, 2, nullptr, nullptr},
    {"useProxy", Rule::Boolean, 0, 0, "y", "n"},
    {"fips_enabled", Rule::Boolean, 0, 0, "y", "n"},
    {"BEX_PrivateInstance", Rule::Boolean, 0, 0, "y", "n"},
    {"dsd", Rule::Boolean, 0, 0, "y", "n"},
    {"installCertificate", Rule::Boolean, 0, 0, "yes", "no"},
    {"agt_install_path", Rule::NoBlank, 0, 0, nullptr, nullptr},
    {"agt_tmp_path", Rule::NoBlank, 0, 0, nullptr, nullptr},
    {"BEX_DestinationDirectory", Rule::NoBlank, 0, 0, nullptr, nullptr},
    {"certificate_path", Rule::CertificatePath, 0, 0, nullptr, nullptr},
    {"scanGroup", Rule::ScanGroup, 0, 0, nullptr, nullptr},
    {"server", Rule::Decodable, 0, 0, nullptr, nullptr},
    {"serverAddress", Rule::Decodable, 0, 0, nullptr, nullptr},
    {"proxyName", Rule::Decodable, 0, 0, nullptr, nullptr},
};

// Rewrites *value with the canonical word: 1 recognised, 0 not.
int canonicalBoolean(const ResponseKey &k, char **value) {
  char copy[kBoolCopyMax + 1];
  // Cutting the value at 511 bytes cannot create a false match: equalNoCase demands equal byte
  // lengths, and the longest accepted word has five.
  std::snprintf(copy, sizeof copy, "%s", *value);
  char word[8];
  if (get_bool_value(word, copy, k.trueWord, k.falseWord) != 0) return 0;
  // The new string is made before the old one is released, so a failed allocation leaves the
  // caller's value intact and reports 0. The old value is passed to free, so it must come from
  // malloc or a relative.
  char *replaced = strdup(word);
  if (replaced == nullptr) return 0;
  QEL_TRACE_MAX(traceLoggers[TRACE_SERVICES], "Setting %s to %s", VLG_PARM_STRING, k.key, VLG_PARM_STRING, word,
                VLG_PARM_END);
  std::free(*value);
  *value = replaced;
  return 1;
}

}  // namespace

// Returns 1 for a line, 3 for a line with a NUL byte inside, 0 at the end of the file, 5 when
// memory runs out and 6 on a read error. getline may move and enlarge *buf, which stays the
// caller's to free.
int qelReadConfigLine(FILE *f, char **buf, size_t *size) {
  // getline returns -1 both at the end of the file and on failure, so errno must start clean for
  // the ENOMEM test to mean anything.
  errno = 0;
  const ssize_t n = getline(buf, size, f);
  if (n < 0) {
    if (errno == ENOMEM) return 5;
    return std::ferror(f) ? 6 : 0;
  }
  size_t used = static_cast<size_t>(n);
  // used drops along with the newline, so the NUL written here lies outside the range searched
  // below. For "a=b\n" n is 4 and three bytes are searched. A last line without a newline is left
  // as it is.
  if (used > 0 && (*buf)[used - 1] == '\n') (*buf)[--used] = '\0';
  return std::memchr(*buf, '\0', used) != nullptr ? 3 : 1;
}

void trimString(char *text) { trimThrough(utf8Handle(), text); }

void trimEBCDICString(char *text) { trimThrough(default_codeset, text); }

// Works on single bytes, unlike trimString, so set should hold single-byte characters. With the
// set "-", "--a-b--" gives from 2 and to 5, leaving "a-b".
void trim_any_of(char *text, const char *set) {
  if (text == nullptr || set == nullptr) return;
  size_t len = std::strlen(text);
  size_t from = 0;
  while (from < len && std::strchr(set, text[from]) != nullptr) from++;
  // The backward scan stops at from, so a text made up wholly of set characters ends with length
  // 0.
  size_t to = len;
  while (to > from && std::strchr(set, text[to - 1]) != nullptr) to--;
  std::memmove(text, text + from, to - from);
  text[to - from] = '\0';
}

// Returns 0 when the word is recognised and 1 otherwise; out is written on success alone. It must
// have room for the longer of trueWord and falseWord plus the terminator, as no size is passed.
int get_bool_value(char *out, const char *in, const char *trueWord, const char *falseWord) {
  if (out == nullptr || in == nullptr || trueWord == nullptr || falseWord == nullptr) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "null passed as an argument", VLG_PARM_END);
    return 1;
  }
  // Case is ignored in the comparison, so "TRUE" and "n" match too, while "1", "0" and words with
  // blanks around them do not.
  static const struct {
    const char *word;
    bool truth;
  } kWords[] = {{"false", false}, {"no", false}, {"N", false}, {"true", true}, {"yes", true}, {"Y", true}};
  for (const auto &w : kWords) {
    if (equalNoCase(in, w.word)) {
      std::strcpy(out, w.truth ? trueWord : falseWord);
      return 0;
    }
  }
  QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "value not recognized as a boolean: '%s'", VLG_PARM_STRING, in,
                  VLG_PARM_END);
  return 1;
}

int isValidScanGroup(const char *name) {
  const char *problem = nullptr;
  if (name == nullptr)
    problem = "null passed as an argument";
  else if (name[0] == '\0')
    problem = "Empty scan group name";
  else if (std::strlen(name) > kScanGroupMax)
    problem = "Scan group name too long (more than 120 chars)";
  else if (std::strpbrk(name, "#&;<>") != nullptr)
    problem = "Scan group contain invalid character (#&;<>)";
  if (problem == nullptr) return 1;
  // problem serves as the trace format itself, so the texts above must stay free of percent signs.
  QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], problem, VLG_PARM_END);
  return 0;
}

// Accepts printable ASCII, space included, in which each percent sign starts an escape of two hex
// digits. The digits must be upper case: "%2F" passes and "%2f" fails.
int decodable(const char *text) {
  if (text == nullptr) return 0;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (const char *p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7e) return 0;
    if (c == '%') {
      // The terminator is no hex digit, so a text ending in "%" fails on p[1] and p[2] is never
      // read beyond the end.
      if (!hex(p[1]) || !hex(p[2])) return 0;
      p += 2;
    }
  }
  return 1;
}

int validateProp(const char *key, char **value) {
  if (key == nullptr) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_SERVICES], "null passed as an argument", VLG_PARM_END);
    return 0;
  }
  // An absent value counts as valid, which getAndValidatePropValue relies on for properties
  // missing from the list.
  if (value == nullptr || *value == nullptr) return 1;
  for (const ResponseKey &k : kResponseKeys) {
    if (!equalNoCase(key, k.key)) continue;
    const char *v = *value;
    switch (k.rule) {
      case Rule::Number: {
        uint32_t n = 0;
        // Both limits are allowed: for "port", "65535" passes and "65536" fails. The empty text
        // reads as 0 and so passes where low is 0.
        return unsignedNumber(v, &n) && n >= k.low && n <= k.high ? 1 : 0;
      }
      case Rule::Boolean:
        return canonicalBoolean(k, value);
      case Rule::NoBlank:
        return std::strpbrk(v, " \t") == nullptr ? 1 : 0;
      case Rule::CertificatePath: {
        // Existence is all that is tested, so a directory passes as well. "none" and the empty
        // text pass without touching the file system.
        struct stat st;
        return (std::strcmp(v, "none") == 0 || v[0] == '\0' || stat(v, &st) == 0) ? 1 : 0;
      }
      case Rule::ScanGroup:
        return isValidScanGroup(v);
      case Rule::Decodable:
        return decodable(v);
    }
  }
  return 1;
}

// The result points into the list entry and is not a copy. With a null key or valid the function
// returns null and leaves *valid unwritten.
char *getAndValidatePropValue(PropList *list, const char *key, int *valid) {
  if (key == nullptr || valid == nullptr) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_SERVICES], "null passed as an argument", VLG_PARM_END);
    return nullptr;
  }
  PropEntry *found = nullptr;
  // The lookup is case-sensitive, although validateProp then picks the rule without regard to
  // case. The first entry with the key wins over later duplicates.
  for (void *e = getNext(list, nullptr); e != nullptr && found == nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) found = entry;
  }
  if (found == nullptr) {
    *valid = validateProp(key, nullptr);
    return nullptr;
  }
  *valid = validateProp(key, &found->value);
  // The value is read again after validation, because a boolean check may have freed the old
  // string and stored a new one.
  return found->value;
}
