// Read-only view of a code-set table image: the layout's offsets, little-endian readers, and
// the validation done once at load time so that the converters can index the image unchecked.
#pragma once
#include <cstdint>
#include <cstring>

// Header layout. Every number in the file is little-endian.
constexpr uint32_t kTabExtOffset = 0;      // u32: start of the extension area
constexpr uint32_t kTabMagic = 8;          // "ucv"
constexpr uint32_t kTabName = 16;          // NUL-terminated name, 32 bytes (22 for GB18030)
constexpr uint32_t kTabNameSize = 32;
constexpr uint32_t kTabNameSizeGb = 22;
constexpr uint32_t kTabGbSection = 38;     // u16: offset of the GB18030 section
constexpr uint32_t kTabType = 48;          // u16: converter type
constexpr uint32_t kTabScheme = 50;        // u16: 0x1100 marks single-byte EBCDIC
constexpr uint32_t kTabParam2 = 56;        // u16 -> hdrParam2
constexpr uint32_t kTabSubValue = 58;      // u16: Unicode value that really maps to the sub byte
constexpr uint32_t kTabSubByte = 60;       // u8: substitution byte of single-byte reverse pages
constexpr uint32_t kTabParam1 = 62;        // u16 -> hdrParam1
constexpr uint32_t kTabParamBytes = 64;    // 16 bytes -> hdrParamBytes
constexpr uint32_t kTabPageIndex = 224;    // 256 x u16: reverse page offsets, 4-byte units
constexpr uint32_t kTabMap = 736;          // 256 x u16: forward byte map
constexpr uint32_t kTabClass = 1248;       // 256 x u8: byte classes
constexpr uint32_t kTabMinSize = 1760;
constexpr uint16_t kTabSchemeEbcdicSbcs = 0x1100;
constexpr uint16_t kTabNone = 0xFFFF;      // "no mapping" in every 16-bit table value

// GB18030 section: eight u32 list starts (entry indexes into the u16 array at G+32).
constexpr uint32_t kGbU2gRanges = 0, kGbU2gBlocks = 4, kGbU2gValues = 8;
constexpr uint32_t kGbG2uRanges = 16, kGbG2uBlocks = 20, kGbG2uValues = 24;
constexpr uint32_t kGbArray = 32;
constexpr uint32_t kGbBlockCount = 128;    // one entry per 512 values
constexpr uint32_t kGbMaxRanges = 16384;

inline uint16_t tab_le16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t tab_le32(const unsigned char *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// True when the image has the size and magic of a table (anything else is an alias file).
inline bool table_is_table(const unsigned char *img, uint32_t size) {
  return size >= kTabMinSize && std::memcmp(img + kTabMagic, "ucv", 3) == 0;
}

// The converter type of a table: 8 for the EBCDIC single-byte scheme, else offset 48.
inline uint16_t table_type(const unsigned char *img) {
  return tab_le16(img + kTabScheme) == kTabSchemeEbcdicSbcs ? 8 : tab_le16(img + kTabType);
}

// True when every part of the table that the converters of its type address lies inside the
// image: the name's NUL, the reverse pages, rows, tree nodes, prefix records, and for GB18030
// the section, both range tables up to their terminating entry (start 0xFFFF), the block
// indexes (never past the terminator) and the value-list spans of kind-1 ranges. A search of a
// GB18030 range table may rely on stopping at the terminating entry. Types without a table
// layout (0, 5, 6, 7, 9, above 10) need only the header. `img` must pass table_is_table.
bool table_valid(const unsigned char *img, uint32_t size);

// Read access to a validated image, as the converters use it: every address it forms was
// checked by table_valid for the table's type.
struct table_ref {
  const unsigned char *img;
  const unsigned char *area;  // the extension area
  explicit table_ref(const unsigned char *t) : img(t), area(t + tab_le32(t + kTabExtOffset)) {}
  uint16_t map(unsigned b) const { return tab_le16(img + kTabMap + 2 * b); }
  unsigned cls(unsigned b) const { return img[kTabClass + b]; }
  // The reverse page of a Unicode value up to U+FFFF.
  const unsigned char *page(uint32_t u) const {
    return area + uint32_t(tab_le16(img + kTabPageIndex + 2 * (u >> 8))) * 4;
  }
  // A row or tree node addressed by a 16-bit offset in 4-byte units.
  const unsigned char *at(uint16_t unitOffset) const { return area + uint32_t(unitOffset) * 4; }
  uint16_t row_value(uint16_t unitOffset, unsigned b) const { return tab_le16(at(unitOffset) + 2 * b); }
};
