// Lists: copies of elements, removal by bytes, and the stable in-place sort.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qel_list.h"

namespace {

// Exercises a list that stores copies of fixed-size elements and hands out their addresses. Tests
// build a list with listOf or append, change it, and compare the order through keys, which relies
// on contents to walk the elements. The walk starts by giving getNext a null pointer and ends when
// it returns null.
struct Item {
  int key;
  int tag;
};

std::vector<Item> contents(List *l) {
  std::vector<Item> out;
  for (void *e = getNext(l, nullptr); e != nullptr; e = getNext(l, e)) out.push_back(*static_cast<Item *>(e));
  return out;
}

// The tag tells equal keys apart: {3, 1} prints as "3a " and {3, 0} as "3 ", because tag 0 adds no
// letter.
std::string keys(List *l) {
  std::string s;
  for (const Item &i : contents(l)) s += std::to_string(i.key) + (i.tag ? std::string(1, char('a' + i.tag - 1)) : "") + ' ';
  return s;
}

// The caller owns the returned list and must pass it to deleteList.
List *listOf(std::initializer_list<Item> items) {
  List *l = createList(sizeof(Item));
  for (const Item &i : items) EXPECT_EQ(append(l, &i), 0);
  return l;
}

TEST(List, NewListIsEmpty) {
  List *l = createList(sizeof(Item));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(entries(l), 0u);
  EXPECT_EQ(getNext(l, nullptr), nullptr);
  Item missing{1, 0};
  EXPECT_EQ(listRemove(l, &missing), 4);
  listSort(l, [](const void *, const void *) { return 1; });
  EXPECT_EQ(entries(l), 0u);
  deleteList(l);
  deleteList(nullptr);
}

TEST(List, AppendCopiesTheElement) {
  List *l = createList(sizeof(Item));
  Item item{1, 0};
  ASSERT_EQ(append(l, &item), 0);
  item.key = 99;
  EXPECT_EQ(keys(l), "1 ");
  EXPECT_NE(getNext(l, nullptr), static_cast<void *>(&item));
  deleteList(l);
}

TEST(List, ManyElementsAcrossBlocksKeepTheirAddresses) {
  List *l = createList(sizeof(int));
  std::vector<int *> addresses;
  for (int i = 0; i < 130; ++i) {
    ASSERT_EQ(append(l, &i), 0);
  }
  for (void *e = getNext(l, nullptr); e != nullptr; e = getNext(l, e)) addresses.push_back(static_cast<int *>(e));
  // This must stop the test on a mismatch, since the loop below indexes up to 129.
  ASSERT_EQ(addresses.size(), 130u);
  EXPECT_EQ(entries(l), 130u);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(*addresses[i], i);
  deleteList(l);
}

TEST(List, RemoveTakesOnlyTheFirstMatchAndKeepsHeadAndTail) {
  // The key 1 appears twice so that the result shows which one went: "2 1 3 " means the first, "1
  // 2 3 " would mean the second.
  List *l = listOf({{1, 0}, {2, 0}, {1, 0}, {3, 0}});
  const Item one{1, 0}, three{3, 0}, absent{7, 0};
  EXPECT_EQ(listRemove(l, &one), 0);
  EXPECT_EQ(keys(l), "2 1 3 ");
  EXPECT_EQ(listRemove(l, &absent), 4);
  EXPECT_EQ(keys(l), "2 1 3 ");
  EXPECT_EQ(listRemove(l, &three), 0);  // the tail: the node before it becomes the tail
  const Item four{4, 0};
  ASSERT_EQ(append(l, &four), 0);
  EXPECT_EQ(keys(l), "2 1 4 ");
  // The list's own element may be given.
  EXPECT_EQ(listRemove(l, getNext(l, nullptr)), 0);
  EXPECT_EQ(keys(l), "1 4 ");
  EXPECT_EQ(entries(l), 2u);
  deleteList(l);

  List *single = listOf({{5, 0}});
  EXPECT_EQ(listRemove(single, getNext(single, nullptr)), 0);
  EXPECT_EQ(single->head, nullptr);
  EXPECT_EQ(single->tail, nullptr);
  EXPECT_EQ(getNext(single, nullptr), nullptr);
  // Appending to an emptied list must set the head again, or the walk in keys would find nothing.
  ASSERT_EQ(append(single, &four), 0);
  EXPECT_EQ(keys(single), "4 ");
  deleteList(single);
}

int byKey(const void *a, const void *b) {
  // The difference has the right sign only while it does not overflow, which holds for the small
  // keys used here.
  return static_cast<const Item *>(a)->key - static_cast<const Item *>(b)->key;
}

TEST(List, SortIsStableAndMovesContentsNotNodes) {
  // Tags number equal keys in order of insertion, so "1a 1b 1c" after sorting proves that ties
  // kept their order.
  List *l = listOf({{3, 1}, {1, 1}, {2, 1}, {1, 2}, {3, 2}, {1, 3}});
  void *firstAddress = getNext(l, nullptr);
  listSort(l, byKey);
  EXPECT_EQ(keys(l), "1a 1b 1c 2a 3a 3b ");
  EXPECT_EQ(getNext(l, nullptr), firstAddress);
  EXPECT_EQ(static_cast<Item *>(firstAddress)->key, 1);  // the address now shows the first element
  // When every pair compares equal, nothing may move.
  listSort(l, [](const void *, const void *) { return 0; });
  EXPECT_EQ(keys(l), "1a 1b 1c 2a 3a 3b ");
  // Appending after a sort still goes to the tail.
  const Item zero{0, 0};
  ASSERT_EQ(append(l, &zero), 0);
  EXPECT_EQ(keys(l), "1a 1b 1c 2a 3a 3b 0 ");
  deleteList(l);
}

}  // namespace
