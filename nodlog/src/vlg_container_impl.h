// The bodies of the container templates and the macros that define an instance's named
// operations from them. An instance supplies an Ops record:
//   using Elem = ...; using In = ...;          stored type and the type callers pass in
//   static Elem copyIn(In);                     NULL for a non-NULL input means no memory
//   static Elem copyOut(Elem);                  what IterGet, Get and IterGetVal hand out
//   static void release(Elem);                  disposes of a stored element
//   static bool equal(Elem stored, In probe);   groups and lists only
#pragma once
#include <concepts>
#include <cstdlib>
#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"
#include "vlg_container.h"

namespace vlg_container {

// Doubly linked containers behind the named group, list and map operations: a record holds the two
// ends of a chain, and each link or node holds one element or value that an Ops record copies,
// hands out and releases. Insertion builds a complete link first and chains it last, so a failed
// allocation leaves the container as it was. Removal unlinks, releases the element, then frees the
// block. An iterator is simply a pointer to a link or node, with null as the end, so removing an
// entry invalidates iterators to it. The templates take no lock themselves; the macros put many of
// the public entry points through vlgIntlLocked or vlgIntlLockedVoid.
template <class T>
T *allocZeroed() {
  // Zeroed memory is already a valid empty record: both ends null and, for a list, a count of 0.
  // No constructor runs, so T must be a type for which all-zero bytes are a usable state.
  return static_cast<T *>(BryMemoryCalloc(1, sizeof(T)));
}

// Appends a link or node at the end of a record's chain.
template <class Rec, class Link>
void appendLink(Rec *rec, Link *link) {
  // The link may come with any old neighbours; both of its pointers are overwritten here, so it
  // must not still be in another chain.
  link->next = nullptr;
  // The old tail has to be read before rec->last is replaced below. In an empty record it is null,
  // which correctly marks the link as having nothing before it.
  link->prev = rec->last;
  if (rec->last != nullptr) rec->last->next = link;
  rec->last = link;
  // Only the first insertion sets the head. Appending A to an empty record makes A both first and
  // last; appending B then sets A's next and moves last to B, while first stays A.
  if (rec->first == nullptr) rec->first = link;
}

// Takes a link or node out of its record's chain (the block stays allocated).
template <class Rec, class Link>
void unlinkLink(Rec *rec, Link *link) {
  // The two neighbour updates and the two end updates together cover every position. In A-B-C,
  // removing B changes only the neighbours; removing A also moves first to B; removing a sole link
  // leaves both ends null.
  if (link->prev != nullptr) link->prev->next = link->next;
  if (link->next != nullptr) link->next->prev = link->prev;
  if (rec->first == link) rec->first = link->next;
  // The link's own next and prev are left as they were, so a caller that wants to go on from here
  // must read next before it frees the block.
  if (rec->last == link) rec->last = link->prev;
}

// Tells a failed copy from a copy of NULL. A map may be given a NULL value, and a NULL result is
// then a success; only a NULL result for a real input counts as out of memory.
template <class Ops>
bool copyInFailed(typename Ops::Elem copy, typename Ops::In in) {
  return copy == nullptr && in != nullptr;
}

// Element types whose copy can live in the block of the node that holds it: inlineBytes(v)
// is the room the copy needs (0: none, copy as usual), placeIn(v, room) makes it there.
template <class Ops>
concept InlineValues = requires(typename Ops::In v, char *room) {
  { Ops::inlineBytes(v) } -> std::convertible_to<size_t>;
  { Ops::placeIn(v, room) } -> std::same_as<typename Ops::Elem>;
};

// Element types that a list can hold inside each link's block: elementBytes() is the room,
// placeElement(v, room) copies v there (NULL: no memory), releasePlaced(e) frees what the copy
// owns but not the room itself.
template <class Ops>
concept InlineElements = requires(typename Ops::In v, typename Ops::Elem e, void *room) {
  { Ops::elementBytes() } -> std::convertible_to<size_t>;
  { Ops::placeElement(v, room) } -> std::same_as<typename Ops::Elem>;
  // Only the call's validity is checked, with no demand on its result type. An Ops that lacks any
  // one of the three operations silently falls back to separately allocated elements, so a
  // misspelt name changes the layout rather than failing to compile.
  Ops::releasePlaced(e);
};

// An insertion-ordered set: add refuses an element that Ops::equal matches to a stored one, and
// each link points back to its group so that it can be removed from the link alone.
template <class Ops>
struct Group {
  using E = typename Ops::Elem;
  using In = typename Ops::In;
  using Rec = VlgGroupRec<E>;
  using Link = VlgGroupLink<E>;

