// Digest helpers over the crypto library stand-in: keys, hexadecimal and base64 digest texts.
#include <gtest/gtest.h>

#include <cstring>

#include "qel_hash_digest.h"
#include "standin_nax.h"

namespace {

// Binds the digest functions before each test and unbinds them afterwards, so no test depends on
// the state another one left. One test unbinds them itself, so unbinding twice has to work.
class HashDigest : public ::testing::Test {
 protected:
  void SetUp() override { standinNaxBindDigests(); }
  void TearDown() override { standinNaxUnbindDigests(); }
};

// The bytes are read with the first one as the highest. Clearing the top bit turns a first byte of
// 0xd4 into 0x54 and 0x90 into 0x10, which keeps the key below 2^63.
TEST_F(HashDigest, KeyIsTheFirstEightDigestBytesWithTheTopBitCleared) {
  uint64_t key = 0;
  ASSERT_EQ(qel_hashMD5("", &key), 0);
  EXPECT_EQ(key, 0x541d8cd98f00b204ULL);  // d41d8cd98f00b204 without its top bit
  ASSERT_EQ(qel_hashMD5("abc", &key), 0);
  EXPECT_EQ(key, 0x100150983cd24fb0ULL);  // 900150983cd24fb0
}

// Base64 turns 3 bytes into 4 characters: the 16 digest bytes are five full groups and one byte
// over, 5 * 4 + 4 = 24, the last two being "=".
TEST_F(HashDigest, CalculateHashWritesExactlyTwentyFourCharacters) {
  const struct {
    const char *text, *want;
  } cases[] = {{"", "1B2M2Y8AsgTpgAmY7PhCfg=="}, {"abc", "kAFQmDzST7DWlj99KOF/cg=="}};
  for (const auto &c : cases) {
    char out[32];
    // The fill character shows whether anything is written past the 24 characters.
    std::memset(out, '#', sizeof out);
    size_t length = 0;
    ASSERT_EQ(calculateHash(c.text, &length, out), 0);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(std::string(out, 24), c.want);
    EXPECT_EQ(out[24], '#');  // no terminator
  }
}

TEST_F(HashDigest, UnboundLibraryFailsAndLeavesOutputsAlone) {
  standinNaxUnbindDigests();
  // The start values 77, 5 and '#' must survive the failing calls; a caller sees the failure in
  // the result 1 alone.
  uint64_t key = 77;
  EXPECT_EQ(qel_hashMD5("abc", &key), 1);
  EXPECT_EQ(key, 77u);
  char out[24];
  std::memset(out, '#', sizeof out);
  size_t length = 5;
  EXPECT_EQ(calculateHash("abc", &length, out), 1);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(out[0], '#');
}

TEST(HashText, HexadecimalRoundTripAndRejections) {
  unsigned char digest[16];
  // Bytes of 0xFF become negative if handled as signed characters, which would print more than two
  // digits for each.
  std::memset(digest, 0xFF, sizeof digest);
  char hex[33];
  EXPECT_EQ(hash16to32(digest, hex), 0);
  EXPECT_STREQ(hex, "ffffffffffffffffffffffffffffffff");

  // Holds values below 0x10, which need a leading zero, and values from 0x80 on, which have the
  // top bit set.
  const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0x10,
                                   0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  EXPECT_EQ(hash16to32(bytes, hex), 0);
  EXPECT_STREQ(hex, "00017f80abcdef102233445566778899");
  unsigned char back[16] = {};
  EXPECT_EQ(hash32to16("00017F80ABCDEF102233445566778899", back), 0);  // either case
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);

  struct Case {
    const char *text;
    int result;
  };
  const Case rejections[] = {
      {"00017f80abcdef10223344556677889", 1},    // 31 digits: the terminator is not a digit
      {"00017f80abcdef1022334455667788990", 1},  // 33 characters
      {"00017f80abcdef1022334455667788g9", 1},
      {"", 1},
  };
  for (const auto &c : rejections) {
    unsigned char out[16] = {};
    EXPECT_EQ(hash32to16(c.text, out), c.result) << c.text;
  }
  // The pairs before a bad character are already written.
  unsigned char partial[16] = {};
  // A result of 1 therefore does not mean an untouched output, and the bytes must not be used.
  EXPECT_EQ(hash32to16("0a0bxx", partial), 1);
  EXPECT_EQ(partial[0], 0x0a);
  EXPECT_EQ(partial[1], 0x0b);
  EXPECT_EQ(partial[2], 0x00);
}

}  // namespace
