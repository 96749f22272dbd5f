// Tokenizer: delimiter runs, quote grouping on and off, empty texts and the no-token state.
#include "cx_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bry_memory.h"

namespace {

// Collects the tokens in order. The iterator already stands on the first token when it is created,
// so the loop asks HasNext before its first Next. Each text handed out by Get belongs to the
// caller and is released once it has been copied.
std::vector<std::string> tokens(const char *text, const char *delims, char group) {
  std::vector<std::string> out;
  for (CxStringTok it = CxStringTokIterator(text, delims, group); CxStringTokIterHasNext(&it);
       CxStringTokIterNext(&it)) {
    char *t = CxStringTokIterGet(&it);
    // The marker keeps a NULL result apart from a token without characters, which some cases
    // expect.
    out.emplace_back(t ? t : "<null>");
    BryMemoryFree(t);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(CxStringTok, Splits) {
  struct Case {
    const char *text, *delims;
    char group;
    V want;
  } const kCases[] = {
      {"a,,b", ",", 1, {"a", "b"}},
      {",a,b,", ",", 1, {"a", "b"}},
      {"\"x y\" z", " ", 1, {"x y", "z"}},
      {"\"x y\" z", " ", 0, {"\"x", "y\"", "z"}},
      {"pre\"a b\"post c", " ", 1, {"prea bpost", "c"}},  // quotes may open inside a token
      {"\"unclosed a b", " ", 1, {"unclosed a b"}},
      {"\"\" x", " ", 1, {"", "x"}},  // a quoted empty stretch is a token without characters
      {"a b;c", " ;", 1, {"a", "b", "c"}},
      {"/var/log/a.log;/tmp/b c.log", ";", 1, {"/var/log/a.log", "/tmp/b c.log"}},
      {"", ",", 1, {}},
      {",,,", ",", 1, {}},
      {"abc", "", 1, {"abc"}},
      {"abc", nullptr, 1, {"abc"}},
      {nullptr, ",", 1, {}},
  };
  // Streaming a null char pointer is undefined, so the case with a NULL text is named explicitly.
  for (const auto &c : kCases) EXPECT_EQ(tokens(c.text, c.delims, c.group), c.want) << (c.text ? c.text : "NULL");
}

TEST(CxStringTok, PositionsAndNoTokenState) {
  CxStringTok it = CxStringTokIterator("ab  cd", " ", 1);
  EXPECT_EQ(it.tokenStart, 0);
  // The end is one past the last character: "ab" covers 0 and 1, the two blanks 2 and 3, and "cd"
  // runs from 4 to 6.
  EXPECT_EQ(it.tokenEnd, 2);
  CxStringTokIterNext(&it);
  EXPECT_EQ(it.tokenStart, 4);
  EXPECT_EQ(it.tokenEnd, 6);
  CxStringTokIterNext(&it);
  EXPECT_EQ(CxStringTokIterHasNext(&it), 0);
  EXPECT_EQ(CxStringTokIterGet(&it), nullptr);
  CxStringTokIterNext(&it);  // stays without a token
  EXPECT_EQ(CxStringTokIterHasNext(&it), 0);
  EXPECT_EQ(CxStringTokIterHasNext(nullptr), 0);
  EXPECT_EQ(CxStringTokIterGet(nullptr), nullptr);
  CxStringTokIterNext(nullptr);
}

}  // namespace