  // Returns null when memory runs out. The other operations that take a record accept null, so a
  // caller may pass the result on and test it later.
  static Rec *alloc() { return allocZeroed<Rec>(); }

  // A linear search from the oldest element, so add and rem cost time in proportion to the group's
  // size. A null group or probe finds nothing and Ops::equal is not called.
  static Link *getLink(Rec *g, In e) {
    if (g == nullptr || e == nullptr) return nullptr;
    for (Link *l = g->first; l != nullptr; l = l->next)
      if (Ops::equal(l->element, e)) return l;
    return nullptr;
  }

  // The shared end of every removal path. Both arguments must be non-null and l must belong to g,
  // because nothing is tested here; the callers do that.
  static void remove(Rec *g, Link *l) {
    unlinkLink(g, l);
    // The element is reached through the link, so it must be released before the link's block is
    // freed.
    Ops::release(l->element);
    BryMemoryFree(l);
  }

  // Returns 1 only when an element was added. A 0 covers a null argument, an element already
  // present and lack of memory alike; a caller that must tell them apart can look with getLink
  // first.
  static int add(Rec *g, In e) {
    if (g == nullptr || e == nullptr || getLink(g, e) != nullptr) return 0;
    Link *l = allocZeroed<Link>();
    if (l == nullptr) return 0;
    l->element = Ops::copyIn(e);
    // The input is known to be non-null here, so this is true exactly when the copy is NULL. The
    // link is not chained yet, so freeing its block undoes everything.
    if (copyInFailed<Ops>(l->element, e)) {
      BryMemoryFree(l);
      return 0;
    }
    // iterRem receives only the link and finds the record to update through this pointer.
    l->group = g;
    appendLink(g, l);
    return 1;
  }

  // Returns 0 for a null argument as well as for an element that is not there, since getLink
  // answers null in both cases.
  static int rem(Rec *g, In e) {
    Link *l = getLink(g, e);
    if (l == nullptr) return 0;
    remove(g, l);
    return 1;
  }

  static void free(Rec *g) {
    if (g == nullptr) return;
    while (g->first != nullptr) remove(g, g->first);
    // The record goes last because each removal in the loop above rewrites its first and last.
    BryMemoryFree(g);
  }

  // An empty group and a null group both give null, which iterHasNext reports as 0, so a loop over
  // either ends at once.
  static Link *iterator(Rec *g) { return g != nullptr ? g->first : nullptr; }
  // Despite the name, this asks whether the current position holds an element, not whether another
  // follows it. On the last link it still gives 1; after iterNext from there it gives 0.
  static int iterHasNext(Link *l) { return l != nullptr ? 1 : 0; }
  // The result comes from Ops::copyOut, so whether the caller must free it is decided by the
  // element type's Ops and not here.
  static E iterGet(Link *l) { return l != nullptr ? Ops::copyOut(l->element) : nullptr; }
  static Link *iterNext(Link *l) { return l != nullptr ? l->next : nullptr; }

  // A group holds no duplicates, so the current link is the one removal by equality finds.
  static Link *iterRem(Link *l) {
    if (l == nullptr) return nullptr;
    // Read before remove frees the link. The returned value is the new position, so a loop that
    // removes must not also call iterNext, or it would skip an element.
    Link *next = l->next;
    remove(l->group, l);
    return next;
  }
};

// An ordered sequence that, unlike a group, allows equal elements and keeps a count. An element
// lives either in its own allocation or directly after its link in the same block, and
// elementInline records which.
template <class Ops>
struct List {
  using E = typename Ops::Elem;
  using In = typename Ops::In;
  using Rec = VlgListRec<E>;
  using Link = VlgListLink<E>;

