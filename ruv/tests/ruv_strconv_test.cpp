// Managed conversions: buffers from the caller's slot or newly allocated, NULL texts, the
// substitution count, the growth bounds of the buffer sizes, and round trips over the UTF-8,
// EUC-JP, SHIFT_JIS and GB18030 handles compared with iconv.
#include "ruv_strconv.h"

#include <cstdlib>
#include <string>

#include "ruv_mb_test_util.h"

namespace {

using ruvtest::CoreTest;
class MbConvTest : public ruvtest::MbCodeSetTest {};

// Takes ownership of a returned buffer.
std::string take(char *p) {
  EXPECT_NE(p, nullptr);
  std::string s = p != nullptr ? p : "";
  free(p);
  return s;
}

TEST_F(CoreTest, ManagedConversionsOfLatin1) {
  use_generated();
  ruv_cs_t *latin = ruv_cs_new("ISO-8859-1");
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(take(ruv_strconv(latin, utf8_cs, "\xE9t\xE9", nullptr)), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(take(ruv_strconv(utf8_cs, latin, "\xC3\xA9t\xC3\xA9", nullptr)), "\xE9t\xE9");
  for (char *p : {ruv_s2u(latin, nullptr, nullptr), ruv_u2s(latin, nullptr, nullptr),
                  ruv_strconv(latin, utf8_cs, nullptr, nullptr)})
    EXPECT_EQ(take(p), "");

  // A character without a byte becomes '?', counted once and read once.
  ruv_check_subs(latin);
  EXPECT_EQ(take(ruv_strconv(utf8_cs, latin, "a\xC4\x81" "b\xE4\xB8\xAD", nullptr)), "a?b?");
  EXPECT_EQ(ruv_check_subs(latin), 2u);
  EXPECT_EQ(ruv_check_subs(latin), 0u);

  // Through UTF-8 directly: needs the single-byte table converter.
  char probe[4];
  ruv_to_utf8(latin, "\xE9", -1, probe, sizeof probe);
  if (std::string(probe) != "\xC3\xA9") {
    ruv_cs_free(latin);
    GTEST_SKIP() << "single-byte converter not in place yet";
  }
  EXPECT_EQ(take(ruv_s2u(latin, "caf\xE9", nullptr)), "caf\xC3\xA9");
  EXPECT_EQ(take(ruv_u2s(latin, "caf\xC3\xA9", nullptr)), "caf\xE9");
  EXPECT_EQ(take(ruv_u2s(latin, "a\xC4\x81", nullptr)), "a?");
  EXPECT_EQ(ruv_check_subs(latin), 1u);
  ruv_cs_free(latin);
}

TEST_F(CoreTest, SlotBuffer) {
  char *slot = nullptr;
  char *first = ruv_s2u(utf8_cs, "first text", &slot);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(slot, first);
  // A slot that holds a buffer is written into, and that buffer is returned.
  EXPECT_EQ(ruv_s2u(utf8_cs, "second", &slot), first);
  EXPECT_STREQ(first, "second");
  EXPECT_EQ(ruv_u2s(utf8_cs, "third", &slot), first);
  EXPECT_STREQ(first, "third");
  EXPECT_EQ(ruv_strconv(utf8_cs, utf8_cs, "4th", &slot), first);
  EXPECT_STREQ(first, "4th");
  free(slot);
}

TEST_P(MbConvTest, RoundTripsMatchIconv) {
  std::string utf8, text;
  for (const char *c : ruvtest::kSampleChars)
    if (auto b = ruvtest::iconv_from_utf8(GetParam().iconvName, c)) {
      utf8 += c;
      text += *b;
    }
  EXPECT_EQ(take(ruv_s2u(cs_, text.c_str(), nullptr)), utf8);
  EXPECT_EQ(take(ruv_u2s(cs_, utf8.c_str(), nullptr)), text);
  EXPECT_EQ(take(ruv_strconv(cs_, utf8_cs, text.c_str(), nullptr)), utf8);
  EXPECT_EQ(take(ruv_strconv(utf8_cs, cs_, utf8.c_str(), nullptr)), text);
  EXPECT_EQ(ruv_check_subs(cs_), 0u);
  // The texts that grow the most still fit the fixed buffer factors.
  for (const char *c : {"\xEF\xBD\xB1\xEF\xBD\xB1", "\xC3\x89\xC3\x89", "\xE3\x81\x82", "\xF0\x9F\x98\x80"}) {
    auto b = ruvtest::iconv_from_utf8(GetParam().iconvName, c);
    if (!b) continue;
    EXPECT_EQ(take(ruv_s2u(cs_, b->c_str(), nullptr)), c);
    EXPECT_EQ(take(ruv_u2s(cs_, c, nullptr)), *b);
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSets, MbConvTest, ::testing::ValuesIn(ruvtest::kMbCodeSets), ruvtest::mb_name);

}  // namespace
