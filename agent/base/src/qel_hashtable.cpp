// Hash table over an arena: an element is the key, the link to the next element of the same
// bucket, then the payload.
#include "qel_hashtable.h"

#include <cstdlib>
#include <cstring>

// Keeps keyed payloads in chained buckets whose elements come from an arena. Adding returns the
// address of the payload for the caller to fill; the table itself never writes there. Lookup and
// deletion pick a bucket from the key, then walk its chain, whereas findHtNextElement walks the
// arena and ignores the buckets. The allowDuplicates setting decides whether a key alone
// identifies an element.
struct HtElement {
  uint64_t key;
  HtElement *next;
  // the payload follows
};

namespace {

constexpr uint32_t kElementsPerBlock = 100;

unsigned char *payloadOf(HtElement *e) { return reinterpret_cast<unsigned char *>(e) + sizeof(HtElement); }

// With 8 buckets key 13 goes to 13 & 7 = 5, with 10 buckets to 13 % 10 = 3.
uint32_t bucketOf(const HashTable *t, uint64_t key) {
  const uint64_t n = t->bucketCount;
  // A power of two masks the low bits, which is the same remainder.
  return static_cast<uint32_t>((n & (n - 1)) == 0 ? key & (n - 1) : key % n);
}

// A null payload accepts any element with the key. A compare callback reports equality with a
// nonzero result, the reverse of memcmp.
bool matches(const HashTable *t, HtElement *e, uint64_t key, const void *payload, HtCompare compare) {
  if (e->key != key) return false;
  if (payload == nullptr) return true;
  if (compare != nullptr) return compare(payloadOf(e), payload) != 0;
  return std::memcmp(payloadOf(e), payload, t->elementSize) == 0;
}

}  // namespace

HashTable *initHashTable(uint32_t elementSize, uint32_t bucketCount, int allowDuplicates) {
  // Without buckets bucketOf would have no valid index, and the second test keeps the element size
  // passed to initArena within 32 bits.
  if (bucketCount == 0 || elementSize > UINT32_MAX - sizeof(HtElement)) return nullptr;
  HashTable *t = static_cast<HashTable *>(std::calloc(1, sizeof(HashTable)));
  if (t == nullptr) return nullptr;
  t->buckets = static_cast<HtElement **>(std::calloc(bucketCount, sizeof(HtElement *)));
  t->arena = initArena(static_cast<uint32_t>(elementSize + sizeof(HtElement)), kElementsPerBlock);
  if (t->buckets == nullptr || t->arena == nullptr) {
    std::free(t->buckets);
    deleteArena(t->arena);
    std::free(t);
    return nullptr;
  }
  t->elementSize = elementSize;
  t->bucketCount = bucketCount;
  t->allowDuplicates = allowDuplicates;
  return t;
}

void *findHtElement(HashTable *t, uint64_t key, const void *payload, HtCompare compare) {
  if (t == nullptr) return nullptr;
  for (HtElement *e = t->buckets[bucketOf(t, key)]; e != nullptr; e = e->next)
    if (matches(t, e, key, payload, compare)) return payloadOf(e);
  return nullptr;
}

void *addHtElement(HashTable *t, uint64_t key) {
  if (t == nullptr) return nullptr;
  if (t->allowDuplicates == 0) {
    // An existing key yields its current payload, so the caller may be handed data that is already
    // filled in; count stays the same.
    if (void *existing = findHtElement(t, key, nullptr, nullptr)) return existing;
  }
  HtElement *e = static_cast<HtElement *>(newArenaElement(t->arena));
  if (e == nullptr) return nullptr;
  // New elements go to the head of the chain, so among duplicates the latest added is met first.
  HtElement **head = &t->buckets[bucketOf(t, key)];
  e->key = key;
  e->next = *head;
  *head = e;
  ++t->count;
  return payloadOf(e);
}

void *deleteHtElement(HashTable *t, uint64_t key, const void *payload, HtCompare compare) {
  if (t == nullptr) return nullptr;
  // With duplicates a key can stand for several elements, so the payload must say which one to
  // delete. Without them the payload and compare arguments are ignored.
  if (t->allowDuplicates != 0 && payload == nullptr) return nullptr;
  // link holds the address of the pointer that leads to the element, so the head of a chain and a
  // later element are unlinked by the same assignment.
  for (HtElement **link = &t->buckets[bucketOf(t, key)]; *link != nullptr; link = &(*link)->next) {
    HtElement *e = *link;
    const bool hit = t->allowDuplicates == 0 ? e->key == key : matches(t, e, key, payload, compare);
    if (!hit) continue;
    *link = e->next;
    void *gone = payloadOf(e);
    deleteArenaElement(t->arena, e);
    --t->count;
    return gone;
  }
  return nullptr;
}

void *findHtNextElement(HashTable *t, const void *restart) {
  if (t == nullptr) return nullptr;
  void *e = findArenaNextActiveElement(t->arena, restart);
  return e != nullptr ? payloadOf(static_cast<HtElement *>(e)) : nullptr;
}

uint32_t getHtElementsNum(HashTable *t) { return t != nullptr ? t->count : 0; }

void resetHashTable(HashTable *t) {
  if (t == nullptr) return;
  // The chains point into the arena that is cleaned below, so they are emptied too; the bucket
  // array and its size stay for reuse.
  std::memset(t->buckets, 0, t->bucketCount * sizeof(HtElement *));
  t->count = 0;
  cleanArenaSpace(t->arena);
}

void deleteHashTable(HashTable *t) {
  if (t == nullptr) return;
  // The buckets and the arena are reached through t, so t itself goes last.
  std::free(t->buckets);
  deleteArena(t->arena);
  std::free(t);
}
