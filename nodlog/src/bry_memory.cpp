// Heap wrappers: the system allocator with the toolkit's rules for zero sizes and NULL.
#include "bry_memory.h"

#include <cstdlib>

void *BryMemoryMalloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }

void *BryMemoryCalloc(size_t count, size_t size) {
  return (count == 0 || size == 0) ? nullptr : std::calloc(count, size);
}

void *BryMemoryRealloc(void *block, size_t size) {
  return size == 0 ? nullptr : std::realloc(block, size);
}

void BryMemoryFree(void *block) {
  if (block != nullptr) std::free(block);
}
