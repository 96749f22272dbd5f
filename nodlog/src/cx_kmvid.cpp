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

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeverity(char c) { return c == 'I' || c == 'W' || c == 'E'; }

// Leading letters, 3 to 6 (6 also when more follow), or 0 when the first three are not all
// letters. The scan stops at the first character that does not fit, so it never passes the
// terminator.
int letterClass(const char *text) {
  int n = 0;
  while (n < 6 && isLetter(text[n])) ++n;
  return n >= 3 ? n : 0;
}

}  // namespace

// This runs on every formatted record, so it looks at each character once: the letters, the
// digits after them, and the severity letter that must end the digits. Within one letter count
// the layouts differ in their number of digits, so that count picks the layout.
CxKMVID CxParseKMVID(const char *text) {
  CxKMVID result = {};
  if (text == nullptr) return result;
  const int letters = letterClass(text);
  if (letters == 0) return result;
  int digits = 0;
  while (letters + digits < kPositions && isDigit(text[letters + digits])) ++digits;
  if (letters + digits >= kPositions || !isSeverity(text[letters + digits])) return result;
  for (const Layout &l : kLayouts) {
    if (l.letters != letters || l.digits != digits) continue;
    int length = letters + digits + 1;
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
