// Arena: aligned slots, last-freed-first reuse, growth by blocks and the element walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qel_arena.h"

namespace {

// Exercises the arena through its calls and, where the layout matters, its block and free-list
// pointers. Small blocks of two to four slots make a handful of allocations cross block
// boundaries. Freed slots are handed out again before new ones, and the walk keeps its position
// inside the arena, so consecutive calls continue it.
TEST(Arena, ElementsAreAlignedForLinksWhateverTheSize) {
  for (uint32_t size : {0u, 1u, 3u, 4u, 12u, 13u}) {
    Arena *a = initArena(size, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->elementSize % 8, 0u) << size;
    EXPECT_GE(a->elementSize, size);
    for (int i = 0; i < 7; ++i) {  // crosses two block boundaries
      void *e = newArenaElement(a);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u) << size;
    }
    deleteArena(a);
  }
  EXPECT_EQ(initArena(8, 0), nullptr);
}

TEST(Arena, FreedElementIsReusedFirstAndZeroFilled) {
  Arena *a = initArena(16, 4);
  ASSERT_NE(a, nullptr);
  auto *first = static_cast<unsigned char *>(newArenaElement(a));
  auto *second = static_cast<unsigned char *>(newArenaElement(a));
  // Dirty both slots, so that the zeros found after reuse must come from newArenaElement.
  std::memset(first, 0xAB, 16);
  std::memset(second, 0xCD, 16);
  deleteArenaElement(a, first);
  deleteArenaElement(a, second);
  EXPECT_EQ(newArenaElement(a), second);  // last freed first
  const unsigned char zeros[16] = {};
  EXPECT_EQ(std::memcmp(second, zeros, 16), 0);
  EXPECT_EQ(newArenaElement(a), first);
  EXPECT_EQ(std::memcmp(first, zeros, 16), 0);
  deleteArena(a);
}

TEST(Arena, WalkVisitsActiveElementsInOrderAndStartsOverAfterTheEnd) {
  Arena *a = initArena(8, 2);
  ASSERT_NE(a, nullptr);
  std::vector<void *> all;
  for (int i = 0; i < 5; ++i) all.push_back(newArenaElement(a));
  // With two slots a block the elements lie as {0, 1}, {2, 3}, {4}, so the walk has to step over a
  // free slot at the end of one block and at the start of the next.
  deleteArenaElement(a, all[1]);
  deleteArenaElement(a, all[2]);  // gaps in the first and second blocks
  const std::vector<void *> want = {all[0], all[3], all[4]};
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<void *> seen;
    // The null that ends a walk also resets it, which is why the second pass sees the same
    // elements.
    for (void *e = findArenaNextActiveElement(a, nullptr); e != nullptr; e = findArenaNextActiveElement(a, nullptr))
      seen.push_back(e);
    EXPECT_EQ(seen, want) << "pass " << pass;
  }
  // A non-null switch restarts a walk under way.
  EXPECT_EQ(findArenaNextActiveElement(a, nullptr), all[0]);
  EXPECT_EQ(findArenaNextActiveElement(a, nullptr), all[3]);
  int restart = 1;
  EXPECT_EQ(findArenaNextActiveElement(a, &restart), all[0]);
  deleteArena(a);
}

TEST(Arena, CleanKeepsOnlyTheFirstBlockAndEndsTheWalk) {
  Arena *a = initArena(8, 2);
  ASSERT_NE(a, nullptr);
  void *first = newArenaElement(a);
  for (int i = 0; i < 5; ++i) newArenaElement(a);
  // Gives the free list an entry and, with the call below, puts a walk under way, so that cleaning
  // has both to clear.
  deleteArenaElement(a, first);
  findArenaNextActiveElement(a, nullptr);
  cleanArenaSpace(a);
  EXPECT_EQ(a->firstBlock, a->currentBlock);
  EXPECT_EQ(a->freeList, nullptr);
  EXPECT_EQ(findArenaNextActiveElement(a, nullptr), nullptr);
  EXPECT_EQ(newArenaElement(a), first);  // the first slot of the first block again
  deleteArena(a);
}

}  // namespace
