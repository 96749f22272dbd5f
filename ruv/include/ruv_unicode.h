// Unicode 3.0 character classes and case mapping of UCS-2 characters, from compiled-in tables.
// The results are the same in every locale: locale arguments are accepted and ignored.
#pragma once
#include <cstdint>

#include "ruv_locale.h"
#include "ruv_types.h"

// The 8-byte character-type entry of a code point; all zero for one that Unicode 3.0 left
// unassigned.
struct ruv_char_type {
  uint16_t classes;   // RUV_CT_* bits
  uint8_t direction;  // bidirectional class: 1 L, 2 R, 3 EN, 4 ES, 5 ET, 6 AL/AN, 7 CS, ...
  uint8_t script;     // script group: 1 general, 2 Latin letters, 3 Cyrillic, 4 Arabic, ...
  uint16_t extended;  // RUV_CX_* bits
  uint16_t reserved;
};

// Class bits.
enum : unsigned {
  RUV_CT_UPPER = 0x0001,
  RUV_CT_LOWER = 0x0002,
  RUV_CT_DIGIT = 0x0004,  // U+0030-0039 only
  RUV_CT_SPACE = 0x0008,
  RUV_CT_PUNCT = 0x0010,
  RUV_CT_CNTRL = 0x0020,
  RUV_CT_BLANK = 0x0040,
  RUV_CT_XDIGIT = 0x0080,
  RUV_CT_ALPHA = 0x0100,
  RUV_CT_ALNUM = 0x0200,
  RUV_CT_GRAPH = 0x0400,
  RUV_CT_PRINT = 0x0800,
  RUV_CT_NDIGIT = 0x1000,    // decimal digit of any script
  RUV_CT_SYMBOL = 0x2000,    // the symbol members of punct
  RUV_CT_LOWRANGE = 0x8000,  // U+0000-009F
};

// Extended class bits.
enum : unsigned {
  RUV_CX_NONSPACING = 0x0001,
  RUV_CX_DIACRITIC = 0x0002,
  RUV_CX_VOWEL = 0x0004,
  RUV_CX_SYMBOL = 0x0008,
  RUV_CX_HIRAGANA = 0x0010,
  RUV_CX_KATAKANA = 0x0020,
  RUV_CX_WIDTH = 0x0040,
  RUV_CX_ASCII_GRAPHIC = 0x0080,
  RUV_CX_CJK = 0x0100,
  RUV_CX_ALPHABETIC = 0x8000,
};

// Field queries of uniQueryChar: the low 16 bits are compared with the field.
enum : unsigned {
  RUV_CQ_DIRECTION = 0x80010000u,
  RUV_CQ_SCRIPT = 0x80020000u,
  RUV_CQ_RESERVED = 0x80030000u,
};

// 1 when the character in the low 16 bits of c has the class, else 0.
int ruv_iswupper(int c);
int ruv_iswlower(int c);
int ruv_iswdigit(int c);
int ruv_iswspace(int c);
int ruv_iswpunct(int c);
int ruv_iswcntrl(int c);
int ruv_iswblank(int c);
int ruv_iswxdigit(int c);
int ruv_iswalpha(int c);
int ruv_iswalnum(int c);
int ruv_iswgraph(int c);
int ruv_iswprint(int c);

// The read-only entry of the character in the low 16 bits of c.
const ruv_char_type *uniQueryCharType(int c);

// With bit 31 of query clear: 1 when every bit of query is set in the class bits (query up to
// 0xFFFF) or in (extended << 16) | classes (larger queries). With bit 31 set: 1 when the field
// chosen by the high half (RUV_CQ_*) equals the low half; an unknown field gives 0.
int uniQueryChar(int c, unsigned int query);

// The case partner (0..0xFFFF) of the character in the low 16 bits of c, or the character.
int ruv_towupper(const ruv_loc_t *locale, int c);
int ruv_towlower(const ruv_loc_t *locale, int c);
