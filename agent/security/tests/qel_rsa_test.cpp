// Signature checks and the base64 decoders, the crypto library bound in place to the statically
// linked stand-in: signatures made by the openssl command verify, altered ones fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qel_base64.h"
#include "qel_rsa.h"
#include "standin_nax.h"
#include "zel_tempdir.h"

namespace {

// Runs the command inside dir, so file names in it can be relative. The braces put the whole
// command, && chains included, behind the cd and under the one redirection. The result is 0 only
// when the last command run succeeded.
int shell(const std::string &dir, const std::string &command) {
  return std::system(("cd '" + dir + "' && { " + command + " ; } >/dev/null 2>&1").c_str());
}

class Rsa : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    standinNaxBindDigests();
    // The context must exist before the tests use it: the library's base64 decoder takes ctx and
    // gives -1 for a null one.
    ASSERT_EQ(setContext("/opt/zel/vallox", 0), 0);
  }
  void TearDown() override {
    // The key goes first, then the context, and the library pointers last. The key text outlasts a
    // test, so null takes away the one a test has set before the next test calls setPublicKey.
    disposePublicKey();
    disposeContext();
    setSigningKeyTextForTest(nullptr);
    standinNaxUnbindDigests();
  }
  // Verifies file against its signature file with the key in place.
  int verify(const std::string &file, const std::string &signature) {
    std::string sig = zeltest::readFile(dir / signature);
    // verifySignature gets no length, so a signature shorter than the key's is filled up with
    // zeros to keep reads inside the string. A missing file under a 512-bit key becomes 64 zero
    // bytes. Without a key signatureLength() is -1; the cast to int keeps the comparison signed,
    // and nothing is resized.
    if (static_cast<int>(sig.size()) < signatureLength()) sig.resize(static_cast<size_t>(signatureLength()));
    FILE *f = std::fopen((dir / file).c_str(), "rb");
    // The null file is passed on, so the case of a missing file tests verifySignature's own
    // answer.
    if (f == nullptr) return verifySignature(nullptr, reinterpret_cast<const unsigned char *>(sig.data()));
    int rc = verifySignature(f, reinterpret_cast<const unsigned char *>(sig.data()));
    std::fclose(f);
    return rc;
  }
  zeltest::TempDir dir;
};

#ifdef QEL_TEST_SIGNING_KEY
TEST_F(Rsa, SignaturesOfTheBuildsKey) {
  ASSERT_EQ(setPublicKey(), 0);
  // An RSA signature is as long as the modulus: 512 / 8 = 64 bytes.
  EXPECT_EQ(signatureLength(), 64);
  ASSERT_TRUE(dir.write("agent.bin", std::string(5000, 'a') + "the end\n"));
  ASSERT_EQ(shell(dir.path(), "openssl dgst -sha1 -sign " QEL_TEST_SIGNING_KEY " -out agent.bin.sign2 agent.bin"), 0);
  // The other key also has 512 bits, so its signature has the right length and can fail only by
  // its content.
  ASSERT_EQ(shell(dir.path(), "openssl genrsa -out other.key 512 && openssl dgst -sha1 -sign other.key -out other.sign2 agent.bin"), 0);
  std::string changed = zeltest::readFile(dir / "agent.bin");
  // Flips the lowest bit, 'a' (0x61) to 0x60, and leaves the length as it was.
  changed[100] ^= 1;
  ASSERT_TRUE(dir.write("changed.bin", changed));
  const struct {
    const char *name, *file, *signature;
    int rc;
  } cases[] = {{"as signed", "agent.bin", "agent.bin.sign2", 0},
               {"one byte changed", "changed.bin", "agent.bin.sign2", -1},
               {"another key's signature", "agent.bin", "other.sign2", -1},
               {"missing file", "absent.bin", "agent.bin.sign2", -1}};
  for (const auto &c : cases) EXPECT_EQ(verify(c.file, c.signature), c.rc) << c.name;
}
#endif

