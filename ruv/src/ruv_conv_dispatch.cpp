// Converter dispatch by the handle's converter type. To plug in a converter family, define
// its four converters (a decoder and an encoder for conv_loop each) and put them in its row.
#include "ruv_converters.h"

namespace {

constexpr ruv_conv_ops kByteCopy = {os_to_utf8_r, os_from_utf8_r, os_to_ucs2_r, os_from_ucs2_r};
constexpr ruv_conv_ops kUtf8 = {utf8_to_utf8_r, utf8_to_utf8_r, utf8_to_ucs2_r, utf8_from_ucs2_r};

// Indexed by type. The table types (1 single-byte, 2 double-byte, 3 multibyte, 4 stateful
// EBCDIC, 8 single-byte EBCDIC, 10 GB18030) copy bytes until their converters are in place.
constexpr ruv_conv_ops kConverterTable[] = {
    kByteCopy,  // 0
    kByteCopy,  // 1 RUV_CONV_ASCII_SBCS: ascii_sbcs_*_r
    kByteCopy,  // 2 RUV_CONV_ASCII_DBCS: ascii_dbcs_*_r
    kByteCopy,  // 3 RUV_CONV_ASCII_MBCS: ascii_mbcs_*_r
    kByteCopy,  // 4 RUV_CONV_EBCDIC_DBCS: ebcdic_dbcs_*_r
    kByteCopy,  // 5
    kUtf8,      // 6 RUV_CONV_UTF8
    kByteCopy,  // 7
    kByteCopy,  // 8 RUV_CONV_EBCDIC_SBCS: ebcdic_sbcs_*_r
    kByteCopy,  // 9 RUV_CONV_INTERNAL
    kByteCopy,  // 10 RUV_CONV_GB18030: ascii_gb18030_*_r
};
constexpr unsigned kTypes = sizeof kConverterTable / sizeof kConverterTable[0];

}  // namespace

const ruv_conv_ops &ruv_conv_ops_for(uint16_t type) {
  return type < kTypes ? kConverterTable[type] : kByteCopy;
}