  static Rec *alloc() { return allocZeroed<Rec>(); }

  // A link and, where the element type allows, the element's copy in one block.
  static Link *newLink(In e) {
    // Decided at compile time per Ops, so a type without the placing operations never needs to
    // define them, and one instance uses the same layout for every link made here.
    if constexpr (InlineElements<Ops>) {
      // One allocation serves both parts: the link comes first and elementBytes() bytes follow it.
      // The block is not zeroed, so the link's fields are reset before use.
      auto *l = static_cast<Link *>(BryMemoryMalloc(sizeof(Link) + Ops::elementBytes()));
      if (l == nullptr) return nullptr;
      *l = Link{};
      // l + 1 is the first byte past the link. The element therefore has the link's lifetime and
      // must not be freed on its own.
      l->element = Ops::placeElement(e, l + 1);
      // A null result means that the copy could not be completed; the room is part of the link's
      // block, so freeing that block is all that is left to do.
      if (l->element == nullptr) {
        BryMemoryFree(l);
        return nullptr;
      }
      // Makes releaseElement use releasePlaced, which leaves the room alone. Without the flag,
      // Ops::release would be called on an address inside the link's block.
      l->elementInline = 1;
      return l;
    } else {
      // Here the zeroed block leaves elementInline at 0, which matches an element that has its own
      // allocation.
      Link *l = allocZeroed<Link>();
      if (l == nullptr) return nullptr;
      l->element = Ops::copyIn(e);
      if (copyInFailed<Ops>(l->element, e)) {
        BryMemoryFree(l);
        return nullptr;
      }
      return l;
    }
  }

  // Disposes of the element but not of the link. It must run while the link is still allocated,
  // since both the flag and an inline element lie in that block.
  static void releaseElement(Link *l) {
    // The compile-time test is needed besides the flag: for an Ops without releasePlaced, the call
    // inside would not compile.
    if constexpr (InlineElements<Ops>) {
      if (l->elementInline != 0) {
        Ops::releasePlaced(l->element);
        return;
      }
    }
    Ops::release(l->element);
  }

  // Refuses null elements, so a stored element is non-null and a null from getIndex can only mean
  // that there was nothing at that position.
  static int append(Rec *list, In e) {
    if (list == nullptr || e == nullptr) return 0;
    Link *l = newLink(e);
    if (l == nullptr) return 0;
    l->list = list;
    appendLink(list, l);
    // Must stay in step with the chain: sort sizes its array from count and getIndex uses it as
    // the upper bound. Code that links or unlinks by any other route has to adjust it too.
    ++list->count;
    return 1;
  }

  // The link must belong to this very list, because this record's ends and count are the ones
  // changed. Taking the link directly also lets a caller remove one particular entry among equal
  // ones.
  static int remLink(Rec *list, Link *l) {
    if (list == nullptr || l == nullptr) return 0;
    unlinkLink(list, l);
    releaseElement(l);
    BryMemoryFree(l);
    --list->count;
    return 1;
  }

  // Empties the list and keeps its record, for lists held inside another record.
  static void clear(Rec *list) {
    if (list == nullptr) return;
    while (list->first != nullptr) remLink(list, list->first);
  }

  static void free(Rec *list) {
    if (list == nullptr) return;
    // Elements and links go first, through the record; only then can the record itself be freed.
    clear(list);
    BryMemoryFree(list);
  }

  // A partial copy is freed when memory runs out.
  static Rec *copy(Rec *list) {
    if (list == nullptr) return nullptr;
    Rec *out = alloc();
    if (out == nullptr) return nullptr;
    for (Link *l = list->first; l != nullptr; l = l->next) {
      // Stored elements are non-null and out is too, so a 0 from append can only mean lack of
      // memory. Each element passes through newLink again and gets a copy of its own.
      if (append(out, l->element) == 0) {
        free(out);
        return nullptr;
      }
    }
    return out;
  }

