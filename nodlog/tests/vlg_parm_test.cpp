// Copy, compare and free of typed parameters.
#include "vlg_parm.h"

#include <gtest/gtest.h>

namespace {

// Starts from an empty value, and the tests below count on that: a string parm whose value is not
// set holds a null pointer.
VlgParm make(int marker) {
  VlgParm p = {};
  p.marker = marker;
  return p;
}

}  // namespace

TEST(VlgParm, CopiesCompareEqualAndOwnTheirString) {
  char text[] = "hello";
  VlgParm kinds[7];
  kinds[0] = make(VLG_PARM_BOOL), kinds[0].value.byteValue = 1;
  kinds[1] = make(VLG_PARM_INT), kinds[1].value.intValue = -42;
  kinds[2] = make(VLG_PARM_LONG), kinds[2].value.longValue = 5000000000LL;
  kinds[3] = make(VLG_PARM_FLOAT), kinds[3].value.floatValue = 1.5f;
  kinds[4] = make(VLG_PARM_DOUBLE), kinds[4].value.doubleValue = 2.25;
  kinds[5] = make(VLG_PARM_CHAR), kinds[5].value.byteValue = 'x';
  kinds[6] = make(VLG_PARM_STRING), kinds[6].value.stringValue = text;
  for (const auto &k : kinds) {
    VlgParm *copy = VlgCopyParm(&k);
    ASSERT_NE(copy, nullptr) << k.marker;
    EXPECT_EQ(copy->marker, k.marker);
    // The result is 1 for equal and 0 for different, the reverse of what strcmp users expect.
    EXPECT_EQ(VlgCmpParms(&k, copy), 1) << k.marker;
    VlgFreeParm(copy);
  }
  VlgParm *s = VlgCopyParm(&kinds[6]);
  ASSERT_NE(s, nullptr);
  // The copy must have its own characters. Changing the source to "jello" therefore leaves "hello"
  // in the copy, and the two no longer compare equal.
  EXPECT_NE(s->value.stringValue, text);
  text[0] = 'j';
  EXPECT_STREQ(s->value.stringValue, "hello");
  EXPECT_EQ(VlgCmpParms(&kinds[6], s), 0);
  VlgFreeParm(s);
}

TEST(VlgParm, CompareRules) {
  VlgParm a = make(VLG_PARM_INT), b = make(VLG_PARM_LONG);
  a.value.intValue = 5;
  b.value.longValue = 5;
  EXPECT_EQ(VlgCmpParms(nullptr, nullptr), 1);
  EXPECT_EQ(VlgCmpParms(&a, nullptr), 0);
  EXPECT_EQ(VlgCmpParms(nullptr, &a), 0);
  EXPECT_EQ(VlgCmpParms(&a, &b), 0) << "different markers";
  b.marker = VLG_PARM_INT;
  b.value.intValue = 6;
  EXPECT_EQ(VlgCmpParms(&a, &b), 0);
  VlgParm p1 = make(VLG_PARM_PROP), p2 = make(VLG_PARM_PROP);
  // Equality needs a marker whose value can be compared, so even two identical parms of this kind
  // give 0.
  EXPECT_EQ(VlgCmpParms(&p1, &p2), 0) << "no value marker never compares equal";
  VlgParm d1 = make(VLG_PARM_DOUBLE), d2 = make(VLG_PARM_DOUBLE);
  d1.value.doubleValue = 0.0;
  d2.value.doubleValue = -0.0;
  // The two zeros differ in their sign bit but are equal as numbers, so a comparison of raw bytes
  // would fail here.
  EXPECT_EQ(VlgCmpParms(&d1, &d2), 1) << "by value";
  VlgParm n1 = make(VLG_PARM_STRING), n2 = make(VLG_PARM_STRING);
  char x[] = "x";
  EXPECT_EQ(VlgCmpParms(&n1, &n2), 1);
  n2.value.stringValue = x;
  // A null string differs from a real one whichever side it is on, so both orders are checked.
  EXPECT_EQ(VlgCmpParms(&n1, &n2), 0);
  EXPECT_EQ(VlgCmpParms(&n2, &n1), 0);
}

TEST(VlgParm, CopyOfNullAndOfAMarkerWithoutValue) {
  EXPECT_EQ(VlgCopyParm(nullptr), nullptr);
  // Freeing null must do nothing.
  VlgFreeParm(nullptr);
  VlgParm prop = make(VLG_PARM_PROP);
  // A value other than 0 is stored so that the 0.0 in the copy proves it was left behind.
  prop.value.doubleValue = 3.0;
  VlgParm *copy = VlgCopyParm(&prop);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->marker, VLG_PARM_PROP);
  EXPECT_EQ(copy->value.doubleValue, 0.0) << "copied without value";
  VlgFreeParm(copy);
  VlgParm nullString = make(VLG_PARM_STRING);
  copy = VlgCopyParm(&nullString);
  ASSERT_NE(copy, nullptr);
  // A null string is copied as null; it neither makes the copy fail nor turns into an empty
  // string.
  EXPECT_EQ(copy->value.stringValue, nullptr);
  VlgFreeParm(copy);
}
