// The toolkit's three container templates: a group (ordered set without duplicates), a list
// (ordered sequence with duplicates, positional access and sorting) and a map (string keys to
// values in insertion order). All are doubly linked chains searched linearly; an iterator is a
// pointer to a link or node and NULL is the end. Instances are declared with the macros below
// (see vlg_instances.h) and defined from the element operations of their element type.
//
// Every operation exists twice: vlgIntl<Op><Instance> expects the caller to hold the toolkit's
// API lock; Vlg<Op><Instance> takes the lock around the internal form and does nothing, giving
// 0 or NULL, when the lock cannot be taken. GetLink, GetIndex, RemLink, GetNode and RemNode
// take no lock. The containers have no lock of their own.
#pragma once
#include <cstdint>

template <class E>
struct VlgGroupRec;
template <class E>
struct VlgListRec;
template <class E>
struct VlgMapRec;

template <class E>
struct VlgGroupLink {
  VlgGroupLink *next;
  VlgGroupLink *prev;
  E element;
  VlgGroupRec<E> *group;  // the owning group
};

template <class E>
struct VlgGroupRec {
  VlgGroupLink<E> *first;  // NULL when empty
  VlgGroupLink<E> *last;
};

template <class E>
struct VlgListLink {
  VlgListLink *next;
  VlgListLink *prev;
  E element;
  VlgListRec<E> *list;    // the owning list
  uint8_t elementInline;  // 1: element is held in the link's block, only its contents released
};

template <class E>
struct VlgListRec {
  VlgListLink<E> *first;
  VlgListLink<E> *last;
  int32_t count;
};

template <class E>
struct VlgMapNode {
  VlgMapNode *next;
  VlgMapNode *prev;
  char *key;  // held in the node's own block
  E value;
  VlgMapRec<E> *map;    // the owning map
  uint8_t valueInline;  // 1: value is held in the node's block, not released on its own
};

template <class E>
struct VlgMapRec {
  VlgMapNode<E> *first;
  VlgMapNode<E> *last;
};

// Group: Add refuses a NULL group or element and an element already present (result 0); Rem
// gives 0 when no equal element is present. IterGet hands out copy-out of the element; IterRem
// removes the current element and returns the link that followed it, the only removal that is
// safe while iterating. Free releases every element.
#define VLG_DECLARE_GROUP(Name, Elem, ElemIn)                    \
  typedef VlgGroupRec<Elem> *Vlg##Name;                          \
  typedef VlgGroupLink<Elem> *Vlg##Name##Iter;                   \
  Vlg##Name vlgIntlAlloc##Name(void);                            \
  Vlg##Name VlgAlloc##Name(void);                                \
  void vlgIntlFree##Name(Vlg##Name group);                       \
  void VlgFree##Name(Vlg##Name group);                           \
  int vlgIntl##Name##Add(Vlg##Name group, ElemIn element);       \
  int Vlg##Name##Add(Vlg##Name group, ElemIn element);           \
  int vlgIntl##Name##Rem(Vlg##Name group, ElemIn element);       \
  int Vlg##Name##Rem(Vlg##Name group, ElemIn element);           \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name group);      \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name group);          \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter link);          \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter link);              \
  Elem vlgIntl##Name##IterGet(Vlg##Name##Iter link);             \
  Elem Vlg##Name##IterGet(Vlg##Name##Iter link);                 \
  Vlg##Name##Iter vlgIntl##Name##IterRem(Vlg##Name##Iter link);  \
  Vlg##Name##Iter Vlg##Name##IterRem(Vlg##Name##Iter link);      \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter link); \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter link);     \
  Vlg##Name##Iter Vlg##Name##GetLink(Vlg##Name group, ElemIn element)

