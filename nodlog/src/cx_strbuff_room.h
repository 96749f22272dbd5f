// Inline fast path of the string buffer's growth for the printing engine's hot loops: a check
// of the room already there, falling back on cxStringBuffHasCapacity.
#pragma once
#include "cx_strbuff.h"

// As cxStringBuffHasCapacity(b, n) for a non-NULL buffer and n >= 0.
inline bool cxStringBuffRoomFor(CxStringBuff *b, int32_t n) {
  return (b->data != nullptr && static_cast<int64_t>(b->capacity) - b->length > n) ||
         cxStringBuffHasCapacity(b, n) != 0;
}
