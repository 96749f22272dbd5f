// The converters and their dispatch by converter type. Every converter keeps the contract of
// conv_loop (ruv_conv_loop.h): (handle, address of the input position, input end, address of
// the output position, output end) -> RUV_CONV_DONE, RUV_CONV_OUT_FULL or RUV_CONV_IN_CUT;
// a NULL input position is the closing call.
#pragma once
#include <array>

#include "ruv_types.h"

// The converter kinds, by direction: code set to UTF-8 and back (bytes both ways), code set to
// UCS-2, UCS-2 to code set.
typedef int ruv_to_utf8_conv(ruv_cs_t *, const unsigned char **, const unsigned char *, unsigned char **,
                             unsigned char *);
typedef ruv_to_utf8_conv ruv_from_utf8_conv;
typedef int ruv_to_ucs2_conv(ruv_cs_t *, const unsigned char **, const unsigned char *, wide **, wide *);
typedef int ruv_from_ucs2_conv(ruv_cs_t *, const wide **, const wide *, unsigned char **, unsigned char *);
typedef ruv_to_utf8_conv *ruv_to_utf8_fn;
typedef ruv_from_utf8_conv *ruv_from_utf8_fn;
typedef ruv_to_ucs2_conv *ruv_to_ucs2_fn;
typedef ruv_from_ucs2_conv *ruv_from_ucs2_fn;

// The four converters of one converter type.
struct ruv_conv_ops {
  ruv_to_utf8_fn to_utf8;
  ruv_from_utf8_fn from_utf8;
  ruv_to_ucs2_fn to_ucs2;
  ruv_from_ucs2_fn from_ucs2;
};

// The converters of a handle's type; types without converters of their own copy bytes.
const ruv_conv_ops &ruv_conv_ops_for(uint16_t type);

// The converters, named <family>_<direction>_r:
// - os, byte copy (type 9 and every type without converters): bytes unchanged; a unit above 0xFF
//   becomes '?' and is counted.
// - utf8, the UTF-8 handle (type 6): re-encoding in both directions (utf8_to_utf8_r), and UCS-2
//   with surrogate pairs.
// - Table converters of the ASCII-based code sets: ascii_sbcs, single-byte (type 1); ascii_dbcs,
//   double-byte (type 2); ascii_mbcs, multibyte (type 3); ascii_gb18030, GB18030 (type 10, UCS-2
//   with surrogate pairs). Bytes below 0x80 are copied unchanged.
// - EBCDIC converters: ebcdic_sbcs, single-byte (type 8); ebcdic_dbcs, stateful double-byte with
//   shift-out 0x0E and shift-in 0x0F (type 4). Invariant characters go through the built-in
//   tables below; the substitute in EBCDIC output is 0x6F. The UCS-2 forms take and give one
//   unit per character.
ruv_to_utf8_conv os_to_utf8_r, utf8_to_utf8_r, ascii_sbcs_to_utf8_r, ascii_dbcs_to_utf8_r, ascii_mbcs_to_utf8_r,
    ascii_gb18030_to_utf8_r, ebcdic_sbcs_to_utf8_r, ebcdic_dbcs_to_utf8_r;
ruv_from_utf8_conv os_from_utf8_r, ascii_sbcs_from_utf8_r, ascii_dbcs_from_utf8_r, ascii_mbcs_from_utf8_r,
    ascii_gb18030_from_utf8_r, ebcdic_sbcs_from_utf8_r, ebcdic_dbcs_from_utf8_r;
ruv_to_ucs2_conv os_to_ucs2_r, utf8_to_ucs2_r, ascii_sbcs_to_ucs2_r, ascii_dbcs_to_ucs2_r, ascii_mbcs_to_ucs2_r,
    ascii_gb18030_to_ucs2_r, ebcdic_sbcs_to_ucs2_r, ebcdic_dbcs_to_ucs2_r;
ruv_from_ucs2_conv os_from_ucs2_r, utf8_from_ucs2_r, ascii_sbcs_from_ucs2_r, ascii_dbcs_from_ucs2_r,
    ascii_mbcs_from_ucs2_r, ascii_gb18030_from_ucs2_r, ebcdic_sbcs_from_ucs2_r, ebcdic_dbcs_from_ucs2_r;

constexpr unsigned char kEbcdicQuestionMark = 0x6F;
constexpr unsigned char kEbcdicShiftOut = 0x0E, kEbcdicShiftIn = 0x0F;
// Unicode value of each EBCDIC byte: code page 1047, but 0x15 gives U+000A as 0x25 does.
extern const std::array<uint16_t, 256> def_eb_to_ucs;
// EBCDIC byte of U+0000..U+00FF: the reverse, U+000A giving 0x15 and U+0085 giving 0x6F; only
// the entries of invariant values are used.
extern const std::array<unsigned char, 256> def_ucs_to_eb;
// 1 for the invariant Unicode values (114) and for the bytes whose built-in value is one (115).
extern const std::array<unsigned char, 256> invar_ucs_to_eb;
extern const std::array<unsigned char, 256> invar_eb_to_ucs;
