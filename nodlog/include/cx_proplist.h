// A flat list of string key and value pairs with linear lookup, filled by the logging properties
// reader when it reads a file into a list. Keys are unique and case-sensitive; the pairs keep
// their insertion order until a removal, which moves the last pair into the freed place.
#pragma once
#include <cstdint>

struct CxPropListPair {
  char *key;    // owned by the list
  char *value;  // owned by the list
};

// Declare with all fields zero for an empty list; release with CxPropListDiscard.
struct CxPropList {
  int32_t count;
  int32_t capacity;
  CxPropListPair *pairs;  // NULL until the first insertion
};

// Position in a list; the list is NULL once the iteration ran past the end.
struct CxPropListIter {
  CxPropList *list;
  int32_t index;
};

// Stores copies of key and value; an existing key keeps its place and gets the new value.
// 1 on success; 0 for a NULL argument or no memory (the list is then unchanged).
int CxPropListPutStr(CxPropList *list, const char *key, const char *value);
// The value as stored (owned by the list) or NULL; *found, when given, becomes 1 or 0.
const char *CxPropListPeekStr(const CxPropList *list, const char *key, char *found);
// A copy of the value, freed with BryMemoryFree, or NULL; *found as for Peek.
char *CxPropListCopyStr(const CxPropList *list, const char *key, char *found);
// 1 when the key is present.
int CxPropListHasKey(const CxPropList *list, const char *key);
// Frees the pair and moves the last pair into its place; 0 when the key is absent.
int CxPropListRemove(CxPropList *list, const char *key);
// Frees every key, value and the array; all fields become zero.
void CxPropListDiscard(CxPropList *list);

// An iterator at index 0. A loop takes the current pair, then asks HasNext before Next.
CxPropListIter CxPropListIterator(CxPropList *list);
// 1 when a pair follows the current one; 0 for NULL, a finished iterator or the last pair.
int CxPropListIterHasNext(const CxPropListIter *iter);
// The current key or value as stored, or NULL when the index is not valid.
const char *CxPropListIterPeekKey(const CxPropListIter *iter);
const char *CxPropListIterPeekVal(const CxPropListIter *iter);
// Copies of the same, freed with BryMemoryFree; NULL when not valid.
char *CxPropListIterCopyKey(const CxPropListIter *iter);
char *CxPropListIterCopyVal(const CxPropListIter *iter);
// Moves on; past the last pair the iteration ends (list NULL, index 0). NULL or a negative
// index does nothing.
void CxPropListIterNext(CxPropListIter *iter);

// Makes room for n more pairs and one spare: 32 pairs at first, then doubling. 1 on success;
// 0 for a NULL list, a negative n or no memory (the list is then unchanged).
int cxPropListHasCapacity(CxPropList *list, int32_t n);
// 1 for 0 <= index < count.
int cxPropListIndexValid(const CxPropList *list, int32_t index);
// Index of the first pair with the key, or -1 (also for a NULL list or key).
int32_t cxPropListFindKey(const CxPropList *list, const char *key);
