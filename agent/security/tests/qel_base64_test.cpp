// Base64 encoder: standard vectors, the capacity rule for the terminator, and agreement with
// the openssl command on binary input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel_base64.h"
#include "zel_tempdir.h"

namespace {

// The last vector takes bytes above 0x7F: ff fe fd splits into the six-bit values 63, 63, 59 and
// 61, which gives "//79", so a sign-extended byte would show here.
TEST(Base64, StandardVectors) {
  const struct {
    const char *in, *want;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto &c : cases) {
    char out[16];
    // No case expects 99, so a length left unset fails, even for the empty input that must store
    // 0.
    size_t length = 99;
    ASSERT_EQ(encodeBase64(reinterpret_cast<const unsigned char *>(c.in), std::strlen(c.in), sizeof out, out, &length), 0);
    EXPECT_STREQ(out, c.want);
    EXPECT_EQ(length, std::strlen(c.want));
  }
}

// Sixteen bytes make six groups of three, the last one padded, so 24 characters: capacity 24 holds
// them bare, 25 adds the terminator and 23 is refused.
TEST(Base64, CapacityDecidesTheTerminatorAndOneByteShortWritesNothing) {
  unsigned char digest[16];
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(i * 17);
  const struct {
    size_t capacity;
    int result;
    bool terminated;
  } cases[] = {{24, 0, false}, {25, 0, true}, {23, 2, false}, {0, 2, false}};
  for (const auto &c : cases) {
    char out[32];
    // '#' is outside the Base64 alphabet, so a byte still holding it was not written.
    std::memset(out, '#', sizeof out);
    size_t length = 0;
    EXPECT_EQ(encodeBase64(digest, 16, c.capacity, out, &length), c.result) << c.capacity;
    EXPECT_EQ(length, 24u) << "stored whatever the outcome, capacity " << c.capacity;
    if (c.result == 0) {
      EXPECT_EQ(std::string(out, 24), "ABEiM0RVZneImaq7zN3u/w==");
      EXPECT_EQ(out[24], c.terminated ? '\0' : '#') << c.capacity;
    } else {
      EXPECT_EQ(out[0], '#') << c.capacity;
    }
  }
  char out[24];
  EXPECT_EQ(encodeBase64(digest, 16, sizeof out, out, nullptr), 0);  // no out length wanted
}

TEST(Base64, MatchesTheOpensslCommandOnBinaryInput) {
  zeltest::TempDir dir("agentsec-b64");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "data.bin";
  std::vector<unsigned char> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7919) ^ (i >> 3));
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  // Closing flushes the buffered bytes, so the command started next reads all 1000.
  std::fclose(f);
  FILE *p = popen(("openssl base64 -A -in " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string want;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) want.append(buffer, n);
  pclose(p);
  while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
  // 1000 bytes encode to 1336 characters. The extra byte makes room for the terminator that the
  // string built from out.data() relies on. If the command printed nothing, the capacity would be
  // 1 and the encoding would be refused.
  std::vector<char> out(want.size() + 1);
  size_t length = 0;
  ASSERT_EQ(encodeBase64(data.data(), data.size(), out.size(), out.data(), &length), 0);
  EXPECT_EQ(length, want.size());
  EXPECT_EQ(std::string(out.data()), want);
}

}  // namespace