  // Orders the elements while the links stay where they are in the chain. An iterator held across
  // the call thus remains valid but may show a different element. If a scratch block cannot be
  // allocated, the old order is kept.
  static void sort(Rec *list, int (*compare)(const void *, const void *)) {
    if (list == nullptr || compare == nullptr || list->first == nullptr) return;
    auto *items = static_cast<E *>(BryMemoryCalloc(static_cast<size_t>(list->count), sizeof(E)));
    if (items == nullptr) return;
    size_t n = 0;
    for (Link *l = list->first; l != nullptr; l = l->next) items[n++] = l->element;
    // The comparator receives pointers to array slots, so it must read an E through each argument
    // rather than treat the argument as the element. Equal elements may end up in any order, as
    // qsort is not stable.
    std::qsort(items, n, sizeof(E), compare);
    if constexpr (InlineElements<Ops>) {
      // Each element lives in its own link's block: the contents move, the pointers stay.
      const size_t bytes = Ops::elementBytes();
      // A second buffer is needed because contents are overwritten in place. With links A, B, C
      // holding 3, 1, 2, the sorted pointers are B, C, A and the buffer becomes 1, 2, 3; writing 1
      // straight into A would lose the 3 still wanted for C.
      auto *moved = static_cast<char *>(BryMemoryMalloc(n * bytes));
      if (moved != nullptr) {
        // Copies raw bytes, so an element that owns memory hands its pointers over unchanged. No
        // copyIn or release runs, and each owned block still has exactly one owner after the
        // write-back.
        for (size_t i = 0; i < n; ++i) std::memcpy(moved + i * bytes, items[i], bytes);
        n = 0;
        for (Link *l = list->first; l != nullptr; l = l->next)
          std::memcpy(l->element, moved + bytes * n++, bytes);
        BryMemoryFree(moved);
      }
    } else {
      n = 0;
      // Separately allocated elements need only their pointers reassigned, so this case cannot
      // fail once the array exists.
      for (Link *l = list->first; l != nullptr; l = l->next) l->element = items[n++];
    }
    // Frees only the array of pointers; the elements still belong to the links.
    BryMemoryFree(items);
  }

  // Gives the first match in list order when several elements are equal.
  static Link *getLink(Rec *list, In e) {
    if (list == nullptr || e == nullptr) return nullptr;
    for (Link *l = list->first; l != nullptr; l = l->next)
      if (Ops::equal(l->element, e)) return l;
    return nullptr;
  }

  // Returns the stored element itself, without copyOut, so the list still owns it and it must not
  // be used after its link is removed.
  static E getIndex(Rec *list, int32_t index) {
    // Valid positions run from 0 to count - 1. With three elements, index 2 follows next twice
    // from the head, while 3 and -1 give null.
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    Link *l = list->first;
    for (int32_t i = 0; l != nullptr && i < index; ++i) l = l->next;
    return l != nullptr ? l->element : nullptr;
  }

  static Link *iterator(Rec *list) { return list != nullptr ? list->first : nullptr; }
  static int iterHasNext(Link *l) { return l != nullptr ? 1 : 0; }
  static E iterGet(Link *l) { return l != nullptr ? Ops::copyOut(l->element) : nullptr; }
  static Link *iterNext(Link *l) { return l != nullptr ? l->next : nullptr; }

  static Link *iterRem(Link *l) {
    if (l == nullptr) return nullptr;
    Link *next = l->next;
    // The back pointer set by append supplies the record, so the count is lowered as well as the
    // chain changed.
    remLink(l->list, l);
    return next;
  }
};

// String keys to values, kept in the order in which the keys were first put. Each key occurs once,
// lookups walk the chain, and a value may be NULL. A node's first value may share the node's
// block, as marked by valueInline.
template <class Ops>
struct Map {
  using E = typename Ops::Elem;
  using In = typename Ops::In;
  using Rec = VlgMapRec<E>;
  using Node = VlgMapNode<E>;

  static Rec *alloc() { return allocZeroed<Rec>(); }

  // The first byte is compared in place: most keys differ there, and lookups are frequent.
  static Node *getNode(Rec *map, const char *key) {
    // Stopping at null here lets get, rem, hasKey and put's lookup pass their arguments on
    // unchecked.
    if (map == nullptr || key == nullptr) return nullptr;
    for (Node *n = map->first; n != nullptr; n = n->next)
      if (n->key[0] == key[0] && std::strcmp(n->key, key) == 0) return n;
    return nullptr;
  }

