// Chained hash table keyed by unsigned 64-bit integers, its elements kept in an arena. The
// operations hand out the address of an element's payload, which the caller fills.
#pragma once
#include <cstdint>

#include "qel_arena.h"

struct HtElement;

struct HashTable {
  Arena *arena;
  HtElement **buckets;
  uint32_t elementSize;
  uint32_t bucketCount;
  int allowDuplicates;  // 0: adding an existing key returns the existing element
  uint32_t count;
};

// Match callbacks take (element payload, given payload) and return non-zero for a match.
typedef int (*HtCompare)(const void *element, const void *given);

// New table, or null when memory runs out or bucketCount is 0 (nothing left allocated).
HashTable *initHashTable(uint32_t elementSize, uint32_t bucketCount, int allowDuplicates);
// The first match in the key's bucket, newest first: any element of the key without a payload;
// with one, the key and the payload bytes, or the key and `compare` when one is given. Null if none.
void *findHtElement(HashTable *table, uint64_t key, const void *payload, HtCompare compare);
// Keys unique and present: the existing payload. Else a new zero-filled element at the head of
// its bucket. Null when no element can be allocated.
void *addHtElement(HashTable *table, uint64_t key);
// Removes one element: with unique keys the key's element whatever the payload; with duplicates
// the first that also matches the payload as in findHtElement (none without a payload).
// Non-null only signals success: the element's memory is already back in the arena.
void *deleteHtElement(HashTable *table, uint64_t key, const void *payload, HtCompare compare);
// The next payload in arena order, with the restart switch of findArenaNextActiveElement.
void *findHtNextElement(HashTable *table, const void *restart);
uint32_t getHtElementsNum(HashTable *table);
// Empties every bucket and the arena.
void resetHashTable(HashTable *table);
// Frees buckets, arena and record; null is accepted.
void deleteHashTable(HashTable *table);
