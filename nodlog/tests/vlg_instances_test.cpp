// Container instances: duplicates, insertion order after removals, iterators, copies, sorting,
// positional access and who owns what is handed out.
#include "vlg_instances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bry_memory.h"

namespace {

// Drives the string group, string list, parameter list and two string-keyed maps through their
// functions and compares the contents after each step. The item helpers walk a container with its
// own iterator functions and return plain strings, so an expectation can state the whole order at
// once. Iterator getters hand out copies of strings that the caller must release, so those helpers
// wrap each one in Freed, whose destructor passes it to BryMemoryFree. Every test allocates its
// own containers and frees them, so no state passes from one test to the next.
struct Freed {
  char *s;
  explicit Freed(char *p) : s(p) {}
  ~Freed() { BryMemoryFree(s); }
};

std::vector<std::string> groupItems(VlgStringGroup g) {
  std::vector<std::string> out;
  // The iterator stands on the current link, not before it: HasNext asks whether there is
  // something to read here, so the getter runs before the step.
  for (VlgStringGroupIter it = VlgStringGroupIterator(g); VlgStringGroupIterHasNext(it);
       it = VlgStringGroupIterNext(it)) {
    Freed s(VlgStringGroupIterGet(it));
    out.emplace_back(s.s);
  }
  return out;
}

std::vector<std::string> listItems(VlgStringList l) {
  std::vector<std::string> out;
  for (VlgStringListIter it = vlgIntlStringListIterator(l); vlgIntlStringListIterHasNext(it);
       it = vlgIntlStringListIterNext(it)) {
    Freed s(vlgIntlStringListIterGet(it));
    out.emplace_back(s.s);
  }
  return out;
}

std::vector<std::string> mapItems(VlgStringToStringMap m) {
  std::vector<std::string> out;
  for (VlgStringToStringMapIter it = VlgStringToStringMapIterator(m);
       VlgStringToStringMapIterHasNext(it); it = VlgStringToStringMapIterNext(it)) {
    Freed k(VlgStringToStringMapIterGetKey(it));
    Freed v(VlgStringToStringMapIterGetVal(it));
    // A key cannot be null because Put refuses one, but a value can, and building a std::string
    // from a null pointer is undefined. An entry "c" without a value comes out as "c=(null)".
    out.push_back(std::string(k.s) + "=" + (v.s != nullptr ? v.s : "(null)"));
  }
  return out;
}

// Follows the qsort convention: each argument is the address of a string pointer, so one
// dereference comes before the comparison.
int compareStrings(const void *a, const void *b) {
  return std::string(*static_cast<char *const *>(a)).compare(*static_cast<char *const *>(b));
}

}  // namespace

TEST(VlgStringGroup, RefusesDuplicatesAndKeepsInsertionOrder) {
  VlgStringGroup g = VlgAllocStringGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(VlgStringGroupAdd(g, "b"), 1);
  EXPECT_EQ(VlgStringGroupAdd(g, "a"), 1);
  // The refused duplicate must not move the first "b", which still heads the list below.
  EXPECT_EQ(VlgStringGroupAdd(g, "b"), 0);
  EXPECT_EQ(VlgStringGroupAdd(g, "c"), 1);
  EXPECT_EQ(VlgStringGroupAdd(g, nullptr), 0);
  EXPECT_EQ(VlgStringGroupAdd(nullptr, "x"), 0);
  EXPECT_EQ(groupItems(g), (std::vector<std::string>{"b", "a", "c"}));

  // Removing and adding again does not restore the old place: b, a, c becomes b, c and then b, c,
  // a.
  EXPECT_EQ(VlgStringGroupRem(g, "a"), 1);
  EXPECT_EQ(VlgStringGroupRem(g, "a"), 0);
  EXPECT_EQ(VlgStringGroupAdd(g, "a"), 1);
  EXPECT_EQ(groupItems(g), (std::vector<std::string>{"b", "c", "a"}));
  // "a" was unlinked from the middle and is now the last link, so both outer pointers must be null
  // for walks in either direction to end.
  EXPECT_EQ(g->first->prev, nullptr);
  EXPECT_EQ(g->last->next, nullptr);
  EXPECT_STREQ(g->last->element, "a");

  // IterGet hands out a fresh copy each time.
  VlgStringGroupIter first = VlgStringGroupIterator(g);
  Freed a(VlgStringGroupIterGet(first)), b(VlgStringGroupIterGet(first));
  EXPECT_NE(a.s, b.s);
  EXPECT_NE(a.s, first->element);
  // An iterator is itself a pointer to a link, so the result of a lookup can be compared with it
  // directly: "c" follows "b".
  EXPECT_EQ(VlgStringGroupGetLink(g, "c"), first->next);
  EXPECT_EQ(VlgStringGroupGetLink(g, "zz"), nullptr);
  // The copies in a and b are released at the end of the test, after the group, so they must not
  // depend on its memory.
  VlgFreeStringGroup(g);
}

