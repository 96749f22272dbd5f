// Types shared by every module of the i18n library: the UCS-2 unit, the code-set handle record,
// the converter type numbers and the converter result codes.
#pragma once
#include <cstddef>
#include <cstdint>

// One UCS-2 unit in the machine's byte order (not Linux's 32-bit wchar_t).
typedef uint16_t wide;

// Converter types, the `type` field of a handle. 0, 5, 7 and above 10 copy bytes like 9.
enum {
  RUV_CONV_ASCII_SBCS = 1,
  RUV_CONV_ASCII_DBCS = 2,
  RUV_CONV_ASCII_MBCS = 3,
  RUV_CONV_EBCDIC_DBCS = 4,
  RUV_CONV_UTF8 = 6,
  RUV_CONV_EBCDIC_SBCS = 8,
  RUV_CONV_INTERNAL = 9,
  RUV_CONV_GB18030 = 10,
};

// Results of every converter and restartable conversion.
enum {
  RUV_CONV_DONE = 0,      // input used up (or a closing call finished)
  RUV_CONV_OUT_FULL = 1,  // the next character does not fit; input at that character
  RUV_CONV_IN_CUT = 2,    // input ends inside a character, which is not consumed
};

// A code-set handle. `table` is the whole image of the table file, read in place.
struct ruv_cs_t {
  unsigned char *table;
  uint16_t type;
  char name[32];
  uint16_t subs;          // substitutions since last read by ruv_check_subs; wraps
  unsigned char tableShared;
  uint16_t loaded;
  uint16_t hdrParam1;
  uint16_t hdrParam2;
  unsigned char hdrParamBytes[16];
  unsigned char encodeState;
  unsigned char decodeState;
  uint32_t tableSize;
};