  // An inline value is part of the node's block and must not go to Ops::release. Clearing the flag
  // matters when the node lives on: after put replaces an inline value, the next value has its own
  // allocation and must be released normally.
  static void releaseValue(Node *n) {
    if (n->valueInline == 0) Ops::release(n->value);
    n->valueInline = 0;
  }

  static void remNode(Rec *map, Node *n) {
    // A null node is accepted so that rem can pass on the result of a failed lookup; removing a
    // missing key does nothing.
    if (map == nullptr || n == nullptr) return;
    unlinkLink(map, n);
    releaseValue(n);
    BryMemoryFree(n);
  }

  // Empties the map and keeps its record, for maps held inside another record.
  static void clear(Rec *map) {
    if (map == nullptr) return;
    while (map->first != nullptr) remNode(map, map->first);
  }

  static void free(Rec *map) {
    if (map == nullptr) return;
    clear(map);
    BryMemoryFree(map);
  }

  // A new entry is one block: the node, its key and, where the element type allows, its first
  // value. Events put several properties each, so this saves most of their allocations.
  static Node *newNode(const char *key, In value) {
    // The + 1 makes room for the terminating zero, which the memcpy below then copies along with
    // the key.
    const size_t keyBytes = std::strlen(key) + 1;
    size_t valueBytes = 0;
    // A result of 0 leaves the value to the ordinary copyIn path below, so an Ops can choose the
    // layout value by value.
    if constexpr (InlineValues<Ops>) valueBytes = Ops::inlineBytes(value);
    auto *n = static_cast<Node *>(BryMemoryMalloc(sizeof(Node) + keyBytes + valueBytes));
    if (n == nullptr) return nullptr;
    *n = Node{};
    // The key starts right after the node and the value right after the key. For key "id" and a
    // 5-byte value, the tail is 3 + 5 bytes and the value starts at offset 3. That offset depends
    // on the key's length, so placeIn cannot count on any alignment.
    char *tail = reinterpret_cast<char *>(n + 1);
    std::memcpy(tail, key, keyBytes);
    n->key = tail;
    if constexpr (InlineValues<Ops>) {
      if (valueBytes != 0) {
        n->value = Ops::placeIn(value, tail + keyBytes);
        // Marks the value as part of this block, so that replacing it or removing the node does
        // not release it separately.
        n->valueInline = 1;
        return n;
      }
    }
    n->value = Ops::copyIn(value);
    if (copyInFailed<Ops>(n->value, value)) {
      // The key sits in the same block, so this one call frees both it and the node.
      BryMemoryFree(n);
      return nullptr;
    }
    return n;
  }

  // The new value is copied before the old one is released, so a failed copy keeps the old.
  static int put(Rec *map, const char *key, In value) {
    if (map == nullptr || key == nullptr) return 0;
    if (Node *n = getNode(map, key); n != nullptr) {
      // Replacement uses copyIn even when the old value was inline, because the room in the block
      // was sized for the first value. That room stays unused until the node is freed.
      E copy = Ops::copyIn(value);
      if (copyInFailed<Ops>(copy, value)) return 0;
      // Copying first also allows the new value to be the one already stored under this key.
      releaseValue(n);
      n->value = copy;
      // The node, its key and its place in the order are kept, so iterators to it remain valid and
      // a repeated put does not move the key to the end.
      return 1;
    }
    Node *n = newNode(key, value);
    if (n == nullptr) return 0;
    n->map = map;
    // Chained only once complete, so a failed newNode leaves no trace in the map.
    appendLink(map, n);
    return 1;
  }

  static Rec *copy(Rec *map) {
    if (map == nullptr) return nullptr;
    Rec *out = alloc();
    if (out == nullptr) return nullptr;
    for (Node *n = map->first; n != nullptr; n = n->next) {
      // Each put searches the whole copy so far, so the cost grows with the square of the number
      // of entries. NULL values are copied without being taken for failures, and a value that had
      // been replaced in the source may become inline again in the new node.
      if (put(out, n->key, n->value) == 0) {
        free(out);
        return nullptr;
      }
    }
    return out;
  }