TEST(VlgStringGroup, IterRemOnEveryLinkEmptiesTheGroup) {
  VlgStringGroup g = vlgIntlAllocStringGroup();
  for (const char *s : {"x", "y", "z"}) vlgIntlStringGroupAdd(g, s);
  VlgStringGroupIter it = vlgIntlStringGroupIterator(g);
  int removed = 0;
  while (vlgIntlStringGroupIterHasNext(it)) {
    // IterRem returns the link after the removed one. Going on from the old iterator would read a
    // link that is no longer in the group.
    it = vlgIntlStringGroupIterRem(it);
    ++removed;
  }
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(it, nullptr);
  EXPECT_EQ(g->first, nullptr);
  EXPECT_EQ(g->last, nullptr);
  // An empty group gives a null iterator, the same value that ends a walk, so callers need no
  // separate test for emptiness.
  EXPECT_EQ(vlgIntlStringGroupIterator(g), nullptr);
  vlgIntlFreeStringGroup(g);
  vlgIntlFreeStringGroup(nullptr);
}

TEST(VlgStringList, KeepsDuplicatesWithPositionalAccess) {
  VlgStringList l = VlgAllocStringList();
  EXPECT_EQ(VlgStringListAppend(l, "same"), 1);
  EXPECT_EQ(VlgStringListAppend(l, "same"), 1);
  EXPECT_EQ(VlgStringListAppend(l, nullptr), 0);
  EXPECT_EQ(l->count, 2);

  struct IndexCase {
    int32_t index;
    bool present;
  };
  // Valid indices run from 0 to count - 1. With two items, 2 is already out of range, and a
  // negative index gives null instead of counting from the end.
  const IndexCase kCases[] = {{-1, false}, {0, true}, {1, true}, {2, false}, {100, false}};
  for (const auto &c : kCases)
    EXPECT_EQ(VlgStringListGetIndex(l, c.index) != nullptr, c.present) << c.index;
  // Index 0 is the stored string itself, not a copy.
  EXPECT_EQ(VlgStringListGetIndex(l, 0), l->first->element);
  EXPECT_EQ(VlgStringListGetIndex(nullptr, 0), nullptr);

  // Both links hold equal text and the lookup settles on the earlier one. Removal by link then
  // takes out exactly that one, so the count goes from 2 to 1.
  EXPECT_EQ(VlgStringListGetLink(l, "same"), l->first);
  EXPECT_EQ(VlgStringListRemLink(l, l->first), 1);
  EXPECT_EQ(l->count, 1);
  EXPECT_EQ(VlgStringListRemLink(l, nullptr), 0);
  VlgFreeStringList(l);
}