TEST_F(Rsa, ALongerKeyThroughTheKeyText) {
  // The public key is written as the bare RSA structure in DER, then as base64 in lines, so the
  // key text holds line ends that the decoder has to pass over.
  ASSERT_EQ(shell(dir.path(), "openssl genrsa -out big.key 2048 && openssl rsa -in big.key -RSAPublicKey_out -outform DER -out big.der && "
                              "openssl base64 -in big.der -out big.b64"),
            0);
  const std::string text = zeltest::readFile(dir / "big.b64");
  setSigningKeyTextForTest(text.c_str());
  ASSERT_EQ(setPublicKey(), 0);
  // 2048 / 8 = 256: the length follows the key in place.
  EXPECT_EQ(signatureLength(), 256);
  ASSERT_TRUE(dir.write("agent.bin", "payload\n"));
  ASSERT_EQ(shell(dir.path(), "openssl dgst -sha1 -sign big.key -out agent.bin.sign2 agent.bin"), 0);
  EXPECT_EQ(verify("agent.bin", "agent.bin.sign2"), 0);
  disposePublicKey();
  // Without a key nothing verifies.
  EXPECT_EQ(verify("agent.bin", "agent.bin.sign2"), -1);
  EXPECT_EQ(signatureLength(), -1);
  setSigningKeyTextForTest("not base64 of a key");
  EXPECT_EQ(setPublicKey(), -1);
  // The earlier key was disposed of above, so null here shows that the failed call put nothing in
  // place.
  EXPECT_EQ(pubKey, nullptr);
}

TEST_F(Rsa, ReadFileWholeAndNothingOnFailure) {
  std::string data(3000, 'z');
  ASSERT_TRUE(dir.write("f", data));
  FILE *f = std::fopen((dir / "f").c_str(), "rb");
  std::fseek(f, 100, SEEK_SET);  // read from the start, wherever the file stands
  long length = 0;
  // The overload that takes a FILE, not zeltest::readFile. The caller owns the buffer and releases
  // it with free.
  unsigned char *buffer = readFile(f, &length);
  std::fclose(f);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 3000);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 3000), data);
  std::free(buffer);
  EXPECT_EQ(readFile(nullptr, &length), nullptr);
}

// The agent's own decoder and the library's one, on the same texts.
TEST_F(Rsa, Base64DecodersAsOneTable) {
  const struct {
    const char *text;
    int rc;  // decodeBase64
    // Null marks a text that must be refused; its output is not looked at.
    const char *bytes;
  } cases[] = {{"YWJj", 0, "abc"},          {"YWI=", 0, "ab"},   {"YQ==", 0, "a"},
               {"+ YWJj", 0, "abc"},        {"YWJjZGVm", 0, "abcdef"},
               {"YW=j", 1, nullptr},        {"YWJ!", 1, nullptr}, {"YWJ\xe9", 1, nullptr},
               {"YWJjZ", 1, nullptr}};
  for (const auto &c : cases) {
    unsigned char out[64];
    size_t n = 0;
    EXPECT_EQ(decodeBase64(c.text, std::strlen(c.text), out, &n), c.rc) << c.text;
    if (c.bytes == nullptr) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.bytes) << c.text;
    // The decoder adds a zero that n does not count, so out needs one byte more than the decoded
    // data.
    EXPECT_EQ(out[n], '\0');
    if (c.text[0] == '+') continue;  // the library's decoder has no such prefix
    unsigned char *lib = nullptr;
    // This decoder allocates its output and returns the byte count; the caller frees it.
    int m = uvor_do_b64decode_string(ctx, c.text, static_cast<int>(std::strlen(c.text)), &lib);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(lib), static_cast<size_t>(m)), c.bytes) << c.text;
    std::free(lib);
  }
  unsigned char *der = nullptr;
#ifdef QEL_TEST_SIGNING_KEY
  // The build's 512-bit test key: 102 bytes of text (lines of 64 and 36) decoding to 74 DER bytes.
  ASSERT_EQ(std::strlen(signingKeyText()), 102u);
  // 64 + 36 characters and two line ends make 102. The 100 characters give 100 / 4 * 3 = 75 bytes,
  // less one for padding: 74.
  EXPECT_EQ(signingKeyText()[64], '\n');
  EXPECT_EQ(uvor_do_b64decode_string(ctx, signingKeyText(), 102, &der), 74);
  std::free(der);
  der = nullptr;
#endif
  EXPECT_EQ(index_64[static_cast<unsigned char>('/')], 63);
  // 255 marks a character outside the alphabet. The index is cast because a plain char may be
  // signed, and a byte such as 0xe9 would then index below the table.
  EXPECT_EQ(index_64[static_cast<unsigned char>('*')], 255);
  EXPECT_EQ(std::strlen(base_64), 64u);
  EXPECT_EQ(uvor_do_b64decode_string(nullptr, "YWJj", 4, &der), -1);
  // Undecodable text gives 0, not the -1 of a null context, and the pointer stays null, so there
  // is nothing to free.
  EXPECT_EQ(uvor_do_b64decode_string(ctx, "!!!!", 4, &der), 0);
  EXPECT_EQ(der, nullptr);
}

}  // namespace
