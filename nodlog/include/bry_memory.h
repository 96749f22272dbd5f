// Heap wrappers of the logging toolkit. Every block they give, and every string the toolkit
// hands to its callers, is released with BryMemoryFree.
#pragma once
#include <cstddef>

// NULL for size 0, else malloc.
void *BryMemoryMalloc(size_t size);
// NULL when count or size is 0, else a zero-filled block.
void *BryMemoryCalloc(size_t count, size_t size);
// Size 0 gives NULL and leaves the block untouched (still the caller's); else realloc, whose
// failure (NULL) also leaves the old block valid.
void *BryMemoryRealloc(void *block, size_t size);
// Does nothing for NULL.
void BryMemoryFree(void *block);