TEST(VlgStringList, SortsCopiesDeeplyAndRemovesThroughTheIterator) {
  VlgStringList l = vlgIntlAllocStringList();
  VlgSortStringList(l, compareStrings);  // empty: nothing happens
  EXPECT_EQ(l->count, 0);
  for (const char *s : {"pear", "apple", "fig", "apple"}) vlgIntlStringListAppend(l, s);
  VlgSortStringList(l, compareStrings);
  EXPECT_EQ(listItems(l), (std::vector<std::string>{"apple", "apple", "fig", "pear"}));
  // Sorting must leave the last pointer in step with the new order: index 3 and the last link both
  // hold "pear".
  EXPECT_EQ(l->last->element, VlgStringListGetIndex(l, 3));
  // Without a comparison function the list stays as it is; the order expected of the copy further
  // down relies on that.
  VlgSortStringList(l, nullptr);

  VlgStringList copy = VlgCopyStringList(l);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 4);
  EXPECT_NE(copy->first->element, l->first->element);
  // Each link points back to its list. IterRem receives only a link, so this pointer is its way to
  // the list whose ends and count it must update.
  EXPECT_EQ(copy->first->list, copy);

  // Remove every "apple" while iterating; the others keep their order.
  VlgStringListIter it = vlgIntlStringListIterator(l);
  // Only the branch that keeps an element steps on. Stepping after a removal as well would skip
  // the second of the two adjacent "apple" links.
  while (it != nullptr) {
    if (std::string(it->element) == "apple")
      it = vlgIntlStringListIterRem(it);
    else
      it = vlgIntlStringListIterNext(it);
  }
  EXPECT_EQ(listItems(l), (std::vector<std::string>{"fig", "pear"}));
  EXPECT_EQ(l->count, 2);
  vlgIntlFreeStringList(l);
  // Read after the original was freed, so a string shared between the two lists would show up
  // here.
  EXPECT_EQ(listItems(copy), (std::vector<std::string>{"apple", "apple", "fig", "pear"}));
  vlgIntlFreeStringList(copy);
  EXPECT_EQ(VlgCopyStringList(nullptr), nullptr);
}

TEST(VlgParmList, CopiesParametersInAndOut) {
  VlgParmList l = VlgAllocParmList();
  VlgParm s{};
  s.marker = VLG_PARM_STRING;
  char text[] = "text";
  s.value.stringValue = text;
  VlgParm n{};
  n.marker = VLG_PARM_INT;
  n.value.intValue = 42;
  EXPECT_EQ(VlgParmListAppend(l, &s), 1);
  EXPECT_EQ(VlgParmListAppend(l, &n), 1);
  text[0] = 'T';  // the list holds its own copy
  EXPECT_STREQ(VlgParmListGetIndex(l, 0)->value.stringValue, "text");

  // Lookup compares contents, not addresses: the probe is a separate object that matches while it
  // holds 42 and stops matching at 43.
  VlgParm probe = n;
  EXPECT_EQ(VlgParmListGetLink(l, &probe), l->last);
  probe.value.intValue = 43;
  EXPECT_EQ(VlgParmListGetLink(l, &probe), nullptr);

  // The iterator hands out a separate parameter that the caller releases with VlgFreeParm, while
  // GetIndex above lends the stored one, which must not be freed.
  VlgParm *out = VlgParmListIterGet(VlgParmListIterator(l));
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, l->first->element);
  EXPECT_STREQ(out->value.stringValue, "text");
  VlgFreeParm(out);

  VlgParmList copy = VlgCopyParmList(l);
  // The original goes first, so the copy has to stand on its own to give 42 below.
  VlgFreeParmList(l);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 2);
  EXPECT_EQ(VlgParmListGetIndex(copy, 1)->value.intValue, 42);
  VlgFreeParmList(copy);
}

// Parameters live inside their links: sorting moves them between links, and removing a link
// afterwards must free only that parameter's own string (ASan checks the rest).
TEST(VlgParmList, SortsParametersHeldInTheirLinks) {
  VlgParmList l = vlgIntlAllocParmList();
  for (const char *s : {"pear", "apple", "fig"}) {
    VlgParm p{};
    p.marker = VLG_PARM_STRING;
    // The cast only fits the field's type; a string literal must not be written through this
    // pointer.
    p.value.stringValue = const_cast<char *>(s);
    vlgIntlParmListAppend(l, &p);
  }
  // The arguments are addresses of parameter pointers, hence the dereference before the strings
  // are reached. The lambda captures nothing, so it converts to a plain function pointer.
  VlgSortParmList(l, [](const void *a, const void *b) {
    return std::strcmp((*static_cast<VlgParm *const *>(a))->value.stringValue,
                       (*static_cast<VlgParm *const *>(b))->value.stringValue);
  });
  std::vector<std::string> order;
  for (VlgParmListIter it = l->first; it != nullptr; it = it->next)
    order.emplace_back(it->element->value.stringValue);
  EXPECT_EQ(order, (std::vector<std::string>{"apple", "fig", "pear"}));
  EXPECT_EQ(VlgParmListRemLink(l, l->first), 1);
  EXPECT_STREQ(VlgParmListGetIndex(l, 0)->value.stringValue, "fig");
  vlgIntlFreeParmList(l);
}

