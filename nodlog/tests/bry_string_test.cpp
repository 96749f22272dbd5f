// NULL rules of the string wrappers, and the bounded formatter.
#include "bry_string.h"

#include <cstring>
#include <gtest/gtest.h>

#include "bry_memory.h"

// Pins down how the string wrappers treat null arguments, where the C library functions leave the
// behaviour undefined, and how the length-limited ones end their output. Each test stands alone
// and works on local buffers or literals. Several buffers are prefilled with a known letter, so
// that bytes a call must not touch can be checked afterwards.
TEST(BryString, ComparisonsTestTheFirstNullFirst) {
  struct Case {
    const char *a, *b;
    int want;
  };
  // Two nulls compare as 1, not as equal: a null first argument decides before the second is
  // looked at.
  const Case kCases[] = {{nullptr, nullptr, 1}, {nullptr, "x", 1}, {"x", nullptr, -1}};
  for (const auto &c : kCases) {
    EXPECT_EQ(BryStringCmp(c.a, c.b), c.want);
    EXPECT_EQ(BryStringNCmp(c.a, c.b, 3), c.want);
    EXPECT_EQ(BryStringICmp(c.a, c.b), c.want);
    EXPECT_EQ(BryStringNICmp(c.a, c.b, 3), c.want);
  }
  EXPECT_EQ(BryStringCmp("abc", "abc"), 0);
  EXPECT_LT(BryStringCmp("abc", "abd"), 0);
  EXPECT_EQ(BryStringICmp("WaRn", "warn"), 0);
  // The limit of 4 stops the comparison before "ING", so only the case differs.
  EXPECT_EQ(BryStringNICmp("WARNING", "warn", 4), 0);
  EXPECT_EQ(BryStringNCmp("abcx", "abcy", 3), 0);
}

TEST(BryString, CopiesAndAppendsWithNull) {
  char buf[32] = "keep";
  EXPECT_EQ(BryStringCat(nullptr, "x"), nullptr);
  EXPECT_EQ(BryStringCat(buf, nullptr), buf);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(BryStringNCat(buf, nullptr, 3), buf);
  EXPECT_STREQ(buf, "keep");
  // Takes three characters and then adds a terminator, giving "keepabc".
  EXPECT_EQ(BryStringNCat(buf, "abcdef", 3), buf);
  EXPECT_STREQ(buf, "keepabc");
  // A null source empties the target here, while the append calls above left it unchanged.
  EXPECT_EQ(BryStringCpy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(BryStringCpy(nullptr, "x"), nullptr);
  std::strcpy(buf, "full");
  EXPECT_EQ(BryStringNCpy(buf, nullptr, 4), buf);
  EXPECT_STREQ(buf, "");
}

TEST(BryString, NCpyPadsAndDoesNotTerminateALongSource) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  BryStringNCpy(buf, "ab", 5);
  // Two characters, NUL padding up to 5, then three untouched bytes.
  EXPECT_EQ(std::memcmp(buf, "ab\0\0\0zzz", 8), 0);
  std::memset(buf, 'z', sizeof buf);
  BryStringNCpy(buf, "abcdef", 4);
  // No terminator is written when the source fills the limit, hence memcmp instead of a string
  // comparison.
  EXPECT_EQ(std::memcmp(buf, "abcdzzzz", 8), 0);
}

TEST(BryString, SearchesAndSpans) {
  const char *s = "a/b/c";
  EXPECT_EQ(BryStringChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(BryStringRChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(BryStringChr(s, '/'), s + 1);
  EXPECT_EQ(BryStringRChr(s, '/'), s + 3);
  EXPECT_EQ(BryStringStr(s, nullptr), nullptr);
  EXPECT_EQ(BryStringStr(nullptr, "b"), nullptr);
  EXPECT_EQ(BryStringStr(s, "b/"), s + 2);
  EXPECT_EQ(BryStringStrpbrk(s, nullptr), nullptr);
  // Position in the text counts, not order in the set: 'b' at 2 comes before 'c' at 4.
  EXPECT_EQ(BryStringStrpbrk(s, "cb"), s + 2);
  EXPECT_EQ(BryStringStrcspn("abc", nullptr), 3u);
  EXPECT_EQ(BryStringStrspn("abc", nullptr), 0u);
  // A null text gives the largest size_t, which keeps it apart from a real span of 0.
  EXPECT_EQ(BryStringStrcspn(nullptr, "a"), static_cast<size_t>(-1));
  EXPECT_EQ(BryStringStrspn(nullptr, "a"), static_cast<size_t>(-1));
  EXPECT_EQ(BryStringStrcspn("abc", "c"), 2u);
  EXPECT_EQ(BryStringStrspn("aab", "a"), 2u);
  EXPECT_EQ(BryStringLen(nullptr), 0u);
  EXPECT_EQ(BryStringLen("abc"), 3u);
}

TEST(BryString, DupGivesAnOwnedCopy) {
  EXPECT_EQ(BryStringDup(nullptr), nullptr);
  const char *src = "text";
  char *copy = BryStringDup(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, src);
  EXPECT_STREQ(copy, "text");
  BryMemoryFree(copy);
}

TEST(BryString, SprintfIsBoundedByTheBufferSize) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  // The size 5 includes the terminator, so four characters are stored; the result is the full
  // length, 2 + 1 + 6 = 9.
  EXPECT_EQ(BryStringSprintf(buf, 5, "%d-%s", 42, "abcdef"), 9);
  EXPECT_STREQ(buf, "42-a");
  EXPECT_EQ(buf[5], 'z');
  EXPECT_EQ(BryStringSprintf(buf, sizeof buf, "%s", "ok"), 2);
  EXPECT_STREQ(buf, "ok");
}
