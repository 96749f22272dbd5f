// Property lists: growth, replacement, removal order and the iterator.
#include "cx_proplist.h"

#include <gtest/gtest.h>
#include <string>

#include "bry_memory.h"

namespace {

// Exercises CxPropList through its public record, checking count, capacity and slot indexes next
// to the results of the calls. This wrapper starts from a zeroed list and discards it when a test
// ends, also when a fatal assertion returns early. Pairs go in with CxPropListPutStr and are read
// back by key or through an iterator, which starts on the first pair and is moved on by
// CxPropListIterNext. Peeked strings are not freed here, whereas copies are released with
// BryMemoryFree.
struct List {
  CxPropList l = {};
  ~List() { CxPropListDiscard(&l); }
};

}  // namespace

TEST(CxPropList, GrowthKeepsOneSparePair) {
  List a;
  ASSERT_EQ(CxPropListPutStr(&a.l, "k0", "v0"), 1);
  EXPECT_EQ(a.l.capacity, 32);
  for (int i = 1; i < 31; ++i) {
    std::string k = "k" + std::to_string(i);
    ASSERT_EQ(CxPropListPutStr(&a.l, k.c_str(), "v"), 1);
  }
  EXPECT_EQ(a.l.count, 31);
  EXPECT_EQ(a.l.capacity, 32);
  // The 32nd pair would fill all 32 slots and leave no spare, so the capacity doubles first.
  ASSERT_EQ(CxPropListPutStr(&a.l, "k31", "v"), 1);
  EXPECT_EQ(a.l.capacity, 64);
  for (int i = 32; i < 200; ++i) {
    std::string k = "k" + std::to_string(i);
    ASSERT_EQ(CxPropListPutStr(&a.l, k.c_str(), k.c_str()), 1);
  }
  EXPECT_EQ(a.l.count, 200);
  EXPECT_EQ(a.l.capacity, 256);
  EXPECT_STREQ(CxPropListPeekStr(&a.l, "k150", nullptr), "k150");
  // 200 pairs and 55 more make 255, which still leaves one of 256 slots spare; with 56 the sum is
  // 256 and the capacity must double to 512.
  EXPECT_EQ(cxPropListHasCapacity(&a.l, 55), 1);
  EXPECT_EQ(a.l.capacity, 256);
  EXPECT_EQ(cxPropListHasCapacity(&a.l, 56), 1);
  EXPECT_EQ(a.l.capacity, 512);
  EXPECT_EQ(cxPropListHasCapacity(nullptr, 1), 0);
}

TEST(CxPropList, PutReplacesInPlaceAndRemoveMovesTheLast) {
  List a;
  for (const char *k : {"one", "two", "three"}) ASSERT_EQ(CxPropListPutStr(&a.l, k, k), 1);
  ASSERT_EQ(CxPropListPutStr(&a.l, "two", "2"), 1);
  EXPECT_EQ(a.l.count, 3);
  EXPECT_EQ(cxPropListFindKey(&a.l, "two"), 1);
  EXPECT_STREQ(CxPropListPeekStr(&a.l, "two", nullptr), "2");
  EXPECT_EQ(cxPropListFindKey(&a.l, "TWO"), -1) << "keys are case-sensitive";

  ASSERT_EQ(CxPropListRemove(&a.l, "one"), 1);
  EXPECT_EQ(a.l.count, 2);
  // "three" was last and fills slot 0, left by "one", while "two" keeps slot 1. Removal therefore
  // does not preserve insertion order.
  EXPECT_EQ(cxPropListFindKey(&a.l, "three"), 0);
  EXPECT_EQ(cxPropListFindKey(&a.l, "two"), 1);
  EXPECT_EQ(CxPropListRemove(&a.l, "one"), 0);
  ASSERT_EQ(CxPropListRemove(&a.l, "two"), 1) << "the last pair itself";
  EXPECT_EQ(a.l.count, 1);
  EXPECT_EQ(CxPropListHasKey(&a.l, "three"), 1);
  EXPECT_EQ(CxPropListHasKey(&a.l, "two"), 0);
}

