// Code-set aware string functions: the UTF-8 cases of copy, length, search and tokenizing,
// the single-byte copy of an ISO-8859-1 handle, and an exhaustive comparison over the sample
// strings of the UTF-8, EUC-JP, SHIFT_JIS and GB18030 handles with results worked out from
// the characters' iconv bytes.
#include "ruv_str.h"

#include <cstring>
#include <string>
#include <vector>

#include "ruv_mb_test_util.h"

namespace {

using ruvtest::CoreTest;
class MbStrTest : public ruvtest::MbCodeSetTest {};

const char *const kTwoWide = "\xE4\xB8\xAD\xE6\x96\x87";  // two three-byte characters

TEST_F(CoreTest, CopyNeverSplitsACharacter) {
  char dst[16];
  memset(dst, 'z', sizeof dst);
  EXPECT_EQ(ruv_strncpy(utf8_cs, dst, kTwoWide, 4), dst);
  EXPECT_STREQ(dst, "\xE4\xB8\xAD");
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(utf8_cs, dst, kTwoWide, 6);
  EXPECT_EQ(std::string(dst, 7), std::string(kTwoWide) + "z");  // filled: no NUL
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(utf8_cs, dst, "abc", 10);
  EXPECT_EQ(std::string(dst, 5), std::string("abc\0z", 5));  // NUL, no padding
  // A four-byte character is never split either.
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(utf8_cs, dst, "a\xF0\x9F\x98\x80" "b", 4);
  EXPECT_STREQ(dst, "a");
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(utf8_cs, dst, "a\xF0\x9F\x98\x80" "b", 5);
  EXPECT_EQ(std::string(dst, 6), "a\xF0\x9F\x98\x80z");
  // Appending copies to the end.
  char cat[16] = "x";
  EXPECT_EQ(ruv_strncat(utf8_cs, cat, kTwoWide, 5), cat);
  EXPECT_STREQ(cat, "x\xE4\xB8\xAD");
}

TEST_F(CoreTest, SingleByteCopyPads) {
  use_generated();
  ruv_cs_t *latin = ruv_cs_new("ISO-8859-1");
  ASSERT_NE(latin, nullptr);
  ASSERT_EQ(latin->type, RUV_CONV_ASCII_SBCS);
  char dst[8];
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(latin, dst, "\xE9t\xE9", 6);
  EXPECT_EQ(std::string(dst, 7), std::string("\xE9t\xE9\0\0\0z", 7));
  memset(dst, 'z', sizeof dst);
  ruv_strncpy(latin, dst, "\xE9t\xE9", 2);
  EXPECT_EQ(std::string(dst, 3), "\xE9tz");
  EXPECT_EQ(ruv_strnlen(latin, "\xE9t\xE9", 2), 2u);
  ruv_cs_free(latin);
}

TEST_F(CoreTest, LengthAndSearch) {
  EXPECT_EQ(ruv_strnlen(utf8_cs, kTwoWide, 4), 3u);
  EXPECT_EQ(ruv_strnlen(utf8_cs, kTwoWide, 100), 6u);
  EXPECT_EQ(ruv_strnlen(utf8_cs, "a\x80" "b", 100), 3u);  // an invalid byte is one character

  const char *s = "a\xE4\xB8\xAD" "b\xE4\xB8\xAD" "b";
  EXPECT_EQ(ruv_strchr(utf8_cs, s, 0xB8), nullptr);  // only inside characters
  EXPECT_EQ(ruv_strchr(utf8_cs, s, 0xE4), s + 1);
  EXPECT_EQ(ruv_strchr(utf8_cs, s, 'b'), s + 4);
  EXPECT_EQ(ruv_strchr(utf8_cs, s, 0), s + strlen(s));
  EXPECT_EQ(ruv_strrchr(utf8_cs, s, 'b'), s + 8);
  EXPECT_EQ(ruv_strrchr(utf8_cs, s, 0xE4), s + 5);
  EXPECT_EQ(ruv_strrchr(utf8_cs, s, 0xAD), nullptr);
  EXPECT_EQ(ruv_strrchr(utf8_cs, s, 0), s + strlen(s));

  EXPECT_EQ(ruv_strstr(utf8_cs, s, ""), s);
  EXPECT_EQ(ruv_strstr(utf8_cs, s, "\xE4\xB8\xAD" "b"), s + 1);
  EXPECT_EQ(ruv_strstr(utf8_cs, s, "\xB8\xAD"), nullptr);  // not at a character start
  EXPECT_EQ(ruv_strstr(utf8_cs, s, "bb"), nullptr);

  EXPECT_EQ(ruv_strcspn(utf8_cs, s, "b"), 4u);
  EXPECT_EQ(ruv_strcspn(utf8_cs, s, "\xAD"), strlen(s));  // a byte is not the character
  EXPECT_EQ(ruv_strcspn(utf8_cs, s, "\xE4\xB8\xAD"), 1u);
  EXPECT_EQ(ruv_strspn(utf8_cs, s, "a\xE4\xB8\xAD"), 4u);
  EXPECT_EQ(ruv_strspn(utf8_cs, s, "\xE4"), 0u);
  EXPECT_EQ(ruv_strpbrk(utf8_cs, s, "xb"), s + 4);
  EXPECT_EQ(ruv_strpbrk(utf8_cs, s, "\xB8"), nullptr);
}

TEST_F(CoreTest, TokensWithAMultibyteDelimiter) {
  char text[] = "\xE3\x80\x81" "ab\xE3\x80\x81\xE3\x80\x81" "c d\xE3\x80\x81";
  char *save = nullptr;
  std::vector<std::string> tokens;
  for (char *t = ruv_strtok(utf8_cs, text, "\xE3\x80\x81 ", &save); t != nullptr;
       t = ruv_strtok(utf8_cs, nullptr, "\xE3\x80\x81 ", &save))
    tokens.emplace_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "c", "d"}));
  EXPECT_EQ(save, text + strlen("\xE3\x80\x81" "ab\xE3\x80\x81\xE3\x80\x81" "c d\xE3\x80\x81"));
  char delimsOnly[] = "\xE3\x80\x81\xE3\x80\x81";
  EXPECT_EQ(ruv_strtok(utf8_cs, delimsOnly, "\xE3\x80\x81", &save), nullptr);
  EXPECT_EQ(save, delimsOnly + 6);
  EXPECT_EQ(ruv_strtok(utf8_cs, nullptr, "\xE3\x80\x81", &save), nullptr);
}

