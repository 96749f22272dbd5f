// The container templates with reference-counted elements, as the listener group and the
// object maps use them: copy-in and copy-out acquire, removal and Free release, and a failed
// copy-in changes nothing.
#include "vlg_container.h"

#include <gtest/gtest.h>

#include "bry_memory.h"
#include "vlg_container_impl.h"

// At namespace scope, so that the generated operations keep external linkage like real ones.
struct Counted {
  int refs;
  bool refuse;  // copy-in fails, as an acquire without memory would
};

struct CountedOps {
  using Elem = Counted *;
  using In = Counted *;
  static Counted *copyIn(Counted *c) {
    if (c == nullptr || c->refuse) return nullptr;
    ++c->refs;
    return c;
  }
  static Counted *copyOut(Counted *c) { return copyIn(c); }
  static void release(Counted *c) {
    if (c != nullptr) --c->refs;
  }
  static bool equal(Counted *stored, Counted *probe) { return stored == probe; }
};

VLG_DECLARE_GROUP(CountedGroup, Counted *, Counted *);
VLG_DECLARE_MAP(StringToCountedMap, Counted *, Counted *);
VLG_DEFINE_GROUP(CountedGroup, CountedOps)
VLG_DEFINE_MAP(StringToCountedMap, CountedOps)

TEST(VlgContainer, GroupAcquiresOnAddAndHandOutAndReleasesOnRemoval) {
  Counted a{0, false}, b{0, false}, bad{0, true};
  VlgCountedGroup g = VlgAllocCountedGroup();
  EXPECT_EQ(VlgCountedGroupAdd(g, &a), 1);
  EXPECT_EQ(VlgCountedGroupAdd(g, &a), 0);  // identity: already present
  EXPECT_EQ(VlgCountedGroupAdd(g, &b), 1);
  EXPECT_EQ(VlgCountedGroupAdd(g, &bad), 0);
  EXPECT_EQ(g->last->element, &b);
  EXPECT_EQ(a.refs, 1);

  Counted *out = VlgCountedGroupIterGet(VlgCountedGroupIterator(g));
  EXPECT_EQ(out, &a);
  EXPECT_EQ(a.refs, 2);  // the caller releases what it was handed
  CountedOps::release(out);

  EXPECT_EQ(VlgCountedGroupRem(g, &a), 1);
  EXPECT_EQ(a.refs, 0);
  VlgFreeCountedGroup(g);
  EXPECT_EQ(b.refs, 0);
}

TEST(VlgContainer, MapFreeDropsOneReferencePerValue) {
  Counted a{0, false}, b{0, false}, bad{0, true};
  VlgStringToCountedMap m = vlgIntlAllocStringToCountedMap();
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "x", &a), 1);
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "y", &a), 1);
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "z", &b), 1);
  EXPECT_EQ(a.refs, 2);

  // A failed copy-in keeps the old value in place.
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "z", &bad), 0);
  EXPECT_EQ(vlgIntlStringToCountedMapGet(m, "z"), &b);
  CountedOps::release(&b);
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "new", &bad), 0);
  EXPECT_EQ(vlgIntlStringToCountedMapHasKey(m, "new"), 0);

  // Replacing releases the old value and acquires the new one.
  EXPECT_EQ(vlgIntlStringToCountedMapPut(m, "y", &b), 1);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 2);

  VlgStringToCountedMap copy = vlgIntlCopyStringToCountedMap(m);
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(b.refs, 4);
  vlgIntlFreeStringToCountedMap(copy);
  vlgIntlStringToCountedMapRem(m, "x");
  EXPECT_EQ(a.refs, 0);
  vlgIntlFreeStringToCountedMap(m);
  EXPECT_EQ(b.refs, 0);
}
