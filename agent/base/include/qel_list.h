// Singly linked list of copies of fixed-size elements, its nodes kept in an arena. The list
// owns the copies; whatever the copied bytes point to stays the caller's.
#pragma once
#include <cstdint>

#include "qel_arena.h"

struct ListNode;

struct List {
  uint32_t count;
  uint32_t elementSize;
  Arena *arena;  // one node per element: the link to the next node, then the element bytes
  ListNode *head;
  ListNode *tail;
};

// New empty list of elements of that many bytes, or null when memory runs out.
List *createList(uint32_t elementSize);
// Copies elementSize bytes from `element` to a new tail node; 0, or 2 when no node can be
// allocated (the list is unchanged).
int append(List *list, const void *element);
// With null, the first element; else the element after the given one (an address obtained from
// this list). Null at the end and for an empty list. An element removed since is no position.
void *getNext(List *list, const void *element);
// The number of elements.
uint32_t entries(List *list);
// Removes the first element whose bytes equal those at `element` (which may be one of the
// list's own); 0 removed, 4 when the list is empty or nothing matches.
int listRemove(List *list, const void *element);
// Stable sort in place: neighbours are swapped while compare(first, second) > 0. Nodes stay
// where they are and their contents move, so an element address shows whatever lands there.
void listSort(List *list, int (*compare)(const void *first, const void *second));
// Frees all nodes and the record, not what the elements point to; null is accepted.
void deleteList(List *list);
