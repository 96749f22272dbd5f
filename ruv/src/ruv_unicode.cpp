// Character classes and case mapping of UCS-2 characters: two-level lookups in the generated
// Unicode 3.0 tables, constant time for every code point.
#include "ruv_unicode.h"

#include "ruv_unicode_data.h"

// Answers class, property and case questions about one 16-bit character from constant tables. The
// ruv_isw functions and uniQueryChar fetch a character's record through uniQueryCharType and test
// its fields, while the two case mappings share map_case and never touch that record. Each path
// keeps only the low 16 bits of its argument, so 0x10041 is treated as 0x0041 and -1 as 0xFFFF.
const ruv_char_type *uniQueryCharType(int c) {
  const unsigned u = static_cast<unsigned>(c) & 0xFFFFu;
  if (u < 0x200) return &UniCharTypeTableB[UniCharTypeBase[u]];
  unsigned v = UniCharTypeIndex[u >> 8];
  // Values from 256 up are biased by 512: 768 with low byte 0x41 reads UniCharTypeData[256 +
  // 0x41], the second block.
  if (v >= 256) v = UniCharTypeData[v - 512 + (u & 0xFFu)];
  return &UniCharTypeTable[v];
}

int uniQueryChar(int c, unsigned int query) {
  const ruv_char_type *t = uniQueryCharType(c);
  // With the top bit set, the upper half picks a property and the lower half is the exact value to
  // compare, not a mask.
  if (query & 0x80000000u) {
    const unsigned want = query & 0xFFFFu;
    switch (query & 0xFFFF0000u) {
      case RUV_CQ_DIRECTION: return t->direction == want;
      case RUV_CQ_SCRIPT: return t->script == want;
      case RUV_CQ_RESERVED: return t->reserved == want;
      default: return 0;
    }
  }
  // Every requested bit must be present, so a query of 0 yields 1.
  if (query <= 0xFFFFu) return (t->classes & query) == query;
  const unsigned all = (static_cast<unsigned>(t->extended) << 16) | t->classes;
  return (all & query) == query;
}

static int has_class(int c, unsigned bit) { return (uniQueryCharType(c)->classes & bit) != 0; }

int ruv_iswupper(int c) { return has_class(c, RUV_CT_UPPER); }
int ruv_iswlower(int c) { return has_class(c, RUV_CT_LOWER); }
int ruv_iswdigit(int c) { return has_class(c, RUV_CT_DIGIT); }
int ruv_iswspace(int c) { return has_class(c, RUV_CT_SPACE); }
int ruv_iswpunct(int c) { return has_class(c, RUV_CT_PUNCT); }
int ruv_iswcntrl(int c) { return has_class(c, RUV_CT_CNTRL); }
int ruv_iswblank(int c) { return has_class(c, RUV_CT_BLANK); }
int ruv_iswxdigit(int c) { return has_class(c, RUV_CT_XDIGIT); }
int ruv_iswalpha(int c) { return has_class(c, RUV_CT_ALPHA); }
int ruv_iswalnum(int c) { return has_class(c, RUV_CT_ALNUM); }
int ruv_iswgraph(int c) { return has_class(c, RUV_CT_GRAPH); }
int ruv_iswprint(int c) { return has_class(c, RUV_CT_PRINT); }

// The partner of c through one direction's 512 differences and its sorted range list.
static int map_case(const int8_t *low, const ruv_case_range *ranges, int c) {
  const unsigned u = static_cast<unsigned>(c) & 0xFFFFu;
  // A negative difference wraps in unsigned arithmetic and the mask brings it back: 0x61 with -32
  // gives 0x41.
  if (u < 0x200) return static_cast<int>((u + low[u]) & 0xFFFFu);
  for (const ruv_case_range *r = ranges; r->first != 0; ++r) {
    // Rows ascend, so a character below this row's first lies in a gap and maps to itself.
    if (u < r->first) return static_cast<int>(u);
    if (u <= r->last) return static_cast<int>((u + r->diffs[u - r->first]) & 0xFFFFu);
  }
  return static_cast<int>(u);
}

int ruv_towupper(const ruv_loc_t *, int c) { return map_case(UniUpperTable, UniUpperRange, c); }
int ruv_towlower(const ruv_loc_t *, int c) { return map_case(UniLowerTable, UniLowerRange, c); }
