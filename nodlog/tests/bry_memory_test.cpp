// Zero sizes and NULL blocks of the heap wrappers.
#include "bry_memory.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(BryMemory, ZeroSizesGiveNull) {
  EXPECT_EQ(BryMemoryMalloc(0), nullptr);
  EXPECT_EQ(BryMemoryCalloc(0, 8), nullptr);
  EXPECT_EQ(BryMemoryCalloc(8, 0), nullptr);
  BryMemoryFree(nullptr);
}

TEST(BryMemory, CallocZeroFills) {
  auto *p = static_cast<unsigned char *>(BryMemoryCalloc(16, 4));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  BryMemoryFree(p);
}

TEST(BryMemory, ReallocToZeroKeepsTheBlock) {
  auto *p = static_cast<char *>(BryMemoryMalloc(8));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefg", 8);
  EXPECT_EQ(BryMemoryRealloc(p, 0), nullptr);
  EXPECT_STREQ(p, "abcdefg");  // still ours: ASan would object to a use after free
  p = static_cast<char *>(BryMemoryRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefg");
  BryMemoryFree(p);
}
