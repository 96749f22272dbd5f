// Percent decoding of response-file values: the decoded text and the result for each kind of
// input, including the control characters that would break a configuration line.
#include <gtest/gtest.h>

#include <string>

#include "qel_decode.h"

namespace {

struct DecodeCase {
  const char *in;
  int rc;
  const char *want;  // the decoded text when rc is not -1
};

TEST(QelDecode, DecodesInPlace) {
  const DecodeCase kCases[] = {
      {"a+b%2Fc", 1, "a b/c"},
      {"abc", 0, "abc"},
      {"", 0, ""},
      {"with blank ~", 0, "with blank ~"},
      {"+", 1, " "},
      {"%25%2B", 1, "%+"},
      {"%20%7E", 1, " ~"},
      {"KDN%20Customer+One", 1, "KDN Customer One"},
      // Percent-encoded UTF-8 stays valid: "café".
      {"caf%C3%A9", 1, "caf\xC3\xA9"},
      // Only capital hexadecimal letters, always two digits.
      {"%2f", -1, nullptr},
      {"abc%", -1, nullptr},
      {"%4", -1, nullptr},
      {"%G0", -1, nullptr},
      {"%-1", -1, nullptr},
      // Decoded control characters would break the line they are written to.
      {"a%0Ab", -1, nullptr},
      {"%00", -1, nullptr},
      {"%1F", -1, nullptr},
      {"%7F", -1, nullptr},
      // Raw characters outside printable ASCII.
      {"a\tb", -1, nullptr},
      {"a\nb", -1, nullptr},
      {"\x7F", -1, nullptr},
      {"caf\xC3\xA9", -1, nullptr},
  };
  for (const auto &c : kCases) {
    std::string text = c.in;
    EXPECT_EQ(decodeContent(text.data()), c.rc) << c.in;
    if (c.want != nullptr) {
      EXPECT_STREQ(text.c_str(), c.want) << c.in;
    }
  }
  EXPECT_EQ(decodeContent(nullptr), -1);
}

}  // namespace
