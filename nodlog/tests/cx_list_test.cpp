// Growth of the layer's growable arrays.
#include "cx_list.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

struct Array {
  void *block = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  ~Array() { CxListDiscard(&block, &capacity, &count); }
  int ensure(int32_t needed, int32_t size = 8) {
    return CxListEnsureCapacity(&block, &capacity, &count, needed, size);
  }
};

}  // namespace

TEST(CxList, FirstAllocationIsExactThenPowersOfTwo) {
  Array a;
  ASSERT_EQ(a.ensure(5), 1);
  EXPECT_NE(a.block, nullptr);
  EXPECT_EQ(a.capacity, 5);
  EXPECT_EQ(a.count, 0);
  a.count = 5;
  struct Step {
    int32_t needed, capacity;
  };
  // From a capacity of 5: below 16 gives 16, else the next power of two strictly above.
  const Step kGrowth[] = {{5, 5}, {6, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 64}, {100, 128}};
  for (const auto &s : kGrowth) {
    Array b;
    ASSERT_EQ(b.ensure(5), 1);
    b.count = 3;
    ASSERT_EQ(b.ensure(s.needed), 1) << s.needed;
    EXPECT_EQ(b.capacity, s.capacity) << s.needed;
    EXPECT_EQ(b.count, 3) << "the owner raises the count";
  }
  // A capacity that already suffices is kept.
  const Step kSequence[] = {{6, 16}, {16, 16}, {17, 32}, {100, 128}};
  for (const auto &s : kSequence) {
    ASSERT_EQ(a.ensure(s.needed), 1) << s.needed;
    EXPECT_EQ(a.capacity, s.capacity) << s.needed;
  }
  auto *elems = static_cast<int64_t *>(a.block);
  elems[127] = 7;  // the whole capacity is usable (ASan checks)
}

TEST(CxList, RefusesNullAddressesZeroAndOversizedRequests) {
  Array a;
  EXPECT_EQ(CxListEnsureCapacity(nullptr, &a.capacity, &a.count, 4, 8), 0);
  EXPECT_EQ(CxListEnsureCapacity(&a.block, nullptr, &a.count, 4, 8), 0);
  EXPECT_EQ(CxListEnsureCapacity(&a.block, &a.capacity, nullptr, 4, 8), 0);
  EXPECT_EQ(a.ensure(0), 0);
  EXPECT_EQ(a.block, nullptr);
  ASSERT_EQ(a.ensure(4), 1);
  // The next power of two above INT32_MAX does not fit the capacity: refused, nothing changed.
  void *before = a.block;
  EXPECT_EQ(a.ensure(INT32_MAX), 0);
  EXPECT_EQ(a.block, before);
  EXPECT_EQ(a.capacity, 4);
}

TEST(CxList, DiscardZeroesAll) {
  Array a;
  ASSERT_EQ(a.ensure(3), 1);
  a.count = 2;
  CxListDiscard(&a.block, &a.capacity, &a.count);
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.count, 0);
  CxListDiscard(nullptr, &a.capacity, &a.count);
}
