// MD5 through the crypto library pointers, bound to the OpenSSL stand-in: known vectors, the
// openssl command's own digest of a larger buffer, and every failure leaving the output alone.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "nax_pointers.h"
#include "qel_md5.h"
#include "standin_nax.h"
#include "zel_tempdir.h"

namespace {

// Takes exactly 16 bytes, high half first, so 0xd4 becomes "d4". The 32 lowercase characters have
// the form that openssl and md5sum print, which lets the tests compare strings directly.
std::string hex(const unsigned char *d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

class Md5 : public ::testing::Test {
 protected:
  // The digest pointers are global and one test replaces them, so each test binds them anew and
  // unbinds them at its end.
  void SetUp() override { standinNaxBindDigests(); }
  void TearDown() override { standinNaxUnbindDigests(); }
};

TEST_F(Md5, KnownVectors) {
  const struct {
    const char *text, *want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) {
    unsigned char digest[16];
    // ASSERT rather than EXPECT: after a failure digest was never filled, and hex() would read
    // uninitialised bytes.
    ASSERT_EQ(hashMd5FromBuffer(c.text, std::strlen(c.text), digest), 0) << c.text;
    EXPECT_EQ(hex(digest), c.want) << c.text;
  }
}

TEST_F(Md5, MatchesTheOpensslCommandOnALargerBuffer) {
  zeltest::TempDir dir("agentsec-md5");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "data.bin";
  std::vector<unsigned char> data(100003);
  // A fixed pattern, the same on each run: byte 0 is 0 and byte 1 is (2654435761 >> 13) & 255 =
  // 187.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  // The close flushes what stdio still buffers. Without it the openssl command could read a
  // shorter file than the buffer hashed below.
  std::fclose(f);
  // With -r the digest comes first on the line, so its first 32 characters are the hex text.
  const std::string command = "openssl dgst -md5 -r " + path;
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  // The result is kept in a variable so that pclose runs before an assertion can leave the test.
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  ASSERT_TRUE(read);
  unsigned char digest[16];
  ASSERT_EQ(hashMd5FromBuffer(data.data(), data.size(), digest), 0);
  EXPECT_EQ(hex(digest), std::string(line, 32));
}

// Stand-in steps that fail, each bound in place of the real one.
const NAX_EVP_MD *noDigest(const char *) { return nullptr; }
NAX_EVP_MD_CTX *noContext() { return nullptr; }
// In the OpenSSL convention 1 is success and 0 is failure for update and final.
int failUpdate(NAX_EVP_MD_CTX *, const void *, size_t) { return 0; }
int failFinal(NAX_EVP_MD_CTX *, unsigned char *, unsigned int *) { return 0; }
// Any size but 16 would do; 20 stands for a digest that does not fit the caller's 16 bytes.
int wrongSize(const NAX_EVP_MD *) { return 20; }

TEST_F(Md5, EveryFailureGivesMinusOneAndLeavesTheDigestAlone) {
  struct Case {
    const char *what;
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // way to break the binding.
    void (*spoil)();
  };
  const Case cases[] = {
      {"unbound", [] { standinNaxUnbindDigests(); }},
      {"one pointer unbound", [] { vlxnax_evp_md_ctx_copy = nullptr; }},
      {"digest not found", [] { vlxnax_evp_get_digestbyname = noDigest; }},
      {"no context", [] { vlxnax_evp_md_ctx_new = noContext; }},
      {"update fails", [] { vlxnax_evp_digest_update = failUpdate; }},
      {"final fails", [] { vlxnax_evp_digest_final = failFinal; }},
      {"digest of another size", [] { vlxnax_evp_md_size = wrongSize; }},
  };
  for (const auto &c : cases) {
    // Binding again before each spoil undoes the replacement of the case before, so that a case
    // fails for its own reason.
    standinNaxBindDigests();
    c.spoil();
    unsigned char digest[16];
    // A known fill makes a stray write visible: after the failed call all 16 bytes must still be
    // 0x5A.
    std::memset(digest, 0x5A, sizeof digest);
    EXPECT_EQ(hashMd5FromBuffer("abc", 3, digest), -1) << c.what;
    for (unsigned char b : digest) ASSERT_EQ(b, 0x5A) << c.what;
  }
}

// File and descriptor digests against the md5sum command, for sizes around the block sizes.
TEST_F(Md5, FilesAndDescriptorsMatchMd5sum) {
  zeltest::TempDir dir("agentsec-md5");
  ASSERT_TRUE(dir.ok());
  // 63, 64 and 65 lie around MD5's 64-byte block. The last size, 1048583, is a multiple of neither
  // chunk size and leaves 7 bytes for the final read: 2048 chunks of 512, then 7.
  for (size_t size : {size_t{0}, size_t{63}, size_t{64}, size_t{65}, size_t{(1 << 20) + 7}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
    const std::string path = dir / ("data" + std::to_string(size));
    ASSERT_TRUE(zeltest::writeFile(path, data));
    FILE *p = popen(("md5sum " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    const std::string want(line, 32);
    for (int chunk : {64, 512}) {
      unsigned char digest[16];
      FILE *f = std::fopen(path.c_str(), "rb");
      ASSERT_EQ(hashMd5(chunk, f, digest), 0) << size << " " << chunk;
      std::fclose(f);
      EXPECT_EQ(hex(digest), want) << size << " " << chunk;
      // A fresh descriptor starts at offset 0, so hashMd5LL sees the whole file whatever the FILE
      // read before.
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(hashMd5LL(chunk, fd, digest), 0) << size << " " << chunk;
      ::close(fd);
      EXPECT_EQ(hex(digest), want) << size << " " << chunk;
    }
  }
  unsigned char digest[16];
  FILE *f = std::fopen((dir / "data64").c_str(), "rb");
  // 0 and 513 are refused while 512 was accepted above, so 512 is the largest chunk size.
  EXPECT_EQ(hashMd5(0, f, digest), -1);
  EXPECT_EQ(hashMd5(513, f, digest), -1);
  std::fclose(f);
  // A FILE opened on a directory fails to read: no digest of nothing as success.
  FILE *onDirectory = std::fopen(dir.path().c_str(), "r");
  ASSERT_NE(onDirectory, nullptr);
  EXPECT_EQ(hashMd5(64, onDirectory, digest), -1);
  std::fclose(onDirectory);
  EXPECT_EQ(hashMd5LL(64, -1, digest), -1);
}

}  // namespace
