// Arena of fixed-size elements. A block is one zero-filled allocation: the link to the next
// block, then the slots; a slot is an 8-byte header whose first byte is the active flag,
// followed by the element bytes.
#include "qel_arena.h"

#include <cstdlib>
#include <cstring>

// Hands out zeroed elements of one size from a chain of blocks and takes them back for reuse. A
// new element comes from the free list first, then from the next untouched slot of the current
// block, then from a new block. The active flag in each slot header lets a walk over the blocks
// skip free and untouched slots. The walk position is kept in the arena, so only one walk can run
// at a time.
struct ArenaBlock {
  ArenaBlock *next;
  // the slots follow
};

namespace {

constexpr size_t kSlotHeader = 8;
constexpr uint32_t kAlign = 8;
constexpr size_t kLinkSize = sizeof(unsigned char *);  // the free-list link in a freed element

size_t slotSize(const Arena *a) { return kSlotHeader + a->elementSize; }

// With 8-byte pointers and 16-byte elements a slot takes 24 bytes, so slot 2 starts at 8 + 48 = 56
// and its element at 64.
unsigned char *slotAt(const Arena *a, ArenaBlock *b, uint32_t i) {
  return reinterpret_cast<unsigned char *>(b) + sizeof(ArenaBlock) + i * slotSize(a);
}

unsigned char *elementOf(unsigned char *slot) { return slot + kSlotHeader; }
unsigned char *slotOf(void *element) { return static_cast<unsigned char *>(element) - kSlotHeader; }

ArenaBlock *newBlock(const Arena *a) {
  return static_cast<ArenaBlock *>(std::calloc(1, sizeof(ArenaBlock) + a->elementsPerBlock * slotSize(a)));
}

}  // namespace

Arena *initArena(uint32_t elementSize, uint32_t elementsPerBlock) {
  // The upper limit keeps the rounding and the added header within 32 bits.
  if (elementsPerBlock == 0 || elementSize > UINT32_MAX - kAlign - kSlotHeader) return nullptr;
  // Rounds up to a multiple of 8: 10 becomes 16. A size of 0 stays 0 and is raised to 8 below, so
  // that a freed element can hold the link.
  uint32_t rounded = (elementSize + kAlign - 1) / kAlign * kAlign;
  if (rounded == 0) rounded = kAlign;
  // Refuse blocks whose size does not fit the address space.
  if ((SIZE_MAX - sizeof(ArenaBlock)) / elementsPerBlock < kSlotHeader + rounded) return nullptr;
  Arena *a = static_cast<Arena *>(std::calloc(1, sizeof(Arena)));
  if (a == nullptr) return nullptr;
  a->elementSize = rounded;
  a->elementsPerBlock = elementsPerBlock;
  a->firstBlock = newBlock(a);
  if (a->firstBlock == nullptr) {
    std::free(a);
    return nullptr;
  }
  a->currentBlock = a->firstBlock;
  return a;
}

void *newArenaElement(Arena *a) {
  if (a == nullptr) return nullptr;
  unsigned char *element;
  if (a->freeList != nullptr) {
    element = a->freeList;
    std::memcpy(&a->freeList, element, kLinkSize);
    // Only the link needs clearing, since deleteArenaElement zeroed the rest.
    std::memset(element, 0, kLinkSize);
  } else {
    if (a->usedInCurrent == a->elementsPerBlock) {
      ArenaBlock *b = newBlock(a);
      // The arena is still unchanged here, so a later call can try again.
      if (b == nullptr) return nullptr;
      a->currentBlock->next = b;
      a->currentBlock = b;
      a->usedInCurrent = 0;
    }
    element = elementOf(slotAt(a, a->currentBlock, a->usedInCurrent++));
  }
  slotOf(element)[0] = 1;
  return element;
}

// The element must come from this arena and still be active; releasing it twice would put it on
// the free list twice and hand the same memory to two callers.
void deleteArenaElement(Arena *a, void *element) {
  if (a == nullptr || element == nullptr) return;
  unsigned char *e = static_cast<unsigned char *>(element);
  std::memset(e, 0, a->elementSize);
  slotOf(e)[0] = 0;
  std::memcpy(e, &a->freeList, kLinkSize);
  a->freeList = e;
}

void deleteArena(Arena *a) {
  if (a == nullptr) return;
  for (ArenaBlock *b = a->firstBlock; b != nullptr;) {
    ArenaBlock *next = b->next;
    std::free(b);
    b = next;
  }
  std::free(a);
}

// A non-null restart begins at the first block; null continues after the element returned last.
// After the null that ends a walk, the next call starts over.
void *findArenaNextActiveElement(Arena *a, const void *restart) {
  if (a == nullptr) return nullptr;
  if (restart != nullptr || a->walkBlock == nullptr) {
    a->walkBlock = a->firstBlock;
    a->walkIndex = 0;
  }
  // Only the first block visited starts in the middle; later ones start at slot 0.
  for (ArenaBlock *b = a->walkBlock; b != nullptr; b = b->next, a->walkIndex = 0) {
    for (uint32_t i = a->walkIndex; i < a->elementsPerBlock; ++i) {
      unsigned char *slot = slotAt(a, b, i);
      if (slot[0] != 0) {
        a->walkBlock = b;
        a->walkIndex = i + 1;
        return elementOf(slot);
      }
    }
  }
  a->walkBlock = nullptr;
  a->walkIndex = 0;
  return nullptr;
}

void cleanArenaSpace(Arena *a) {
  if (a == nullptr) return;
  for (ArenaBlock *b = a->firstBlock->next; b != nullptr;) {
    ArenaBlock *next = b->next;
    std::free(b);
    b = next;
  }
  // Also clears the link to the next block, which would otherwise point to freed memory.
  std::memset(a->firstBlock, 0, sizeof(ArenaBlock) + a->elementsPerBlock * slotSize(a));
  a->currentBlock = a->firstBlock;
  a->usedInCurrent = 0;
  a->freeList = nullptr;
  a->walkBlock = nullptr;
  a->walkIndex = 0;
}
