// Growth rule of the portability layer's growable arrays: a block pointer, a capacity and a
// count kept side by side by their owner and handled here through their addresses.
#pragma once
#include <cstdint>

// Makes the block hold at least needed elements of elementSize bytes. An empty array (NULL
// block) gets exactly needed elements and a count of 0; a full one grows to 16, or to the
// smallest power of two above needed. Returns 1 on success; 0 for a NULL address, no memory or a
// size that does not fit, leaving the three variables unchanged. The count is never changed here
// except on the first allocation.
int CxListEnsureCapacity(void **block, int32_t *capacity, int32_t *count, int32_t needed,
                         int32_t elementSize);

// Frees the block and zeroes the three variables; does nothing when an address is NULL.
void CxListDiscard(void **block, int32_t *capacity, int32_t *count);