  static E get(Rec *map, const char *key) {
    Node *n = getNode(map, key);
    // Null is the answer for a missing key, so where NULL values are stored, hasKey is the way to
    // tell the two cases apart.
    return n != nullptr ? Ops::copyOut(n->value) : nullptr;
  }

  static void rem(Rec *map, const char *key) { remNode(map, getNode(map, key)); }
  // Looks at the node and not at its value, so a key stored with a NULL value still counts as
  // present.
  static int hasKey(Rec *map, const char *key) { return getNode(map, key) != nullptr ? 1 : 0; }
  static Node *iterator(Rec *map) { return map != nullptr ? map->first : nullptr; }
  static int iterHasNext(Node *n) { return n != nullptr ? 1 : 0; }
  // Hands out a duplicate, since n->key points into the node's block and would dangle once the
  // node is removed. The duplicate is separate from the map and is not freed with it.
  static char *iterGetKey(Node *n) { return n != nullptr ? BryStringDup(n->key) : nullptr; }
  static E iterGetVal(Node *n) { return n != nullptr ? Ops::copyOut(n->value) : nullptr; }
  // Must be called before the node is removed. There is no iterRem for maps, so a loop that calls
  // remNode has to fetch the next node first.
  static Node *iterNext(Node *n) { return n != nullptr ? n->next : nullptr; }
};

}  // namespace vlg_container

// Defines the nineteen group operations of instance Name (declared with VLG_DECLARE_GROUP).
#define VLG_DEFINE_GROUP(Name, Ops)                                                               \
  using vlgImpl##Name = vlg_container::Group<Ops>;                                                \
  Vlg##Name vlgIntlAlloc##Name(void) { return vlgImpl##Name::alloc(); }                           \
  Vlg##Name VlgAlloc##Name(void) {                                                                \
    return vlgIntlLocked<Vlg##Name>(nullptr, [] { return vlgImpl##Name::alloc(); });              \
  }                                                                                               \
  void vlgIntlFree##Name(Vlg##Name g) { vlgImpl##Name::free(g); }                                 \
  void VlgFree##Name(Vlg##Name g) {                                                               \
    vlgIntlLockedVoid([&] { vlgImpl##Name::free(g); });                                           \
  }                                                                                               \
  int vlgIntl##Name##Add(Vlg##Name g, Ops::In e) { return vlgImpl##Name::add(g, e); }             \
  int Vlg##Name##Add(Vlg##Name g, Ops::In e) {                                                    \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::add(g, e); });                            \
  }                                                                                               \
  int vlgIntl##Name##Rem(Vlg##Name g, Ops::In e) { return vlgImpl##Name::rem(g, e); }             \
  int Vlg##Name##Rem(Vlg##Name g, Ops::In e) {                                                    \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::rem(g, e); });                            \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name g) { return vlgImpl##Name::iterator(g); }     \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name g) {                                              \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterator(g); });    \
  }                                                                                               \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter l) { return vlgImpl##Name::iterHasNext(l); }     \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter l) {                                                 \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::iterHasNext(l); });                       \
  }                                                                                               \
  Ops::Elem vlgIntl##Name##IterGet(Vlg##Name##Iter l) { return vlgImpl##Name::iterGet(l); }       \
  Ops::Elem Vlg##Name##IterGet(Vlg##Name##Iter l) {                                               \
    return vlgIntlLocked<Ops::Elem>(nullptr, [&] { return vlgImpl##Name::iterGet(l); });          \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##IterRem(Vlg##Name##Iter l) { return vlgImpl##Name::iterRem(l); } \
  Vlg##Name##Iter Vlg##Name##IterRem(Vlg##Name##Iter l) {                                         \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterRem(l); });     \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter l) {                                    \
    return vlgImpl##Name::iterNext(l);                                                            \
  }                                                                                               \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter l) {                                        \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterNext(l); });    \
  }                                                                                               \
  Vlg##Name##Iter Vlg##Name##GetLink(Vlg##Name g, Ops::In e) {                                    \
    return vlgImpl##Name::getLink(g, e);                                                          \
  }

