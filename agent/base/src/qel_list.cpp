// List of element copies. The address handed to callers is that of the element bytes inside
// the node; the node sits just before it.
#include "qel_list.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps a singly linked list of fixed-size byte copies, with nodes taken from an arena the list
// owns. createList fixes the element size, append copies to the tail, and getNext turns an element
// address back into its node, so it must be given an address from this list. listRemove searches
// by content instead. deleteList ends the life of all elements at once. Nothing here locks.
struct ListNode {
  ListNode *next;
  // the element bytes follow
};

namespace {

constexpr uint32_t kNodesPerBlock = 50;

unsigned char *elementOf(ListNode *node) { return reinterpret_cast<unsigned char *>(node) + sizeof(ListNode); }
ListNode *nodeOf(const void *element) {
  return reinterpret_cast<ListNode *>(const_cast<unsigned char *>(static_cast<const unsigned char *>(element)) -
                                      sizeof(ListNode));
}

}  // namespace

List *createList(uint32_t elementSize) {
  // Keeps the sum within 32 bits: with an 8-byte node, a size of 4294967290 would be cast to 2
  // below.
  if (elementSize > UINT32_MAX - sizeof(ListNode)) return nullptr;
  List *list = new (std::nothrow) List{0, elementSize, nullptr, nullptr, nullptr};
  if (list == nullptr) return nullptr;
  list->arena = initArena(static_cast<uint32_t>(elementSize + sizeof(ListNode)), kNodesPerBlock);
  if (list->arena == nullptr) {
    delete list;
    return nullptr;
  }
  return list;
}

int append(List *list, const void *element) {
  if (list == nullptr || element == nullptr) return 2;
  ListNode *node = static_cast<ListNode *>(newArenaElement(list->arena));
  if (node == nullptr) return 2;
  std::memcpy(elementOf(node), element, list->elementSize);
  node->next = nullptr;
  if (list->tail != nullptr)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
  return 0;
}

// A null element starts the walk. Fetch the successor before removing an element, because its node
// goes back to the arena.
void *getNext(List *list, const void *element) {
  if (list == nullptr || list->head == nullptr) return nullptr;
  ListNode *next = element == nullptr ? list->head : nodeOf(element)->next;
  return next != nullptr ? elementOf(next) : nullptr;
}

uint32_t entries(List *list) { return list != nullptr ? list->count : 0; }

// Removes only the first match. All bytes are compared, padding included.
int listRemove(List *list, const void *element) {
  if (list == nullptr || element == nullptr) return 4;
  ListNode *previous = nullptr;
  for (ListNode *node = list->head; node != nullptr; previous = node, node = node->next) {
    if (std::memcmp(elementOf(node), element, list->elementSize) != 0) continue;
    if (previous != nullptr)
      previous->next = node->next;
    else
      list->head = node->next;
    // Removing the only element makes tail null, which append relies on to set head again.
    if (list->tail == node) list->tail = previous;
    --list->count;
    deleteArenaElement(list->arena, node);
    return 0;
  }
  return 4;
}

// Contents move, not nodes, so an address held across the sort may show another element.
void listSort(List *list, int (*compare)(const void *first, const void *second)) {
  if (list == nullptr || compare == nullptr) return;
  // Bubble passes until one swaps nothing; swapping in place needs no scratch element.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (ListNode *node = list->head; node != nullptr && node->next != nullptr; node = node->next) {
      unsigned char *first = elementOf(node), *second = elementOf(node->next);
      // Equal elements are not swapped; this keeps their order and lets the passes end.
      if (compare(first, second) > 0) {
        std::swap_ranges(first, first + list->elementSize, second);
        swapped = true;
      }
    }
  }
}

void deleteList(List *list) {
  if (list == nullptr) return;
  deleteArena(list->arena);
  delete list;
}