TEST(CxPropList, PeekCopyAndFound) {
  List a;
  // Neither 0 nor 1, so the checks show that the call wrote the flag.
  char found = 7;
  EXPECT_EQ(CxPropListPeekStr(&a.l, "x", &found), nullptr);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(CxPropListPutStr(&a.l, "x", "value"), 1);
  EXPECT_STREQ(CxPropListPeekStr(&a.l, "x", &found), "value");
  EXPECT_EQ(found, 1);
  char *copy = CxPropListCopyStr(&a.l, "x", &found);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, CxPropListPeekStr(&a.l, "x", nullptr));
  EXPECT_STREQ(copy, "value");
  BryMemoryFree(copy);
  EXPECT_EQ(CxPropListCopyStr(&a.l, "y", &found), nullptr);
  EXPECT_EQ(found, 0);

  EXPECT_EQ(CxPropListPutStr(nullptr, "k", "v"), 0);
  EXPECT_EQ(CxPropListPutStr(&a.l, nullptr, "v"), 0);
  EXPECT_EQ(CxPropListPutStr(&a.l, "k", nullptr), 0);
  EXPECT_EQ(a.l.count, 1);
  EXPECT_EQ(cxPropListFindKey(nullptr, "x"), -1);
  EXPECT_EQ(cxPropListFindKey(&a.l, nullptr), -1);
  EXPECT_EQ(CxPropListRemove(nullptr, "x"), 0);

  // The destructor of a discards this list a second time, so discarding must leave a state that
  // can be discarded again.
  CxPropListDiscard(&a.l);
  EXPECT_EQ(a.l.count, 0);
  EXPECT_EQ(a.l.capacity, 0);
  EXPECT_EQ(a.l.pairs, nullptr);
  CxPropListDiscard(nullptr);
}

TEST(CxPropList, IteratorOverOnePair) {
  List a;
  ASSERT_EQ(CxPropListPutStr(&a.l, "k", "v"), 1);
  CxPropListIter it = CxPropListIterator(&a.l);
  EXPECT_STREQ(CxPropListIterPeekKey(&it), "k");
  EXPECT_STREQ(CxPropListIterPeekVal(&it), "v");
  EXPECT_EQ(CxPropListIterHasNext(&it), 0);
  CxPropListIterNext(&it);
  // Stepping past the last pair detaches the iterator from its list; from then on peeks and copies
  // give NULL and further steps do nothing.
  EXPECT_EQ(it.list, nullptr);
  EXPECT_EQ(it.index, 0);
  EXPECT_EQ(CxPropListIterPeekKey(&it), nullptr);
  EXPECT_EQ(CxPropListIterCopyVal(&it), nullptr);
  CxPropListIterNext(&it);
  CxPropListIterNext(nullptr);
  EXPECT_EQ(CxPropListIterHasNext(nullptr), 0);
}

TEST(CxPropList, IteratorVisitsEveryPairInOrder) {
  List a;
  for (const char *k : {"a", "b", "c"}) ASSERT_EQ(CxPropListPutStr(&a.l, k, k), 1);
  std::string keys;
  CxPropListIter it = CxPropListIterator(&a.l);
  for (;;) {
    char *k = CxPropListIterCopyKey(&it);
    char *v = CxPropListIterCopyVal(&it);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(k, v);
    keys += k;
    BryMemoryFree(k);
    BryMemoryFree(v);
    // The iterator already stands on a pair at the start, so the test for a next one comes after
    // the current pair is handled. Testing first would skip "c".
    if (!CxPropListIterHasNext(&it)) break;
    CxPropListIterNext(&it);
  }
  EXPECT_EQ(keys, "abc");
  // A negative index counts as no position: stepping leaves it at -1 instead of moving it to the
  // first pair.
  CxPropListIter neg = {&a.l, -1};
  CxPropListIterNext(&neg);
  EXPECT_EQ(neg.index, -1);
  EXPECT_EQ(CxPropListIterPeekKey(&neg), nullptr);
  CxPropList empty = {};
  CxPropListIter e = CxPropListIterator(&empty);
  EXPECT_EQ(CxPropListIterPeekKey(&e), nullptr);
  EXPECT_EQ(CxPropListIterHasNext(&e), 0);
}
