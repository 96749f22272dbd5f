// The space rule of the common directory, apart from statvfs so that it can be tested with any
// file-system figures.
#pragma once
#include <cstdint>

// 0 when freeBlocks of fragmentSize bytes (of blockSize when the fragment size is 0) cover
// 31457280 bytes, 6 otherwise or when both sizes are 0.
int commonSpaceRule(uint64_t fragmentSize, uint64_t blockSize, uint64_t freeBlocks);
