// The crypto library's entry points: a small library context (FIPS mode, self test, version)
// and thin casts over libcrypto's EVP calls of the same meaning.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "nax_selftest_data.h"
#pragma GCC visibility push(default)
#include "vallox_nax.h"
#pragma GCC visibility pop

// State of the library context only. The EVP wrappers below take no context, so these flags do not
// change what they do.
struct NAX_CONTEXT {
  bool fips = false;
  bool attached = false;
  bool fipsProvider = false;  // a real FIPS provider answered the attach
};

namespace {

// These helpers change the pointer's type and nothing else. A NAX object is the libcrypto object
// itself, so ownership and null handling are those of the EVP call behind each wrapper.
const EVP_MD *md(const NAX_EVP_MD *m) { return reinterpret_cast<const EVP_MD *>(m); }
EVP_MD_CTX *ctx(NAX_EVP_MD_CTX *c) { return reinterpret_cast<EVP_MD_CTX *>(c); }
const EVP_MD_CTX *ctx(const NAX_EVP_MD_CTX *c) { return reinterpret_cast<const EVP_MD_CTX *>(c); }
EVP_PKEY *pkey(NAX_EVP_PKEY *k) { return reinterpret_cast<EVP_PKEY *>(k); }
const EVP_PKEY *pkey(const NAX_EVP_PKEY *k) { return reinterpret_cast<const EVP_PKEY *>(k); }
EVP_ENCODE_CTX *enc(NAX_EVP_ENCODE_CTX *c) { return reinterpret_cast<EVP_ENCODE_CTX *>(c); }

// Fills the status record and gives its major code.
int report(NaxStatus *status, const NAX_CONTEXT *context, int major, int minor, const char *text) {
  // The status record is optional. The major code is returned either way, which lets the entry
  // points finish with a single return, and snprintf cuts a text that is too long for the
  // description.
  if (status != nullptr) {
    status->major_rc = major;
    status->minor_rc = minor;
    std::snprintf(status->description, sizeof status->description, "%s", text);
    status->mode_flags = (context != nullptr && context->fips) ? NAX_MODE_FIPS : 0;
  }
  return major;
}

// Hashes "abc" and compares the lowercase hex text with the expected one. A digest that libcrypto
// cannot provide counts as a wrong answer.
bool digestAnswer(const char *name, const char *hex) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest("abc", 3, out, &length, EVP_get_digestbyname(name), nullptr) != 1) return false;
  // Two characters for each byte plus a terminator: 20 bytes of SHA-1 become 40 characters, 16
  // bytes of MD5 become 32. Each snprintf ends with a zero that the next one overwrites.
  char text[2 * EVP_MAX_MD_SIZE + 1] = {};
  for (unsigned int i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", out[i]);
  return std::strcmp(text, hex) == 0;
}

// Verifies a stored SHA-256 signature over "abc" with a stored public key, so the test needs no
// private key or random numbers.
bool rsaAnswer() {
  const unsigned char *p = kSelfTestRsaKey;
  EVP_PKEY *key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, sizeof kSelfTestRsaKey);
  if (key == nullptr) return false;
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  bool ok = c != nullptr && EVP_DigestVerifyInit(c, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(c, kSelfTestRsaSignature, sizeof kSelfTestRsaSignature,
                             reinterpret_cast<const unsigned char *>("abc"), 3) == 1;
  // Both free calls are reached on success and failure alike; EVP_MD_CTX_free accepts the null
  // left by a failed allocation.
  EVP_MD_CTX_free(c);
  EVP_PKEY_free(key);
  return ok;
}

#ifdef NAX_TEST_FAILING_SELF_TEST
constexpr const char *kSha1Abc = "0000000000000000000000000000000000000000";
#else
// Written in lowercase because digestAnswer prints with %02x and strcmp is case-sensitive.
constexpr const char *kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
#endif
constexpr const char *kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";

}  // namespace