// Defines the twenty-two list operations of instance Name (declared with VLG_DECLARE_LIST).
#define VLG_DEFINE_LIST(Name, Ops)                                                                \
  using vlgImpl##Name = vlg_container::List<Ops>;                                                 \
  Vlg##Name vlgIntlAlloc##Name(void) { return vlgImpl##Name::alloc(); }                           \
  Vlg##Name VlgAlloc##Name(void) {                                                                \
    return vlgIntlLocked<Vlg##Name>(nullptr, [] { return vlgImpl##Name::alloc(); });              \
  }                                                                                               \
  Vlg##Name vlgIntlCopy##Name(Vlg##Name l) { return vlgImpl##Name::copy(l); }                     \
  Vlg##Name VlgCopy##Name(Vlg##Name l) {                                                          \
    return vlgIntlLocked<Vlg##Name>(nullptr, [&] { return vlgImpl##Name::copy(l); });             \
  }                                                                                               \
  void vlgIntlFree##Name(Vlg##Name l) { vlgImpl##Name::free(l); }                                 \
  void vlgIntlClear##Name(Vlg##Name l) { vlgImpl##Name::clear(l); }                               \
  void VlgFree##Name(Vlg##Name l) {                                                               \
    vlgIntlLockedVoid([&] { vlgImpl##Name::free(l); });                                           \
  }                                                                                               \
  int vlgIntl##Name##Append(Vlg##Name l, Ops::In e) { return vlgImpl##Name::append(l, e); }       \
  int Vlg##Name##Append(Vlg##Name l, Ops::In e) {                                                 \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::append(l, e); });                         \
  }                                                                                               \
  void VlgSort##Name(Vlg##Name l, int (*compare)(const void *, const void *)) {                   \
    vlgIntlLockedVoid([&] { vlgImpl##Name::sort(l, compare); });                                  \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name l) { return vlgImpl##Name::iterator(l); }     \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name l) {                                              \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterator(l); });    \
  }                                                                                               \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter k) { return vlgImpl##Name::iterHasNext(k); }     \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter k) {                                                 \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::iterHasNext(k); });                       \
  }                                                                                               \
  Ops::Elem vlgIntl##Name##IterGet(Vlg##Name##Iter k) { return vlgImpl##Name::iterGet(k); }       \
  Ops::Elem Vlg##Name##IterGet(Vlg##Name##Iter k) {                                               \
    return vlgIntlLocked<Ops::Elem>(nullptr, [&] { return vlgImpl##Name::iterGet(k); });          \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##IterRem(Vlg##Name##Iter k) { return vlgImpl##Name::iterRem(k); } \
  Vlg##Name##Iter Vlg##Name##IterRem(Vlg##Name##Iter k) {                                         \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterRem(k); });     \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter k) {                                    \
    return vlgImpl##Name::iterNext(k);                                                            \
  }                                                                                               \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter k) {                                        \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterNext(k); });    \
  }                                                                                               \
  Vlg##Name##Iter Vlg##Name##GetLink(Vlg##Name l, Ops::In e) {                                    \
    return vlgImpl##Name::getLink(l, e);                                                          \
  }                                                                                               \
  Ops::Elem Vlg##Name##GetIndex(Vlg##Name l, int32_t i) { return vlgImpl##Name::getIndex(l, i); } \
  int Vlg##Name##RemLink(Vlg##Name l, Vlg##Name##Iter k) { return vlgImpl##Name::remLink(l, k); }

