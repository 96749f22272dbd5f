// VlgStrACat: separators only between present entries.
#include "vlg_strcat.h"

#include <gtest/gtest.h>

#include "bry_memory.h"

TEST(VlgStrACat, JoinsPresentEntries) {
  struct Case {
    int count;
    const char *items[3];
    const char *separator;
    const char *want;
  };
  // Null entries vanish together with their separator, while empty strings count as present: "",
  // "b", "" joined by "/" gives "/b/". A count of zero or less yields an empty string.
  const Case kCases[] = {
      {3, {"a", nullptr, "c"}, ", ", "a, c"},
      {3, {"a", nullptr, "c"}, nullptr, "ac"},
      {3, {nullptr, nullptr, nullptr}, "-", ""},
      {3, {nullptr, "b", nullptr}, "-", "b"},
      {3, {"a", "b", "c"}, "/", "a/b/c"},
      {3, {"", "b", ""}, "/", "/b/"},
      {2, {"a", "b", "ignored"}, "", "ab"},
      {0, {"a", "b", "c"}, "-", ""},
      {-1, {"a", "b", "c"}, "-", ""},
  };
  for (const auto &c : kCases) {
    char *got = VlgStrACat(c.count, c.items, c.separator);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.want) << c.want;
    // The caller owns the result, even an empty one.
    BryMemoryFree(got);
  }
  // A null array is accepted whatever the count says.
  char *empty = VlgStrACat(2, nullptr, "-");
  EXPECT_STREQ(empty, "");
  BryMemoryFree(empty);
}