extern "C" {

// The directory must be given but is neither stored nor opened. The context belongs to the caller
// until NAX_Cleanup.
NAX_CONTEXT *NAX_Init(const char *directory, NaxStatus *status) {
  if (directory == nullptr) {
    report(status, nullptr, NAX_MAJOR_FAILURE, 1, "no library directory");
    return nullptr;
  }
  // The nothrow form turns a lack of memory into a status, so no exception reaches a C caller.
  auto *context = new (std::nothrow) NAX_CONTEXT;
  if (context == nullptr) {
    report(status, nullptr, NAX_MAJOR_FAILURE, 2, "out of memory");
    return nullptr;
  }
  report(status, context, NAX_MAJOR_OK, 0, "initialized");
  return context;
}

// FIPS mode is the one value that can be set, and only before NAX_Attach, because the attach reads
// it to decide about the provider. Anything but exactly "on" or "off" leaves the mode as it was.
int NAX_SetValue(NAX_CONTEXT *context, int valueId, const char *value, NaxStatus *status) {
  if (context == nullptr || value == nullptr) return report(status, context, NAX_MAJOR_FAILURE, 1, "no context or value");
  if (valueId != NAX_VALUE_FIPS_MODE) return report(status, context, NAX_MAJOR_FAILURE, 3, "value cannot be set");
  if (context->attached) return report(status, context, NAX_MAJOR_FAILURE, 4, "already attached");
  if (std::strcmp(value, "on") == 0) {
    context->fips = true;
  } else if (std::strcmp(value, "off") == 0) {
    context->fips = false;
  } else {
    return report(status, context, NAX_MAJOR_FAILURE, 5, "FIPS mode is \"on\" or \"off\"");
  }
  return report(status, context, NAX_MAJOR_OK, 0, "value set");
}

int NAX_Attach(NAX_CONTEXT *context, NaxStatus *status) {
  if (context == nullptr) return report(status, context, NAX_MAJOR_FAILURE, 1, "no context");
  // FIPS mode takes the system's FIPS provider when one is installed; without it the mode is
  // emulated (the flag is set, the version text says so), never refused.
  context->fipsProvider = context->fips && OSSL_PROVIDER_available(nullptr, "fips") == 1;
  context->attached = true;
  // With FIPS mode on and no provider installed the text ends in "FIPS mode emulated"; with the
  // mode off no provider is looked for and the text is plain "attached".
  return report(status, context, NAX_MAJOR_OK, 0, context->fips && !context->fipsProvider ? "attached, FIPS mode emulated" : "attached");
}

// Stops at the first failing answer, and the minor code tells which one: 10 for SHA-1, 11 for MD5,
// 12 for RSA. It does not require an attach.
int NAX_SelfTest(NAX_CONTEXT *context, NaxStatus *status) {
  if (context == nullptr) return report(status, context, NAX_MAJOR_FAILURE, 1, "no context");
  if (!digestAnswer("SHA1", kSha1Abc)) return report(status, context, NAX_MAJOR_FAILURE, 10, "SHA-1 known answer failed");
  if (!digestAnswer("MD5", kMd5Abc)) return report(status, context, NAX_MAJOR_FAILURE, 11, "MD5 known answer failed");
  if (!rsaAnswer()) return report(status, context, NAX_MAJOR_FAILURE, 12, "RSA verification known answer failed");
  return report(status, context, NAX_MAJOR_OK, 0, "self test passed");
}

// A buffer that is too small gets a shortened, terminated text and the call still reports success:
// with size 3, "off" comes back as "of".
int NAX_GetValue(NAX_CONTEXT *context, int valueId, char *buffer, int size, NaxStatus *status) {
  if (context == nullptr || buffer == nullptr || size < 1) return report(status, context, NAX_MAJOR_FAILURE, 1, "no context or buffer");
  switch (valueId) {
    case NAX_VALUE_FIPS_MODE:
      std::snprintf(buffer, static_cast<size_t>(size), "%s", context->fips ? "on" : "off");
      break;
    case NAX_VALUE_VERSION:
      // The suffix depends on fipsProvider, which NAX_Attach fills in, so in FIPS mode the text is
      // meaningful after the attach.
      std::snprintf(buffer, static_cast<size_t>(size), "NAX 7.0 over %s%s", OpenSSL_version(OPENSSL_VERSION),
                    context->fips && !context->fipsProvider ? " (FIPS emulated)" : "");
      break;
    default:
      return report(status, context, NAX_MAJOR_FAILURE, 3, "unknown value");
  }
  return report(status, context, NAX_MAJOR_OK, 0, "value read");
}

// Accepts null. The status is reported without a context because it has just been deleted, so
// mode_flags is 0.
int NAX_Cleanup(NAX_CONTEXT *context, NaxStatus *status) {
  delete context;
  return report(status, nullptr, NAX_MAJOR_OK, 0, "cleaned up");
}

// The entropy estimate of 0.0 mixes the bytes in without counting them as randomness, so a
// predictable seed does not make the generator believe it is better filled.
void NAX_RAND_seed(const void *buffer, int length) {
  if (buffer != nullptr && length > 0) RAND_add(buffer, length, 0.0);
}

const NAX_EVP_MD *NAX_EVP_get_digestbyname(const char *name) {
  return name == nullptr ? nullptr : reinterpret_cast<const NAX_EVP_MD *>(EVP_get_digestbyname(name));
}
NAX_EVP_MD_CTX *NAX_EVP_MD_CTX_new(void) { return reinterpret_cast<NAX_EVP_MD_CTX *>(EVP_MD_CTX_new()); }
// Resets an existing context from NAX_EVP_MD_CTX_new; it is not meant for raw, uninitialised
// memory.
void NAX_EVP_MD_CTX_init(NAX_EVP_MD_CTX *c) { EVP_MD_CTX_reset(ctx(c)); }
int NAX_EVP_DigestInit(NAX_EVP_MD_CTX *c, const NAX_EVP_MD *m) { return EVP_DigestInit(ctx(c), md(m)); }
void NAX_EVP_MD_CTX_free(NAX_EVP_MD_CTX *c) { EVP_MD_CTX_free(ctx(c)); }
int NAX_EVP_DigestUpdate(NAX_EVP_MD_CTX *c, const void *data, size_t length) { return EVP_DigestUpdate(ctx(c), data, length); }
// 1 means the signature is valid, 0 that it is not, and a negative value another error, so callers
// must compare with 1 and not merely test for non-zero.
int NAX_EVP_VerifyFinal(NAX_EVP_MD_CTX *c, const unsigned char *signature, unsigned int length, NAX_EVP_PKEY *key) {
  return EVP_VerifyFinal(ctx(c), signature, length, pkey(key));
}
// The context is emptied but still allocated; it can be initialised again and still needs
// NAX_EVP_MD_CTX_free.
int NAX_EVP_MD_CTX_cleanup(NAX_EVP_MD_CTX *c) { return EVP_MD_CTX_reset(ctx(c)); }
int NAX_EVP_MD_size(const NAX_EVP_MD *m) { return EVP_MD_get_size(md(m)); }
int NAX_EVP_MD_CTX_copy(NAX_EVP_MD_CTX *out, const NAX_EVP_MD_CTX *in) { return EVP_MD_CTX_copy(ctx(out), ctx(in)); }
// The digest is borrowed from the context and must not be freed.
const NAX_EVP_MD *NAX_EVP_MD_CTX_md(const NAX_EVP_MD_CTX *c) {
  return reinterpret_cast<const NAX_EVP_MD *>(EVP_MD_CTX_get0_md(ctx(c)));
}
// EVP_DigestFinal also resets the context. To read an intermediate hash and go on, copy the
// context first and finish the copy.
int NAX_EVP_DigestFinal(NAX_EVP_MD_CTX *c, unsigned char *digest, unsigned int *length) {
  return EVP_DigestFinal(ctx(c), digest, length);
}
NAX_EVP_ENCODE_CTX *NAX_EVP_ENCODE_CTX_new(void) { return reinterpret_cast<NAX_EVP_ENCODE_CTX *>(EVP_ENCODE_CTX_new()); }
void NAX_EVP_ENCODE_CTX_free(NAX_EVP_ENCODE_CTX *c) { EVP_ENCODE_CTX_free(enc(c)); }
void NAX_EVP_DecodeInit(NAX_EVP_ENCODE_CTX *c) { EVP_DecodeInit(enc(c)); }
// Returns -1 for bad input, 0 at the end of the data and 1 when more may follow. Four input
// characters give up to three output bytes.
int NAX_EVP_DecodeUpdate(NAX_EVP_ENCODE_CTX *c, unsigned char *out, int *outLength, const unsigned char *in, int inLength) {
  return EVP_DecodeUpdate(enc(c), out, outLength, in, inLength);
}
int NAX_EVP_DecodeFinal(NAX_EVP_ENCODE_CTX *c, unsigned char *out, int *outLength) { return EVP_DecodeFinal(enc(c), out, outLength); }
NAX_EVP_PKEY *NAX_EVP_PKEY_new(void) { return reinterpret_cast<NAX_EVP_PKEY *>(EVP_PKEY_new()); }
// Moves *bytes past the key it has read, so callers who need the start must keep their own
// pointer.
NAX_EVP_PKEY *NAX_d2i_PublicKey(int type, NAX_EVP_PKEY **key, const unsigned char **bytes, long length) {
  return reinterpret_cast<NAX_EVP_PKEY *>(d2i_PublicKey(type, reinterpret_cast<EVP_PKEY **>(key), bytes, length));
}
// For RSA this is the modulus length, which is also the signature length: 256 bytes for a 2048-bit
// key.
int NAX_EVP_PKEY_size(const NAX_EVP_PKEY *key) { return EVP_PKEY_get_size(pkey(key)); }
void NAX_EVP_PKEY_free(NAX_EVP_PKEY *key) { EVP_PKEY_free(pkey(key)); }

}  // extern "C"
