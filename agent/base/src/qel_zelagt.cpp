// The built-in message texts, taken from the table's one data file.
#include "qel_zelagt.h"

namespace {

// The rows must come in number order without gaps: each row checks its own position.
#define ZELAGT_ROW(number, text) text,
constexpr const char *kRows[] = {
#include "zelagt.def"
};
#undef ZELAGT_ROW

#define ZELAGT_ROW(number, text) number,
constexpr int kNumbers[] = {
#include "zelagt.def"
};
#undef ZELAGT_ROW

constexpr bool numberedInOrder() {
  for (int i = 0; i < static_cast<int>(sizeof kNumbers / sizeof kNumbers[0]); i++)
    if (kNumbers[i] != i) return false;
  return true;
}

static_assert(sizeof kRows / sizeof kRows[0] == kZelagtRows, "the message table has 140 rows");
static_assert(numberedInOrder(), "message table rows are out of order");

}  // namespace

#define ZELAGT_ROW(number, text) text,
const char *const zelagt[kZelagtRows] = {
#include "zelagt.def"
};
#undef ZELAGT_ROW