// List: Copy is deep (every element through copy-in); Append refuses a NULL list or element.
// VlgSort<Name> sorts with qsort and a comparison that receives the addresses of two element
// pointers. GetIndex gives the stored element itself (the list keeps owning it), NULL outside
// 0..count-1; RemLink removes one link (1, or 0 for NULL arguments).
#define VLG_DECLARE_LIST(Name, Elem, ElemIn)                                      \
  typedef VlgListRec<Elem> *Vlg##Name;                                            \
  typedef VlgListLink<Elem> *Vlg##Name##Iter;                                     \
  Vlg##Name vlgIntlAlloc##Name(void);                                             \
  Vlg##Name VlgAlloc##Name(void);                                                 \
  Vlg##Name vlgIntlCopy##Name(Vlg##Name list);                                    \
  Vlg##Name VlgCopy##Name(Vlg##Name list);                                        \
  void vlgIntlFree##Name(Vlg##Name list);                                         \
  void VlgFree##Name(Vlg##Name list);                                             \
  void vlgIntlClear##Name(Vlg##Name list);                                        \
  int vlgIntl##Name##Append(Vlg##Name list, ElemIn element);                      \
  int Vlg##Name##Append(Vlg##Name list, ElemIn element);                          \
  void VlgSort##Name(Vlg##Name list, int (*compare)(const void *, const void *)); \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name list);                        \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name list);                            \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter link);                           \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter link);                               \
  Elem vlgIntl##Name##IterGet(Vlg##Name##Iter link);                              \
  Elem Vlg##Name##IterGet(Vlg##Name##Iter link);                                  \
  Vlg##Name##Iter vlgIntl##Name##IterRem(Vlg##Name##Iter link);                   \
  Vlg##Name##Iter Vlg##Name##IterRem(Vlg##Name##Iter link);                       \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter link);                  \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter link);                      \
  Vlg##Name##Iter Vlg##Name##GetLink(Vlg##Name list, ElemIn element);             \
  Elem Vlg##Name##GetIndex(Vlg##Name list, int32_t index);                        \
  int Vlg##Name##RemLink(Vlg##Name list, Vlg##Name##Iter link)

// Map: keys are copied in, compared exactly and handed out as copies (IterGetKey; free with
// BryMemoryFree). Put of an existing key replaces the value in place (the node keeps its
// position); a NULL value is stored like any other; 0 for a NULL map or key or no memory. Get
// and IterGetVal hand out copy-out of the value. Maps have no removal through the iterator.
#define VLG_DECLARE_MAP(Name, Elem, ElemIn)                               \
  typedef VlgMapRec<Elem> *Vlg##Name;                                     \
  typedef VlgMapNode<Elem> *Vlg##Name##Iter;                              \
  Vlg##Name vlgIntlAlloc##Name(void);                                     \
  Vlg##Name VlgAlloc##Name(void);                                         \
  Vlg##Name vlgIntlCopy##Name(Vlg##Name map);                             \
  Vlg##Name VlgCopy##Name(Vlg##Name map);                                 \
  void vlgIntlFree##Name(Vlg##Name map);                                  \
  void VlgFree##Name(Vlg##Name map);                                      \
  void vlgIntlClear##Name(Vlg##Name map);                                 \
  int vlgIntl##Name##Put(Vlg##Name map, const char *key, ElemIn value);   \
  int Vlg##Name##Put(Vlg##Name map, const char *key, ElemIn value);       \
  Elem vlgIntl##Name##Get(Vlg##Name map, const char *key);                \
  Elem Vlg##Name##Get(Vlg##Name map, const char *key);                    \
  void vlgIntl##Name##Rem(Vlg##Name map, const char *key);                \
  void Vlg##Name##Rem(Vlg##Name map, const char *key);                    \
  int vlgIntl##Name##HasKey(Vlg##Name map, const char *key);              \
  int Vlg##Name##HasKey(Vlg##Name map, const char *key);                  \
  Vlg##Name##Iter vlgIntl##Name##Iterator(Vlg##Name map);                 \
  Vlg##Name##Iter Vlg##Name##Iterator(Vlg##Name map);                     \
  int vlgIntl##Name##IterHasNext(Vlg##Name##Iter node);                   \
  int Vlg##Name##IterHasNext(Vlg##Name##Iter node);                       \
  char *vlgIntl##Name##IterGetKey(Vlg##Name##Iter node);                  \
  char *Vlg##Name##IterGetKey(Vlg##Name##Iter node);                      \
  Elem vlgIntl##Name##IterGetVal(Vlg##Name##Iter node);                   \
  Elem Vlg##Name##IterGetVal(Vlg##Name##Iter node);                       \
  Vlg##Name##Iter vlgIntl##Name##IterNext(Vlg##Name##Iter node);          \
  Vlg##Name##Iter Vlg##Name##IterNext(Vlg##Name##Iter node);              \
  Vlg##Name##Iter vlgIntl##Name##GetNode(Vlg##Name map, const char *key); \
  void vlgIntl##Name##RemNode(Vlg##Name map, Vlg##Name##Iter node)
