// Growable arrays: sizes are computed in 64 bits so that a large request fails instead of
// wrapping into a small block.
#include "cx_list.h"

#include <limits>

#include "bry_memory.h"

namespace {

// Bytes for count elements, or 0 when the count or the element size is not positive or the
// capacity would not fit the owner's 32-bit variable.
uint64_t byteCount(int64_t count, int32_t elementSize) {
  if (count <= 0 || elementSize <= 0 || count > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize);
}

}  // namespace

int CxListEnsureCapacity(void **block, int32_t *capacity, int32_t *count, int32_t needed,
                         int32_t elementSize) {
  if (block == nullptr || capacity == nullptr || count == nullptr) return 0;
  if (*block == nullptr) {
    uint64_t bytes = byteCount(needed, elementSize);
    void *fresh = bytes == 0 ? nullptr : BryMemoryMalloc(bytes);
    if (fresh == nullptr) return 0;
    *block = fresh;
    *capacity = needed;
    *count = 0;
    return 1;
  }
  if (*capacity >= needed) return 1;

  int64_t grown = 16;
  if (needed >= 16) {
    while (grown <= needed) grown *= 2;
  }
  uint64_t bytes = byteCount(grown, elementSize);
  if (bytes == 0) return 0;
  void *moved = BryMemoryRealloc(*block, bytes);
  if (moved == nullptr) return 0;
  *block = moved;
  *capacity = static_cast<int32_t>(grown);
  return 1;
}

void CxListDiscard(void **block, int32_t *capacity, int32_t *count) {
  if (block == nullptr || capacity == nullptr || count == nullptr) return;
  BryMemoryFree(*block);
  *block = nullptr;
  *capacity = 0;
  *count = 0;
}
