// Validation of code-set table images (layout in ruv_table.h). All arithmetic is 64-bit so
// that no offset from the file can wrap.
#include "ruv_table.h"

#include <unordered_set>

#include "ruv_types.h"

namespace {

struct image {
  const unsigned char *data;
  uint64_t size;
  uint64_t ext;  // start of the extension area
  bool has(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
  uint16_t u16(uint64_t off) const { return tab_le16(data + off); }
};

bool name_ok(const image &t, uint32_t field) {
  return std::memchr(t.data + kTabName, 0, field) != nullptr;
}

// All 256 reverse pages of pageBytes each.
bool pages_ok(const image &t, uint32_t pageBytes) {
  for (unsigned i = 0; i < 256; ++i)
    if (!t.has(t.ext + uint64_t(t.u16(kTabPageIndex + 2 * i)) * 4, pageBytes)) return false;
  return true;
}

bool row_ok(const image &t, uint16_t unitOffset) { return t.has(t.ext + uint64_t(unitOffset) * 4, 512); }

bool dbcs_ok(const image &t, bool stateful) {
  if (!pages_ok(t, 512)) return false;
  const unsigned char *cls = t.data + kTabClass;
  bool singleRow = stateful;
  for (unsigned b = 0x80; b < 256 && !singleRow; ++b) singleRow = cls[b] == 1;
  if (singleRow && !row_ok(t, t.u16(kTabMap))) return false;
  for (unsigned b = 1; b < 256; ++b) {
    bool lead = stateful ? (b >= 0x40 && b != 0xFF) : (b >= 0x80 && cls[b] == 2);
    if (lead && !row_ok(t, t.u16(kTabMap + 2 * b))) return false;
  }
  return true;
}

// Tree nodes reachable from one first byte, `depth` levels of further bytes.
bool tree_ok(const image &t, uint16_t node, unsigned depth, std::unordered_set<uint32_t> &seen) {
  if (node == kTabNone || depth == 0) return true;
  if (!seen.insert((uint32_t(node) << 8) | depth).second) return true;
  uint64_t at = t.ext + uint64_t(node) * 4;
  if (!t.has(at, 4)) return false;
  unsigned count = t.u16(at);
  unsigned used = count < 256 ? count : 256;  // an entry is picked by one byte
  if (!t.has(at + 4, uint64_t(used) * 2)) return false;
  if (depth == 1) return true;  // entries of the last level are values
  for (unsigned i = 0; i < used; ++i)
    if (!tree_ok(t, t.u16(at + 4 + 2 * i), depth - 1, seen)) return false;
  return true;
}

bool mbcs_ok(const image &t) {
  if (!pages_ok(t, 1024)) return false;
  for (unsigned i = 0; i < 256; ++i) {
    uint64_t page = t.ext + uint64_t(t.u16(kTabPageIndex + 2 * i)) * 4;
    for (unsigned j = 0; j < 256; ++j) {
      uint16_t prefix = t.u16(page + 4 * j), code = t.u16(page + 4 * j + 2);
      if (code < 256 || prefix == kTabNone) continue;
      uint64_t rec = t.ext + uint64_t(prefix) * 16;
      if (!t.has(rec, 16) || t.u16(rec + 14) > 14) return false;
    }
  }
  const unsigned char *cls = t.data + kTabClass;
  std::unordered_set<uint32_t> seen;
  for (unsigned b = 0x80; b < 256; ++b)
    if (cls[b] >= 2 && cls[b] != 0xFF && !tree_ok(t, t.u16(kTabMap + 2 * b), cls[b] - 1u, seen))
      return false;
  return true;
}

// One direction of the GB18030 section: range table, block index and value list.
bool gb_lists_ok(const image &t, uint64_t array, uint64_t entries, uint32_t r, uint32_t b, uint32_t v) {
  auto entry = [&](uint64_t i) { return t.u16(array + 2 * i); };
  uint64_t last = 0;  // number of the terminating range entry
  for (;; ++last) {
    if (last >= kGbMaxRanges || uint64_t(r) + 4 * last + 4 > entries) return false;
    uint64_t e = uint64_t(r) + 4 * last;
    uint16_t start = entry(e), end = entry(e + 1), kind = entry(e + 2), val = entry(e + 3);
    if (start == 0xFFFF) break;
    if (kind == 1 && end >= start && uint64_t(v) + val + (end - start) >= entries) return false;
  }
  if (uint64_t(b) + kGbBlockCount > entries) return false;
  for (unsigned i = 0; i < kGbBlockCount; ++i)
    if (entry(uint64_t(b) + i) > last) return false;
  return true;
}

bool gb18030_ok(const image &t) {
  uint64_t g = t.u16(kTabGbSection);
  if (!t.has(g, kGbArray)) return false;
  uint64_t array = g + kGbArray, entries = (t.size - array) / 2;
  auto start = [&](uint32_t off) { return tab_le32(t.data + g + off); };
  return gb_lists_ok(t, array, entries, start(kGbU2gRanges), start(kGbU2gBlocks), start(kGbU2gValues)) &&
         gb_lists_ok(t, array, entries, start(kGbG2uRanges), start(kGbG2uBlocks), start(kGbG2uValues));
}

}  // namespace

bool table_valid(const unsigned char *img, uint32_t size) {
  if (!table_is_table(img, size)) return false;
  image t{img, size, tab_le32(img + kTabExtOffset)};
  uint16_t type = table_type(img);
  if (!name_ok(t, type == RUV_CONV_GB18030 ? kTabNameSizeGb : kTabNameSize)) return false;
  switch (type) {
    case RUV_CONV_ASCII_SBCS:
    case RUV_CONV_EBCDIC_SBCS: return pages_ok(t, 256);
    case RUV_CONV_ASCII_DBCS: return dbcs_ok(t, false);
    case RUV_CONV_EBCDIC_DBCS: return dbcs_ok(t, true);
    case RUV_CONV_ASCII_MBCS: return mbcs_ok(t);
    case RUV_CONV_GB18030: return gb18030_ok(t);
    default: return true;  // copied byte for byte, nothing of the table is read
  }
}
