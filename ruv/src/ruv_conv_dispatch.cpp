// Converter dispatch by the handle's converter type. To plug in a converter family, define
// its four converters (a decoder and an encoder for conv_loop, made into the four with
// RUV_CONV_DEFINE_FAMILY of ruv_conv_family.h) and put them in its row.
#include "ruv_converters.h"

namespace {

constexpr ruv_conv_ops kByteCopy = {os_to_utf8_r, os_from_utf8_r, os_to_ucs2_r, os_from_ucs2_r};
constexpr ruv_conv_ops kUtf8 = {utf8_to_utf8_r, utf8_to_utf8_r, utf8_to_ucs2_r, utf8_from_ucs2_r};
constexpr ruv_conv_ops kAsciiSbcs = {ascii_sbcs_to_utf8_r, ascii_sbcs_from_utf8_r, ascii_sbcs_to_ucs2_r,
                                     ascii_sbcs_from_ucs2_r};
constexpr ruv_conv_ops kAsciiDbcs = {ascii_dbcs_to_utf8_r, ascii_dbcs_from_utf8_r, ascii_dbcs_to_ucs2_r,
                                     ascii_dbcs_from_ucs2_r};
constexpr ruv_conv_ops kAsciiMbcs = {ascii_mbcs_to_utf8_r, ascii_mbcs_from_utf8_r, ascii_mbcs_to_ucs2_r,
                                     ascii_mbcs_from_ucs2_r};
constexpr ruv_conv_ops kEbcdicDbcs = {ebcdic_dbcs_to_utf8_r, ebcdic_dbcs_from_utf8_r, ebcdic_dbcs_to_ucs2_r,
                                      ebcdic_dbcs_from_ucs2_r};
constexpr ruv_conv_ops kEbcdicSbcs = {ebcdic_sbcs_to_utf8_r, ebcdic_sbcs_from_utf8_r, ebcdic_sbcs_to_ucs2_r,
                                      ebcdic_sbcs_from_ucs2_r};
constexpr ruv_conv_ops kGb18030 = {ascii_gb18030_to_utf8_r, ascii_gb18030_from_utf8_r, ascii_gb18030_to_ucs2_r,
                                   ascii_gb18030_from_ucs2_r};

// Indexed by type.
constexpr ruv_conv_ops kConverterTable[] = {
    kByteCopy,    // 0
    kAsciiSbcs,   // 1 RUV_CONV_ASCII_SBCS
    kAsciiDbcs,   // 2 RUV_CONV_ASCII_DBCS
    kAsciiMbcs,   // 3 RUV_CONV_ASCII_MBCS
    kEbcdicDbcs,  // 4 RUV_CONV_EBCDIC_DBCS
    kByteCopy,    // 5
    kUtf8,        // 6 RUV_CONV_UTF8
    kByteCopy,    // 7
    kEbcdicSbcs,  // 8 RUV_CONV_EBCDIC_SBCS
    kByteCopy,    // 9 RUV_CONV_INTERNAL
    kGb18030,     // 10 RUV_CONV_GB18030
};
constexpr unsigned kTypes = sizeof kConverterTable / sizeof kConverterTable[0];

}  // namespace

const ruv_conv_ops &ruv_conv_ops_for(uint16_t type) {
  return type < kTypes ? kConverterTable[type] : kByteCopy;
}
