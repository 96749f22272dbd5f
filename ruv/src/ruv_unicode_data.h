// The compiled-in Unicode 3.0 tables behind the character classes and case mapping; generated
// into ruv_unicode_data.cpp by tools/unicode/gen_unicode_tables.py.
#pragma once
#include <cstdint>

#include "ruv_unicode.h"

// One row of a case range list: characters first..last map to c + diffs[c - first].
struct ruv_case_range {
  uint16_t first;
  uint16_t last;
  const int8_t *diffs;
};

// Entry numbers of U+0000-01FF, indexing UniCharTypeTableB.
extern const uint8_t UniCharTypeBase[512];
extern const ruv_char_type UniCharTypeTableB[];
// Per high byte: below 256 the entry number of the whole block, else 512 + 256 * k for block k
// of UniCharTypeData. Entries 0 and 1 are not consulted.
extern const uint16_t UniCharTypeIndex[256];
extern const uint8_t UniCharTypeData[];
extern const ruv_char_type UniCharTypeTable[];

// Case differences of U+0000-01FF and the range lists above, ended by a row whose first is 0.
extern const int8_t UniUpperTable[512];
extern const int8_t UniLowerTable[512];
extern const ruv_case_range UniUpperRange[];
extern const ruv_case_range UniLowerRange[];