// Defines the twenty-six map operations of instance Name (declared with VLG_DECLARE_MAP).
#define VLG_DEFINE_MAP(Name, Ops)                                                                 \
  using vlgImpl##Name = vlg_container::Map<Ops>;                                                  \
  Vlg##Name vlgIntlAlloc##Name(void) { return vlgImpl##Name::alloc(); }                           \
  Vlg##Name VlgAlloc##Name(void) {                                                                \
    return vlgIntlLocked<Vlg##Name>(nullptr, [] { return vlgImpl##Name::alloc(); });              \
  }                                                                                               \
  Vlg##Name vlgIntlCopy##Name(Vlg##Name m) { return vlgImpl##Name::copy(m); }                     \
  Vlg##Name VlgCopy##Name(Vlg##Name m) {                                                          \
    return vlgIntlLocked<Vlg##Name>(nullptr, [&] { return vlgImpl##Name::copy(m); });             \
  }                                                                                               \
  void vlgIntlFree##Name(Vlg##Name m) { vlgImpl##Name::free(m); }                                 \
  void vlgIntlClear##Name(Vlg##Name m) { vlgImpl##Name::clear(m); }                               \
  void VlgFree##Name(Vlg##Name m) {                                                               \
    vlgIntlLockedVoid([&] { vlgImpl##Name::free(m); });                                           \
  }                                                                                               \
  int vlgIntl##Name##Put(Vlg##Name m, const char *k, Ops::In v) {                                 \
    return vlgImpl##Name::put(m, k, v);                                                           \
  }                                                                                               \
  int Vlg##Name##Put(Vlg##Name m, const char *k, Ops::In v) {                                     \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::put(m, k, v); });                         \
  }                                                                                               \
  Ops::Elem vlgIntl##Name##Get(Vlg##Name m, const char *k) { return vlgImpl##Name::get(m, k); }   \
  Ops::Elem Vlg##Name##Get(Vlg##Name m, const char *k) {                                          \
    return vlgIntlLocked<Ops::Elem>(nullptr, [&] { return vlgImpl##Name::get(m, k); });           \
  }                                                                                               \
  void vlgIntl##Name##Rem(Vlg##Name m, const char *k) { vlgImpl##Name::rem(m, k); }               \
  void Vlg##Name##Rem(Vlg##Name m, const char *k) {                                               \
    vlgIntlLockedVoid([&] { vlgImpl##Name::rem(m, k); });                                         \
  }                                                                                               \
  int vlgIntl##Name##HasKey(Vlg##Name m, const char *k) { return vlgImpl##Name::hasKey(m, k); }   \
  int Vlg##Name##HasKey(Vlg##Name m, const char *k) {                                             \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::hasKey(m, k); });                         \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name m) { return vlgImpl##Name::iterator(m); }     \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name m) {                                              \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterator(m); });    \
  }                                                                                               \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter n) { return vlgImpl##Name::iterHasNext(n); }     \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter n) {                                                 \
    return vlgIntlLocked(0, [&] { return vlgImpl##Name::iterHasNext(n); });                       \
  }                                                                                               \
  char *vlgIntl##Name##IterGetKey(Vlg##Name##Iter n) { return vlgImpl##Name::iterGetKey(n); }     \
  char *Vlg##Name##IterGetKey(Vlg##Name##Iter n) {                                                \
    return vlgIntlLocked<char *>(nullptr, [&] { return vlgImpl##Name::iterGetKey(n); });          \
  }                                                                                               \
  Ops::Elem vlgIntl##Name##IterGetVal(Vlg##Name##Iter n) { return vlgImpl##Name::iterGetVal(n); } \
  Ops::Elem Vlg##Name##IterGetVal(Vlg##Name##Iter n) {                                            \
    return vlgIntlLocked<Ops::Elem>(nullptr,                                                      \
                                            [&] { return vlgImpl##Name::iterGetVal(n); });        \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter n) {                                    \
    return vlgImpl##Name::iterNext(n);                                                            \
  }                                                                                               \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter n) {                                        \
    return vlgIntlLocked<Vlg##Name##Iter>(nullptr,                                                \
                                                  [&] { return vlgImpl##Name::iterNext(n); });    \
  }                                                                                               \
  Vlg##Name##Iter vlgIntl##Name##GetNode(Vlg##Name m, const char *k) {                            \
    return vlgImpl##Name::getNode(m, k);                                                          \
  }                                                                                               \
  void vlgIntl##Name##RemNode(Vlg##Name m, Vlg##Name##Iter n) { vlgImpl##Name::remNode(m, n); }
