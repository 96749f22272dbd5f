// Hash table: unique and duplicate keys, bucket chains, removal rules and the arena walk.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "qel_hashtable.h"

namespace {

// What the table keeps for each key: the size given to initHashTable is reserved in the element,
// and addHtElement returns a pointer to it for the caller to fill.
struct Payload {
  int value;
};

// Always writes the value, so for a key that a table of unique keys already holds it would
// overwrite the existing payload. The test of that case calls addHtElement directly.
Payload *add(HashTable *t, uint64_t key, int value) {
  auto *p = static_cast<Payload *>(addHtElement(t, key));
  EXPECT_NE(p, nullptr);
  if (p != nullptr) p->value = value;
  return p;
}

// Nonzero means equal, the opposite of memcmp. Where a test passes null instead, the table
// compares the payloads itself.
int sameValue(const void *element, const void *given) {
  return static_cast<const Payload *>(element)->value == static_cast<const Payload *>(given)->value;
}

TEST(HashTable, UniqueKeysReturnTheExistingElement) {
  HashTable *t = initHashTable(sizeof(Payload), 8, 0);
  ASSERT_NE(t, nullptr);
  Payload *first = add(t, 42, 1);
  EXPECT_EQ(addHtElement(t, 42), first);
  EXPECT_EQ(first->value, 1);  // not cleared by the second add
  EXPECT_EQ(getHtElementsNum(t), 1u);
  EXPECT_EQ(findHtElement(t, 42, nullptr, nullptr), first);
  EXPECT_EQ(findHtElement(t, 43, nullptr, nullptr), nullptr);
  // Without duplicates the key alone decides the removal.
  const Payload other{999};
  // The given payload 999 differs from the stored 1, and the element is removed all the same.
  EXPECT_NE(deleteHtElement(t, 42, &other, nullptr), nullptr);
  EXPECT_EQ(getHtElementsNum(t), 0u);
  EXPECT_EQ(findHtElement(t, 42, nullptr, nullptr), nullptr);
  EXPECT_EQ(deleteHtElement(t, 42, nullptr, nullptr), nullptr);
  deleteHashTable(t);
}

TEST(HashTable, DuplicatesAreFoundNewestFirstAndRemovedOnlyByPayload) {
  // With 7 buckets the keys 5 and 12 both leave the remainder 5, so three elements share one chain
  // and a lookup has to compare the full key.
  HashTable *t = initHashTable(sizeof(Payload), 7, 1);
  ASSERT_NE(t, nullptr);
  Payload *older = add(t, 5, 10);
  Payload *newer = add(t, 5, 20);
  Payload *sameBucket = add(t, 5 + 7, 30);  // 5 and 5 + bucket count share a chain
  EXPECT_EQ(getHtElementsNum(t), 3u);
  // Without a payload the most recently added element of that key wins.
  EXPECT_EQ(findHtElement(t, 5, nullptr, nullptr), newer);
  EXPECT_EQ(findHtElement(t, 12, nullptr, nullptr), sameBucket);
  const Payload ten{10}, thirty{30};
  EXPECT_EQ(findHtElement(t, 5, &ten, nullptr), older);
  EXPECT_EQ(findHtElement(t, 5, &thirty, nullptr), nullptr);  // payload right, key wrong
  EXPECT_EQ(findHtElement(t, 5, &ten, sameValue), older);

  EXPECT_EQ(deleteHtElement(t, 5, nullptr, nullptr), nullptr);  // no payload: nothing removed
  EXPECT_EQ(getHtElementsNum(t), 3u);
  // Takes out the oldest element of the chain; the checks after it make sure that both neighbours
  // can still be reached.
  EXPECT_NE(deleteHtElement(t, 5, &ten, sameValue), nullptr);
  EXPECT_EQ(getHtElementsNum(t), 2u);
  EXPECT_EQ(findHtElement(t, 5, &ten, nullptr), nullptr);
  EXPECT_EQ(findHtElement(t, 5, nullptr, nullptr), newer);
  EXPECT_EQ(findHtElement(t, 12, nullptr, nullptr), sameBucket);
  deleteHashTable(t);
}

TEST(HashTable, PowerOfTwoBucketsAndLargeKeys) {
  HashTable *t = initHashTable(sizeof(Payload), 16, 0);
  ASSERT_NE(t, nullptr);
  // Modulo 16 these keys fall into two buckets: 0, 16 and 2^63 into bucket 0, the two largest into
  // bucket 15. Cutting a key to 32 bits would make 2^63 equal to 0.
  const uint64_t keys[] = {0, 16, UINT64_MAX, UINT64_MAX - 16, 1ULL << 63};
  int v = 0;
  for (uint64_t k : keys) add(t, k, v++);
  v = 0;
  for (uint64_t k : keys) {
    auto *p = static_cast<Payload *>(findHtElement(t, k, nullptr, nullptr));
    ASSERT_NE(p, nullptr) << k;
    EXPECT_EQ(p->value, v++);
  }
  deleteHashTable(t);
  // A table without buckets is refused, as a key could not be assigned to one.
  EXPECT_EQ(initHashTable(sizeof(Payload), 0, 0), nullptr);
}

TEST(HashTable, WalkSeesEveryElementAndResetEmptiesTheTable) {
  HashTable *t = initHashTable(sizeof(Payload), 3, 0);
  ASSERT_NE(t, nullptr);
  // The factor keeps the keys distinct, which a table of unique keys needs to reach 250 elements.
  for (int i = 0; i < 250; ++i) add(t, static_cast<uint64_t>(i) * 977, i);  // three arena blocks
  std::set<int> seen;
  // A nonzero restart begins the walk at the first element and null continues it. The position is
  // kept in the table, so two walks over one table cannot be interleaved.
  int restart = 1;
  for (void *p = findHtNextElement(t, &restart); p != nullptr; p = findHtNextElement(t, nullptr))
    seen.insert(static_cast<Payload *>(p)->value);
  EXPECT_EQ(seen.size(), 250u);
  // A reset drops the elements but not the table: lookups and a continued walk find nothing, and
  // new elements can be added without another initHashTable.
  resetHashTable(t);
  EXPECT_EQ(getHtElementsNum(t), 0u);
  EXPECT_EQ(findHtElement(t, 977, nullptr, nullptr), nullptr);
  EXPECT_EQ(findHtNextElement(t, nullptr), nullptr);
  add(t, 1, 1);
  EXPECT_EQ(getHtElementsNum(t), 1u);
  deleteHashTable(t);
}

}  // namespace
