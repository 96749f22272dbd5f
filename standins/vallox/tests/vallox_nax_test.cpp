// The crypto library: its context in both modes, the self test (and the failing test build),
// digests' known answers, signatures made by the openssl command, and base64 decoding.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <cstring>
#include <string>

#include "vallox_nax.h"
#include "vallox_test_support.h"
#include "zel_tempdir.h"

namespace {

using vlxtest::testPki;

// Two lowercase digits for each byte, the form of the expected digests below. Each snprintf fills
// b exactly with two digits and its terminator, so the byte 0x0a becomes "0a" and keeps its
// leading zero.
std::string hex(const unsigned char *p, unsigned int n) {
  std::string out;
  char b[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

TEST(Nax, ContextInBothModes) {
  // Each row is a mode's text and the flags the status must then show; the order in the loop is
  // init, set the mode, attach, self test, since the mode is chosen before the attach reports it.
  const struct {
    const char *mode;
    uint32_t flags;
  } cases[] = {{"on", NAX_MODE_FIPS}, {"off", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    NaxStatus st{};
    NAX_CONTEXT *ctx = NAX_Init("/opt/vallox/lib", &st);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(st.major_rc, NAX_MAJOR_OK);
    EXPECT_EQ(NAX_SetValue(ctx, NAX_VALUE_FIPS_MODE, c.mode, &st), NAX_MAJOR_OK);
    EXPECT_EQ(NAX_Attach(ctx, &st), NAX_MAJOR_OK);
    EXPECT_EQ(st.mode_flags, c.flags);
    EXPECT_EQ(NAX_SelfTest(ctx, &st), NAX_MAJOR_OK) << st.description;
    char version[80];
    EXPECT_EQ(NAX_GetValue(ctx, NAX_VALUE_VERSION, version, 79, &st), NAX_MAJOR_OK);
    std::string v = version;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test and
    // the exact OpenSSL 3 release does not matter.
    EXPECT_EQ(v.rfind("NAX 7.0 over OpenSSL 3", 0), 0u) << v;
    const std::string kEmulated = "(FIPS emulated)";
    // The size test must come first: for a shorter version text the unsigned subtraction would
    // wrap around, and compare would throw on a position past the end.
    bool emulated = v.size() >= kEmulated.size() && v.compare(v.size() - kEmulated.size(), kEmulated.size(), kEmulated) == 0;
    // Without a FIPS provider on the system FIPS mode is emulated, and says so.
    EXPECT_EQ(emulated, c.flags != 0 && OSSL_PROVIDER_available(nullptr, "fips") != 1) << v;
    char mode[8];
    EXPECT_EQ(NAX_GetValue(ctx, NAX_VALUE_FIPS_MODE, mode, sizeof mode, &st), NAX_MAJOR_OK);
    EXPECT_STREQ(mode, c.mode);
    // Wrong values fill the record with the failure and change nothing.
    EXPECT_EQ(NAX_SetValue(ctx, NAX_VALUE_FIPS_MODE, "maybe", &st), NAX_MAJOR_FAILURE);
    EXPECT_EQ(st.major_rc, NAX_MAJOR_FAILURE);
    EXPECT_NE(st.description[0], '\0');
    // A value number the library does not know must fail as well, here on the read side.
    EXPECT_EQ(NAX_GetValue(ctx, 99, version, sizeof version, &st), NAX_MAJOR_FAILURE);
    EXPECT_EQ(NAX_Cleanup(ctx, &st), NAX_MAJOR_OK);
  }
  NaxStatus st{};
  // A null path gives no context at all, so the status record is the only place where the reason
  // can be read.
  EXPECT_EQ(NAX_Init(nullptr, &st), nullptr);
  EXPECT_EQ(st.major_rc, NAX_MAJOR_FAILURE);
  // The array is 80 bytes long and the text fills only its beginning; the rest is zero. The call
  // takes no context and returns nothing to check here, so the test shows only that it can be
  // called after the cleanup.
  unsigned char seed[80] = "a seed of our own";
  NAX_RAND_seed(seed, sizeof seed);
}

// Loads a second build of the library by its full path. The functions are looked up on that
// handle, so these calls reach the variant and not the library behind the plain NAX_ calls of the
// other tests.
TEST(Nax, FailingSelfTestBuild) {
  std::string path = std::string(VALLOX_VARIANT_DIR) + "/failing_self_test/libvlx7naxs.so";
  void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto init = reinterpret_cast<decltype(&NAX_Init)>(::dlsym(h, "NAX_Init"));
  auto selfTest = reinterpret_cast<decltype(&NAX_SelfTest)>(::dlsym(h, "NAX_SelfTest"));
  auto cleanup = reinterpret_cast<decltype(&NAX_Cleanup)>(::dlsym(h, "NAX_Cleanup"));
  NaxStatus st{};
  // The context must still come up in this build: the failure belongs to the self test alone.
  NAX_CONTEXT *ctx = init("/opt/vallox/lib", &st);
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(selfTest(ctx, &st), NAX_MAJOR_OK);
  EXPECT_NE(st.major_rc, 0);
  cleanup(ctx, &st);
  ::dlclose(h);
}

TEST(Nax, DigestKnownAnswers) {
  const struct {
    const char *name, *input, *digest;
  } cases[] = {{"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
               {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
               {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"}};
  for (const auto &c : cases) {
    const NAX_EVP_MD *md = NAX_EVP_get_digestbyname(c.name);
    ASSERT_NE(md, nullptr) << c.name;
    NAX_EVP_MD_CTX *ctx = NAX_EVP_MD_CTX_new();
    NAX_EVP_MD_CTX_init(ctx);
    ASSERT_EQ(NAX_EVP_DigestInit(ctx, md), 1);
    ASSERT_EQ(NAX_EVP_DigestUpdate(ctx, c.input, std::strlen(c.input)), 1);
    // The copy is taken between update and final, so it is made from a context with input already
    // in it; it must still name the very same digest object, which is why pointers are compared.
    NAX_EVP_MD_CTX *copy = NAX_EVP_MD_CTX_new();
    ASSERT_EQ(NAX_EVP_MD_CTX_copy(copy, ctx), 1);
    EXPECT_EQ(NAX_EVP_MD_CTX_md(copy), md);
    unsigned char out[64];
    unsigned int n = 0;
    ASSERT_EQ(NAX_EVP_DigestFinal(ctx, out, &n), 1);
    // The length written by the final call and the size the digest reports must agree, since
    // callers may size their buffers by the latter.
    EXPECT_EQ(static_cast<int>(n), NAX_EVP_MD_size(md));
    EXPECT_EQ(hex(out, n), c.digest) << c.name << " " << c.input;
    EXPECT_EQ(NAX_EVP_MD_CTX_cleanup(copy), 1);
    NAX_EVP_MD_CTX_free(copy);
    NAX_EVP_MD_CTX_free(ctx);
  }
  EXPECT_EQ(NAX_EVP_get_digestbyname("NO-SUCH-DIGEST"), nullptr);
}

TEST(Nax, SignaturesMadeByTheOpensslCommand) {
  std::string der = zeltest::readFile(testPki().path("sign.pub.der"));
  std::string file = zeltest::readFile(testPki().path("signed.txt"));
  std::string signature = zeltest::readFile(testPki().path("signed.txt.sign2"));
  // 64 bytes is a 512-bit RSA modulus, the same size the decoded key must report below.
  ASSERT_EQ(signature.size(), 64u);
  NAX_EVP_PKEY *key = NAX_EVP_PKEY_new();
  // The decoder takes the address of this pointer and may move it, so it is a variable of its own
  // beside der.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  ASSERT_NE(NAX_d2i_PublicKey(NAX_EVP_PKEY_RSA, &key, &p, static_cast<long>(der.size())), nullptr);
  EXPECT_EQ(NAX_EVP_PKEY_size(key), 64);
  std::string changed = file;
  // Flipping the lowest bit is sure to alter the byte whatever its value; the signed file must not
  // be empty for this.
  changed[0] ^= 1;
  const struct {
    const char *name;
    // A reference, not a copy: file and changed have to outlive the table.
    const std::string &data;
    int result;
  } cases[] = {{"as signed", file, 1}, {"one byte changed", changed, 0}};
  for (const auto &c : cases) {
    NAX_EVP_MD_CTX *ctx = NAX_EVP_MD_CTX_new();
    ASSERT_EQ(NAX_EVP_DigestInit(ctx, NAX_EVP_get_digestbyname("SHA1")), 1);
    ASSERT_EQ(NAX_EVP_DigestUpdate(ctx, c.data.data(), c.data.size()), 1);
    // A signature that does not match must give exactly 0, not just some code other than 1.
    EXPECT_EQ(NAX_EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char *>(signature.data()), 64, key), c.result) << c.name;
    NAX_EVP_MD_CTX_free(ctx);
  }
  NAX_EVP_PKEY_free(key);
}

// The rows cover no padding, one and two padding characters, a missing line end and empty input:
// four characters give three bytes, and each "=" takes one away, so "YWI=" gives "ab".
TEST(Nax, Base64Decoding) {
  const struct {
    const char *text, *bytes;
    int finalRc;
  } cases[] = {{"YWJj\n", "abc", 1}, {"YWI=\n", "ab", 1}, {"YQ==", "a", 1}, {"", "", 1}};
  for (const auto &c : cases) {
    NAX_EVP_ENCODE_CTX *ctx = NAX_EVP_ENCODE_CTX_new();
    NAX_EVP_DecodeInit(ctx);
    unsigned char out[64];
    // The update reports n bytes and the final call writes its m bytes right behind them. Only the
    // sum is checked, so it does not matter which of the two calls delivers the last bytes.
    int n = 0, m = 0;
    int len = static_cast<int>(std::strlen(c.text));
    EXPECT_GE(NAX_EVP_DecodeUpdate(ctx, out, &n, reinterpret_cast<const unsigned char *>(c.text), len), 0) << c.text;
    EXPECT_EQ(NAX_EVP_DecodeFinal(ctx, out + n, &m), c.finalRc) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n + m)), c.bytes) << c.text;
    NAX_EVP_ENCODE_CTX_free(ctx);
  }
  NAX_EVP_ENCODE_CTX *ctx = NAX_EVP_ENCODE_CTX_new();
  NAX_EVP_DecodeInit(ctx);
  unsigned char out[16];
  int n = 0;
  // "!" is outside the base64 alphabet, so the update itself must report the error and no final
  // call follows.
  EXPECT_EQ(NAX_EVP_DecodeUpdate(ctx, out, &n, reinterpret_cast<const unsigned char *>("Y!Jj"), 4), -1);
  NAX_EVP_ENCODE_CTX_free(ctx);
}

}  // namespace