TEST(VlgStringToStringMap, ReplacesInPlaceAndHandsOutCopies) {
  VlgStringToStringMap m = VlgAllocStringToStringMap();
  EXPECT_EQ(VlgStringToStringMapPut(m, "a", "1"), 1);
  EXPECT_EQ(VlgStringToStringMapPut(m, "b", "2"), 1);
  EXPECT_EQ(VlgStringToStringMapPut(m, "c", nullptr), 1);
  // Put on an existing key changes the value where the entry stands, so "a" is still listed first.
  // Further down, removal followed by Put moves it to the end instead.
  EXPECT_EQ(VlgStringToStringMapPut(m, "a", "one"), 1);
  EXPECT_EQ(VlgStringToStringMapPut(m, nullptr, "x"), 0);
  EXPECT_EQ(VlgStringToStringMapPut(nullptr, "k", "x"), 0);
  EXPECT_EQ(mapItems(m), (std::vector<std::string>{"a=one", "b=2", "c=(null)"}));

  Freed g1(VlgStringToStringMapGet(m, "b")), g2(VlgStringToStringMapGet(m, "b"));
  EXPECT_STREQ(g1.s, "2");
  EXPECT_NE(g1.s, g2.s);
  EXPECT_EQ(VlgStringToStringMapHasKey(m, "c"), 1);
  // Get returns null although the key exists, because the stored value is null. Only HasKey tells
  // such an entry from a missing one.
  EXPECT_EQ(VlgStringToStringMapGet(m, "c"), nullptr);
  EXPECT_EQ(VlgStringToStringMapHasKey(m, "A"), 0);  // keys are case-sensitive
  EXPECT_EQ(VlgStringToStringMapGet(m, nullptr), nullptr);

  // Taken before the removals, so the copy must still show "a=one" in first place after the map
  // has changed.
  VlgStringToStringMap copy = VlgCopyStringToStringMap(m);
  VlgStringToStringMapRem(m, "a");
  VlgStringToStringMapRem(m, "absent");
  EXPECT_EQ(VlgStringToStringMapPut(m, "a", "again"), 1);
  EXPECT_EQ(mapItems(m), (std::vector<std::string>{"b=2", "c=(null)", "a=again"}));
  EXPECT_EQ(mapItems(copy), (std::vector<std::string>{"a=one", "b=2", "c=(null)"}));

  // Removes by node instead of by key; a null node, as a failed lookup would give, leaves the map
  // alone.
  vlgIntlStringToStringMapRemNode(m, vlgIntlStringToStringMapGetNode(m, "c"));
  vlgIntlStringToStringMapRemNode(m, nullptr);
  EXPECT_EQ(mapItems(m), (std::vector<std::string>{"b=2", "a=again"}));
  VlgFreeStringToStringMap(m);
  VlgFreeStringToStringMap(copy);
  VlgFreeStringToStringMap(nullptr);
}

TEST(VlgStringToObjClassMap, StoresRecordsUnchangedAndNeverReleasesThem) {
  // The map must never look into a record: plain bytes stand in for class records here.
  unsigned char records[2] = {7, 9};
  auto first = reinterpret_cast<VlgObjClass>(&records[0]);
  auto second = reinterpret_cast<VlgObjClass>(&records[1]);
  VlgStringToObjClassMap m = VlgAllocStringToObjClassMap();
  EXPECT_EQ(VlgStringToObjClassMapPut(m, "one", first), 1);
  EXPECT_EQ(VlgStringToObjClassMapPut(m, "two", second), 1);
  EXPECT_EQ(VlgStringToObjClassMapGet(m, "one"), first);
  // The value comes back as the stored pointer itself, so nothing is wrapped in Freed here, unlike
  // in mapItems.
  EXPECT_EQ(VlgStringToObjClassMapIterGetVal(VlgStringToObjClassMapIterator(m)), first);
  // Both keys refer to the second record from here on. A map that released its values would
  // release that record twice when freed.
  EXPECT_EQ(VlgStringToObjClassMapPut(m, "one", second), 1);
  EXPECT_EQ(VlgStringToObjClassMapGet(m, "one"), second);
  VlgFreeStringToObjClassMap(m);
  EXPECT_EQ(records[0], 7);
  EXPECT_EQ(records[1], 9);
}
