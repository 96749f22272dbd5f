// Message-id layouts. The count of leading letters (3 to 6, where 6 means "three more letters
// after the first three") selects the candidate layouts; within one letter count the layouts
// differ in where the severity stands, so at most one of them can match.
#include "cx_kmvid.h"

#include <cstring>


namespace {

inline constexpr int kPositions = 10;

struct Layout {
  int letters;  // leading letters, as counted by letterClass()
  int digits;
  const char *name;
  int32_t number;
};

const Layout kLayouts[] = {
    {6, 3, "KDN6.3.1", 631}, {5, 4, "KDN5.4.1", 541}, {5, 3, "KDN5.3.1", 531},
    {5, 2, "KDN5.2.1", 521}, {4, 4, "KDN4.4.1", 441}, {4, 3, "KDN4.3.1", 431},
    {4, 5, "KDN4.5.1", 451}, {3, 4, "KDN3.4.1", 341}, {3, 3, "KDN3.3.1", 331},
    {3, 5, "KDN3.5.1", 351}, {3, 6, "KDN3.6.1", 361},
};

enum Kind : unsigned char { kNone = 0, kLetter = 1, kDigit = 2, kSeverity = 4 };

// Leading letters, 3 to 6 (6 also when more follow), or 0 when the first three are not all
// letters.
int letterClass(const unsigned char *kinds) {
  for (int i = 0; i < 3; ++i) {
    if (!(kinds[i] & kLetter)) return 0;
  }
  if ((kinds[3] & kLetter) && (kinds[4] & kLetter) && (kinds[5] & kLetter)) return 6;
  if ((kinds[3] & kLetter) && (kinds[4] & kLetter)) return 5;
  if (kinds[3] & kLetter) return 4;
  return 3;
}

bool matches(const unsigned char *kinds, int letters, int digits) {
  for (int i = letters; i < letters + digits; ++i) {
    if (!(kinds[i] & kDigit)) return false;
  }
  return (kinds[letters + digits] & kSeverity) != 0;
}

}  // namespace

CxKMVID CxParseKMVID(const char *text) {
  CxKMVID result = {};
  if (text == nullptr) return result;
  unsigned char kinds[kPositions] = {};
  for (int i = 0; i < kPositions && text[i] != '\0'; ++i) {
    // The ASCII tests written out: this runs on every formatted record.
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kinds[i] |= kLetter;
    if (c >= '0' && c <= '9') kinds[i] |= kDigit;
    if (c == 'I' || c == 'W' || c == 'E') kinds[i] |= kSeverity;
  }
  int letters = letterClass(kinds);
  if (letters == 0) return result;
  for (const Layout &l : kLayouts) {
    if (l.letters != letters || !matches(kinds, letters, l.digits)) continue;
    int length = letters + l.digits + 1;
    result.layoutName = l.name;
    result.layoutNumber = l.number;
    result.length = length;
    std::memcpy(result.identifier, text, static_cast<size_t>(length));
    result.identifier[length] = '\0';
    result.severity = text[length - 1];
    return result;
  }
  return result;
}
