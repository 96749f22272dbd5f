// Property lists: an owned array of key and value copies, grown by doubling with one spare pair.
#include "cx_proplist.h"

#include <limits>

#include "bry_memory.h"
#include "bry_string.h"

namespace {

// Stores string pairs in an array that owns a copy of each key and value. Put, peek and remove
// find their pair by the linear search in cxPropListFindKey, so a put on a known key replaces its
// value instead of adding a second pair. Peeked pointers belong to the list and end when that
// value is replaced or the pair is removed or discarded; the copy functions return duplicates. An
// iterator is just a list pointer and an index, starting on the first pair.
inline constexpr int64_t kFirstCapacity = 32;

// Checks the index against the present count on each call, so an iterator that is detached, or
// left beyond the end by removals, yields null.
const CxPropListPair *pairAt(const CxPropListIter *iter) {
  if (iter == nullptr || !cxPropListIndexValid(iter->list, iter->index)) return nullptr;
  return &iter->list->pairs[iter->index];
}

}  // namespace

int cxPropListHasCapacity(CxPropList *list, int32_t n) {
  if (list == nullptr || n < 0) return 0;
  if (list->pairs == nullptr) {
    auto *fresh = static_cast<CxPropListPair *>(
        BryMemoryCalloc(static_cast<size_t>(kFirstCapacity), sizeof(CxPropListPair)));
    if (fresh == nullptr) return 0;
    list->pairs = fresh;
    list->capacity = static_cast<int32_t>(kFirstCapacity);
    list->count = 0;
  }
  // The sum is taken in 64 bits so it cannot wrap. With 31 pairs in a capacity of 32, one more
  // wants 33 and the array grows to 64.
  int64_t want = int64_t{list->count} + n + 1;
  if (list->capacity >= want) return 1;
  int64_t grown = list->capacity > 0 ? list->capacity : kFirstCapacity;
  while (grown <= want) grown *= 2;
  // The capacity field has 32 bits; a refusal here leaves the list unchanged.
  if (grown > std::numeric_limits<int32_t>::max()) return 0;
  auto *moved = static_cast<CxPropListPair *>(
      BryMemoryRealloc(list->pairs, static_cast<size_t>(grown) * sizeof(CxPropListPair)));
  if (moved == nullptr) return 0;
  list->pairs = moved;
  list->capacity = static_cast<int32_t>(grown);
  return 1;
}

int cxPropListIndexValid(const CxPropList *list, int32_t index) {
  return list != nullptr && index >= 0 && index < list->count ? 1 : 0;
}

int32_t cxPropListFindKey(const CxPropList *list, const char *key) {
  if (list == nullptr || key == nullptr) return -1;
  for (int32_t i = 0; i < list->count; ++i) {
    if (BryStringCmp(list->pairs[i].key, key) == 0) return i;
  }
  return -1;
}

int CxPropListPutStr(CxPropList *list, const char *key, const char *value) {
  if (list == nullptr || key == nullptr || value == nullptr) return 0;
  // Copied before anything is freed, so a failed copy changes nothing and value may even point at
  // the text being replaced.
  char *valueCopy = BryStringDup(value);
  if (valueCopy == nullptr) return 0;
  int32_t at = cxPropListFindKey(list, key);
  if (at >= 0) {
    BryMemoryFree(list->pairs[at].value);
    list->pairs[at].value = valueCopy;
    return 1;
  }
  char *keyCopy = BryStringDup(key);
  if (keyCopy == nullptr || cxPropListHasCapacity(list, 1) == 0) {
    BryMemoryFree(keyCopy);
    BryMemoryFree(valueCopy);
    return 0;
  }
  list->pairs[list->count] = CxPropListPair{keyCopy, valueCopy};
  ++list->count;
  return 1;
}

const char *CxPropListPeekStr(const CxPropList *list, const char *key, char *found) {
  int32_t at = cxPropListFindKey(list, key);
  if (found != nullptr) *found = at >= 0 ? 1 : 0;
  return at >= 0 ? list->pairs[at].value : nullptr;
}

char *CxPropListCopyStr(const CxPropList *list, const char *key, char *found) {
  return BryStringDup(CxPropListPeekStr(list, key, found));
}

int CxPropListHasKey(const CxPropList *list, const char *key) {
  return cxPropListFindKey(list, key) >= 0 ? 1 : 0;
}

int CxPropListRemove(CxPropList *list, const char *key) {
  int32_t at = cxPropListFindKey(list, key);
  if (at < 0) return 0;
  BryMemoryFree(list->pairs[at].key);
  BryMemoryFree(list->pairs[at].value);
  int32_t last = list->count - 1;
  // The last pair fills the gap, so order is not kept: removing a from a, b, c leaves c, b. An
  // iterator standing on the removed index now sees the moved pair, and advancing first would skip
  // it.
  list->pairs[at] = list->pairs[last];
  list->pairs[last] = CxPropListPair{nullptr, nullptr};
  list->count = last;
  return 1;
}

// Leaves an empty list that can be used again, because the next put allocates a fresh array when
// pairs is null.
void CxPropListDiscard(CxPropList *list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    BryMemoryFree(list->pairs[i].key);
    BryMemoryFree(list->pairs[i].value);
  }
  BryMemoryFree(list->pairs);
  *list = CxPropList{0, 0, nullptr};
}

CxPropListIter CxPropListIterator(CxPropList *list) { return CxPropListIter{list, 0}; }

// Asks about the pair after the current one. A list with one pair answers 0 although peeking gives
// that pair, so a loop must read first, then test, then advance.
int CxPropListIterHasNext(const CxPropListIter *iter) {
  if (iter == nullptr || iter->list == nullptr) return 0;
  return iter->index + 1 < iter->list->count ? 1 : 0;
}

const char *CxPropListIterPeekKey(const CxPropListIter *iter) {
  const CxPropListPair *p = pairAt(iter);
  return p != nullptr ? p->key : nullptr;
}

const char *CxPropListIterPeekVal(const CxPropListIter *iter) {
  const CxPropListPair *p = pairAt(iter);
  return p != nullptr ? p->value : nullptr;
}

char *CxPropListIterCopyKey(const CxPropListIter *iter) {
  return BryStringDup(CxPropListIterPeekKey(iter));
}

char *CxPropListIterCopyVal(const CxPropListIter *iter) {
  return BryStringDup(CxPropListIterPeekVal(iter));
}

// Stepping past the last pair detaches the iterator; peeks then return null and further steps do
// nothing.
void CxPropListIterNext(CxPropListIter *iter) {
  if (iter == nullptr || iter->index < 0) return;
  if (iter->list == nullptr) return;
  if (iter->index + 1 < iter->list->count) {
    ++iter->index;
  } else {
    *iter = CxPropListIter{nullptr, 0};
  }
}
