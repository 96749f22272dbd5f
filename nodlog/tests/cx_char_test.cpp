// Character tests and the EBCDIC tables.
#include "cx_char.h"

#include <cstring>
#include <gtest/gtest.h>

// Checks the character tests over all byte values and the two EBCDIC conversion tables against
// known Latin-1 codes. Expected classes are computed from plain ASCII ranges, independently of the
// functions under test. The tables are probed at selected codes first and then checked as a whole.
TEST(CxChar, ClassifiesEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // Bytes from 128 up arrive as negative values, so this also covers negative arguments.
    auto c = static_cast<signed char>(b);
    bool digit = b >= '0' && b <= '9';
    bool alpha = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    EXPECT_EQ(CxIsASCIIDigit(c), digit ? 1 : 0) << b;
    EXPECT_EQ(CxIsLocalDigit(c), digit ? 1 : 0) << b;
    EXPECT_EQ(CxIsASCIIAlpha(c), alpha ? 1 : 0) << b;
  }
}

TEST(CxChar, EtoaLeavesAsciiText) {
  char text[] = "Hello, 123";
  CxETOA(text, static_cast<int>(std::strlen(text)));
  EXPECT_STREQ(text, "Hello, 123");
  // Zero and negative lengths must leave the text alone.
  CxETOA(text, 0);
  CxETOA(text, -5);
  EXPECT_STREQ(text, "Hello, 123");
}

TEST(CxChar, EbcdicTablesMapLettersDigitsAndLineEnds) {
  struct Case {
    unsigned char ebcdic, latin1;
  };
  const Case kCommon[] = {{0xC1, 'A'}, {0x81, 'a'}, {0xF0, '0'}, {0xF9, '9'}, {0x40, ' '},
                          {0x4B, '.'}, {0x00, 0x00}};
  for (const auto &c : kCommon) {
    EXPECT_EQ(CxEbcdic037ToLatin1[c.ebcdic], c.latin1) << int(c.ebcdic);
    EXPECT_EQ(CxEbcdic1047ToLatin1[c.ebcdic], c.latin1) << int(c.ebcdic);
  }
  // The pages swap these two codes: 0x25 is line feed in 037, 0x15 in 1047.
  EXPECT_EQ(CxEbcdic037ToLatin1[0x25], 0x0A);
  EXPECT_EQ(CxEbcdic037ToLatin1[0x15], 0x85);
  EXPECT_EQ(CxEbcdic1047ToLatin1[0x15], 0x0A);
  EXPECT_EQ(CxEbcdic1047ToLatin1[0x25], 0x85);
  // The two pages differ in the brackets.
  EXPECT_EQ(CxEbcdic037ToLatin1[0xBA], '[');
  EXPECT_EQ(CxEbcdic1047ToLatin1[0xAD], '[');
  // Each table is a permutation of the 256 bytes.
  for (const unsigned char *t : {CxEbcdic037ToLatin1, CxEbcdic1047ToLatin1}) {
    bool seen[256] = {};
    // With 256 entries, all 256 values can be marked only if none repeats.
    for (int i = 0; i < 256; ++i) seen[t[i]] = true;
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(seen[i]) << i;
  }
}
