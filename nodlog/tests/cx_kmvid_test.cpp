// Message-id layouts as one table.
#include "cx_kmvid.h"

#include <gtest/gtest.h>

// Checks CxParseKMVID against a table that pairs each text with the layout name, layout number and
// identifier expected of it. Matching rows also have their length and severity derived from the
// identifier column, while rows with a NULL layout expect no name and zeros. A null text is tried
// last, outside the table.
TEST(CxKMVID, Layouts) {
  struct Case {
    const char *text;
    const char *layout;  // NULL: no identifier
    // The digits of the layout name without the dots: KDN5.4.1 gives 541.
    int32_t number;
    const char *id;
  };
  const Case kCases[] = {
      {"VLGFF0030E The handler failed", "KDN5.4.1", 541, "VLGFF0030E"},
      {"ABC123I", "KDN3.3.1", 331, "ABC123I"},
      {"ABC1234W text", "KDN3.4.1", 341, "ABC1234W"},
      {"ABC12345E", "KDN3.5.1", 351, "ABC12345E"},
      {"ABC123456I", "KDN3.6.1", 361, "ABC123456I"},
      {"ABCD123E", "KDN4.3.1", 431, "ABCD123E"},
      {"ABCD1234W", "KDN4.4.1", 441, "ABCD1234W"},
      {"ABCD12345I", "KDN4.5.1", 451, "ABCD12345I"},
      {"ABCDE12W", "KDN5.2.1", 521, "ABCDE12W"},
      {"ABCDE123Iabc", "KDN5.3.1", 531, "ABCDE123I"},  // letters after the severity
      {"ABCDEF123E", "KDN6.3.1", 631, "ABCDEF123E"},
      {"abc123I", "KDN3.3.1", 331, "abc123I"},  // any letters for the prefix
      {"ABC1234e", nullptr, 0, ""},             // lower-case severity
      {"AB1123I", nullptr, 0, ""},              // third character a digit
      {"ABC123", nullptr, 0, ""},               // text ends before the severity
      {"ABC123X", nullptr, 0, ""},
      {"ABCDEFG123E", nullptr, 0, ""},  // seven letters: 6.3.1 needs digits at 6 to 8
      {"ABCDEF1234E", nullptr, 0, ""},
      {"ABCD123456I", nullptr, 0, ""},
      {"", nullptr, 0, ""},
  };
  for (const auto &c : kCases) {
    CxKMVID r = CxParseKMVID(c.text);
    if (c.layout == nullptr) {
      EXPECT_EQ(r.layoutName, nullptr) << c.text;
      EXPECT_EQ(r.length, 0) << c.text;
      EXPECT_EQ(r.severity, 0) << c.text;
      continue;
    }
    // Fatal, because a result without a match has length 0 and the severity check below would then
    // read c.id[-1].
    ASSERT_NE(r.layoutName, nullptr) << c.text;
    EXPECT_STREQ(r.layoutName, c.layout) << c.text;
    EXPECT_EQ(r.layoutNumber, c.number) << c.text;
    EXPECT_STREQ(r.identifier, c.id) << c.text;
    // The length covers the identifier and not the text: "ABCDE123Iabc" gives 9.
    EXPECT_EQ(r.length, static_cast<int32_t>(std::char_traits<char>::length(c.id))) << c.text;
    EXPECT_EQ(r.severity, c.id[r.length - 1]) << c.text;
  }
  CxKMVID none = CxParseKMVID(nullptr);
  EXPECT_EQ(none.layoutName, nullptr);
  EXPECT_EQ(none.layoutNumber, 0);
}