// The sample string of the code set and where its characters start.
struct Sample {
  std::string text;
  std::vector<size_t> starts;  // with text.size() last
  std::vector<std::string> chars;
};

Sample sample_of(const std::vector<ruvtest::MbChar> &chars) {
  Sample s;
  for (const auto &c : chars) {
    s.starts.push_back(s.text.size());
    s.text += c.bytes;
    s.chars.push_back(c.bytes);
  }
  s.starts.push_back(s.text.size());
  return s;
}

TEST_P(MbStrTest, StringFunctionsKeepCharacters) {
  const Sample s = sample_of(chars());
  const char *t = s.text.c_str();
  const size_t len = s.text.size();
  // The longest run of whole characters within max bytes.
  auto fit = [&](size_t max) {
    size_t best = 0;
    for (size_t st : s.starts)
      if (st <= max) best = st;
    return best;
  };
  for (size_t n = 0; n <= len + 1; ++n) {
    EXPECT_EQ(ruv_strnlen(cs_, t, n), fit(n)) << n;
    std::string dst(len + 8, 'z');
    ruv_strncpy(cs_, dst.data(), t, n);
    const size_t kept = fit(n);
    EXPECT_EQ(dst.substr(0, kept), s.text.substr(0, kept)) << n;
    EXPECT_EQ(dst[kept], kept < n ? '\0' : 'z') << n;
    EXPECT_EQ(dst[kept + 1], 'z') << n;  // never padded
  }
  // A byte that does not decode is copied as it stands, as a character of its own; only the
  // cut is the copy's own work.
  const std::string wide2 = s.chars[1], bad = "ab\xFF" "cd" + wide2;
  ASSERT_GT(wide2.size(), 1u);
  for (size_t n : {size_t(5), bad.size() - 1, bad.size()}) {
    std::string dst(bad.size() + 2, 'z');
    ruv_strncpy(cs_, dst.data(), bad.c_str(), n);
    const size_t kept = n < bad.size() ? 5 : n;
    EXPECT_EQ(dst.substr(0, kept + 1), bad.substr(0, kept) + (kept < n ? '\0' : 'z')) << n;
  }
  // Every byte value: found only at character starts.
  for (int b = 1; b < 256; ++b) {
    const char *first = nullptr, *last = nullptr;
    for (size_t i = 0; i + 1 < s.starts.size(); ++i)
      if (static_cast<unsigned char>(t[s.starts[i]]) == b) {
        if (first == nullptr) first = t + s.starts[i];
        last = t + s.starts[i];
      }
    EXPECT_EQ(ruv_strchr(cs_, t, b), first) << b;
    EXPECT_EQ(ruv_strrchr(cs_, t, b), last) << b;
    const char set[2] = {char(b), 0};
    const char *single = nullptr;  // the first one-byte character b
    for (size_t i = 0; i < s.chars.size() && single == nullptr; ++i)
      if (s.chars[i] == set) single = t + s.starts[i];
    EXPECT_EQ(ruv_strpbrk(cs_, t, set), single) << b;
    EXPECT_EQ(ruv_strcspn(cs_, t, set), single ? size_t(single - t) : len) << b;
  }
  // Every substring of one to four bytes as a needle: the first character start where it occurs.
  for (size_t at = 0; at < len; ++at)
    for (size_t l = 1; l <= 4 && at + l <= len; ++l) {
      const std::string needle = s.text.substr(at, l);
      const char *want = nullptr;
      for (size_t i = 0; i + 1 < s.starts.size() && want == nullptr; ++i)
        if (s.text.compare(s.starts[i], l, needle) == 0) want = t + s.starts[i];
      EXPECT_EQ(ruv_strstr(cs_, t, needle.c_str()), want) << at << "+" << l;
    }
  // Sets of whole characters.
  for (size_t i = 0; i < s.chars.size(); ++i) {
    EXPECT_EQ(ruv_strcspn(cs_, t, s.chars[i].c_str()), s.starts[i]) << i;
    std::string accept;
    for (size_t k = 0; k <= i; ++k) accept += s.chars[k];
    EXPECT_EQ(ruv_strspn(cs_, t, accept.c_str()), s.starts[i + 1]) << i;
  }
  // Each multibyte character as the delimiter between the others.
  for (const auto &delim : s.chars) {
    if (delim.size() < 2) continue;
    std::string joined = delim;
    std::vector<std::string> want;
    for (const auto &c : s.chars)
      if (c != delim) {
        joined += c + delim + delim;
        want.push_back(c);
      }
    std::vector<std::string> got;
    char *save = nullptr;
    for (char *tok = ruv_strtok(cs_, joined.data(), delim.c_str(), &save); tok != nullptr;
         tok = ruv_strtok(cs_, nullptr, delim.c_str(), &save))
      got.emplace_back(tok);
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSets, MbStrTest, ::testing::ValuesIn(ruvtest::kMbCodeSets), ruvtest::mb_name);

}  // namespace
