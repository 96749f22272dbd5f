// The crypto library's start-up and the signature check of downloaded agent files. Each library
// call fills a status record whose major code 2 is a failure (any nonzero one for the self test).
#include "qel_rsa.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "qel_signing_key.h"
#include "vallox_loader.h"
#include "vallox_net_trace.h"

// Starts the crypto library, decodes the RSA public key and checks a file against its signature.
// initQelRSAContext loads the library, then makes the context, then reads the key, and each step
// needs the one before it. The results stay in ctx and pubKey, which verifySignature reads on each
// call and refuses to work without. disposeQelRSAContext goes the other way, key first and library
// last, because freeing goes through pointers that unloading the library sets to null.
NAX_CONTEXT *ctx = nullptr;
NAX_EVP_PKEY *pubKey = nullptr;

namespace {

constexpr int kVersionSize = 79;
constexpr int kReadBlock = 1024;

// The seed handed to the random generator at start-up: a text of ours, zero padded.
constexpr char kSeedText[] = "zelagent crypto start-up seed, mixed into the system's entropy.";
// The text fills bytes 0 to 62 of the 80, so bytes 63 to 79 stay zero. A changed text has to
// change this number too.
static_assert(sizeof kSeedText - 1 == 63);
struct Seed {
  unsigned char bytes[80] = {};
  constexpr Seed() {
    for (size_t i = 0; i < sizeof kSeedText - 1; ++i) bytes[i] = static_cast<unsigned char>(kSeedText[i]);
  }
};
constexpr Seed kSeed;

const char *g_keyText = kBuiltInPublicKeyText;

// The format must take two integers and then a string, in that order, as both formats used in this
// file do.
void statusError(const char *format, const NaxStatus &st) {
  NET_ERROR(format, VLG_PARM_INT, st.major_rc, VLG_PARM_INT, st.minor_rc, VLG_PARM_STRING, st.description, VLG_PARM_END);
}

constexpr const char *kStatusFormat = "Error - NAX Status=majRC:(%d)-minRC:(%d) description=(%s)";

struct MdCtxFree {
  void operator()(NAX_EVP_MD_CTX *c) const { vlxnax_evp_md_ctx_free(c); }
};

}  // namespace

const char *signingKeyText(void) { return g_keyText; }

// Keeps the pointer, not a copy, so the text must outlive its use. A key already held in pubKey
// does not change until setPublicKey runs again.
void setSigningKeyTextForTest(const char *text) { g_keyText = text != nullptr ? text : kBuiltInPublicKeyText; }

NAX_CONTEXT *initNaxCrypto(const char *valloxDir, int fips) {
  // Just the value 1 turns fips mode on; 0, 2 or -1 all give "off".
  const bool on = fips == 1;
  NET_MIN(on ? "Initializing NAX in fips mode ..." : "Initializing NAX NOT in fips mode ...", VLG_PARM_END);
  NET_MIN("NAX installation directory is %s ...", VLG_PARM_STRING, valloxDir != nullptr ? valloxDir : "", VLG_PARM_END);
  if (!naxBound() || valloxDir == nullptr) return nullptr;
  NaxStatus st{};
  NAX_CONTEXT *c = vlxnax_init(valloxDir, &st);
  if (c == nullptr || st.major_rc == NAX_MAJOR_FAILURE) {
    statusError(kStatusFormat, st);
    // The status was traced first, since this call reuses the same record.
    if (c != nullptr) vlxnax_cleanup(c, &st);
    return nullptr;
  }
  // Every failure from here cleans the context up.
  auto fail = [&](const char *format) -> NAX_CONTEXT * {
    // st is captured by reference, so the trace shows the codes of the call that has just failed.
    // The cleanup then gets a record of its own.
    statusError(format, st);
    NaxStatus ignored{};
    vlxnax_cleanup(c, &ignored);
    return nullptr;
  };
  const char *mode = on ? "on" : "off";
  NET_MIN("Setting nax fips mode to (%s) ...", VLG_PARM_STRING, mode, VLG_PARM_END);
  // Failure can show in the return value or in the record, so either one ends the start.
  if (vlxnax_set_value(c, NAX_VALUE_FIPS_MODE, mode, &st) == NAX_MAJOR_FAILURE || st.major_rc == NAX_MAJOR_FAILURE)
    return fail(kStatusFormat);
  NET_MIN("Attaching to nax context...", VLG_PARM_END);
  if (vlxnax_attach(c, &st) == NAX_MAJOR_FAILURE || st.major_rc == NAX_MAJOR_FAILURE) return fail(kStatusFormat);
  NET_MIN((st.mode_flags & NAX_MODE_FIPS) != 0 ? "Nax is operating in fips mode..." : "Nax is NOT operating in fips mode...",
            VLG_PARM_END);
  if (on) {
    NET_MIN("Performing FIPS 140-2 self test...", VLG_PARM_END);
    // The outcome is read from the record alone. This step runs in fips mode only, before the
    // context is handed to any caller.
    vlxnax_self_test(c, &st);
    if (st.major_rc != 0) return fail("Self Test Function Failed  - NAX Status=majRC:(%d)-minRC:(%d) description=(%s)");
    NET_MIN("Self test passed!", VLG_PARM_END);
  }
  NET_MIN("Getting nax version...", VLG_PARM_END);
  char version[kVersionSize + 1] = {};
  // The library is told 79 while the array has 80 zeroed bytes, so the text stays terminated even
  // if all 79 are filled.
  vlxnax_get_value(c, NAX_VALUE_VERSION, version, kVersionSize, &st);
  if (st.major_rc == NAX_MAJOR_FAILURE) return fail(kStatusFormat);
  NET_MIN("Nax version is %s", VLG_PARM_STRING, version, VLG_PARM_END);
  NET_MIN("Inizialinzing random seed...", VLG_PARM_END);
  vlxnax_rand_seed(kSeed.bytes, sizeof kSeed.bytes);
  return c;
}

// Overwrites ctx without releasing it, so an earlier context must go through disposeContext first.
// After a failure ctx is null.
int setContext(const char *valloxDir, int fips) {
  ctx = initNaxCrypto(valloxDir, fips);
  return ctx != nullptr ? 0 : -1;
}

void disposeContext(void) {
  if (ctx == nullptr) return;
  NaxStatus st{};
  // The pointer is null once the library is unloaded; the context is then just forgotten.
  if (vlxnax_cleanup != nullptr) vlxnax_cleanup(ctx, &st);
  ctx = nullptr;
}

int setPublicKey(void) {
  pubKey = read_public_key(ctx);
  return pubKey != nullptr ? 0 : -1;
}

void disposePublicKey(void) {
  if (pubKey != nullptr && vlxnax_evp_pkey_free != nullptr) vlxnax_evp_pkey_free(pubKey);
  pubKey = nullptr;
}

int initQelRSAContext(const char *valloxDir, int fips) {
  NET_MIN("initQelRSAContext()", VLG_PARM_END);
  NET_MIN(fips == 1 ? "Initializing NAX environment in fips mode ..." : "Initializing NAX environment NOT in fips mode ...",
            VLG_PARM_END);
  NET_MIN("Loading NAX libraries ...", VLG_PARM_END);
  if (loadNAX(valloxDir) != 0) {
    NET_ERROR("Error during loading of NAX libraries...", VLG_PARM_END);
    return -1;
  }
  if (setContext(valloxDir, fips) != 0) {
    NET_ERROR("Couldn't set context ...", VLG_PARM_END);
    return -1;
  }
  if (setPublicKey() != 0) {
    NET_ERROR("Couldn't set public key ...", VLG_PARM_END);
    disposeContext();
    return -1;
  }
  return 0;
}

// unloadNAX clears the handle only when the close succeeds, so a handle that is still set means
// failure here.
int disposeQelRSAContext(void) {
  disposePublicKey();
  disposeContext();
  unloadNAX();
  return hNaxsLibInst == nullptr ? 0 : -1;
}

// Returns the decoded byte count, -1 for a null context and 0 for every other failure or an empty
// result. With *out null it allocates the buffer and the caller frees it; otherwise the caller's
// buffer must be large enough for the decoded bytes.
int uvor_do_b64decode_string(NAX_CONTEXT *context, const char *text, int size, unsigned char **out) {
  if (context == nullptr) return -1;
  if (text == nullptr || size <= 0 || out == nullptr || !naxBound()) return 0;
  const bool allocated = *out == nullptr;
  // Base64 turns 4 characters into at most 3 bytes, so a buffer as long as the text is enough: 400
  // characters need no more than 300 bytes.
  if (allocated && (*out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)))) == nullptr) return 0;
  NAX_EVP_ENCODE_CTX *e = vlxnax_evp_encode_ctx_new();
  int n = 0, m = 0;
  bool ok = e != nullptr;
  if (ok) {
    vlxnax_evp_decode_init(e);
    ok = vlxnax_evp_decode_update(e, *out, &n, reinterpret_cast<const unsigned char *>(text), size) >= 0 &&
         vlxnax_evp_decode_final(e, *out + n, &m) == 1;
    vlxnax_evp_encode_ctx_free(e);
  }
  // Only a buffer allocated here is freed and set back to null; one passed in stays with its
  // owner.
  if (!ok || n + m == 0) {
    if (allocated) {
      std::free(*out);
      *out = nullptr;
    }
    return 0;
  }
  return n + m;
}

NAX_EVP_PKEY *read_public_key(NAX_CONTEXT *context) {
  if (context == nullptr || !naxBound()) return nullptr;
  NAX_EVP_PKEY *key = vlxnax_evp_pkey_new();
  if (key == nullptr) return nullptr;
  unsigned char *der = nullptr;
  int n = uvor_do_b64decode_string(context, g_keyText, static_cast<int>(std::strlen(g_keyText)), &der);
  // The parser gets the address of p, not of der, so free below still receives the start of the
  // block whatever happens to p.
  const unsigned char *p = der;
  NAX_EVP_PKEY *made = n > 0 ? vlxnax_d2i_public_key(NAX_EVP_PKEY_RSA, &key, &p, n) : nullptr;
  std::free(der);
  if (made == nullptr) {
    vlxnax_evp_pkey_free(key);
    return nullptr;
  }
  return made;
}

int signatureLength(void) {
  if (pubKey == nullptr || vlxnax_evp_pkey_size == nullptr) return -1;
  return vlxnax_evp_pkey_size(pubKey);
}

// Reads the whole file from its start, whatever the current position, so the stream must be
// seekable. The caller frees the buffer; *length is written only on success.
unsigned char *readFile(FILE *file, long *length) {
  if (file == nullptr || length == nullptr) return nullptr;
  if (std::fseek(file, 0, SEEK_END) != 0) return nullptr;
  long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
  // The extra byte keeps the request above zero, so an empty file gives a real buffer and not a
  // null that would look like a failure.
  auto *buffer = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size) + 1));
  if (buffer == nullptr) return nullptr;
  long done = 0;
  while (done < size) {
    // A file of 2500 bytes is read as 1024, 1024 and 452.
    size_t want = static_cast<size_t>(size - done < kReadBlock ? size - done : kReadBlock);
    size_t got = std::fread(buffer + done, 1, want, file);
    if (got == 0) break;
    done += static_cast<long>(got);
  }
  // A read that stops short is a failure: a part of the file is not the file.
  if (done != size || std::ferror(file)) {
    std::free(buffer);
    return nullptr;
  }
  *length = size;
  return buffer;
}

// Returns 0 only when the signature matches. A mismatch, a read error and a missing key all give
// -1, so the caller can't tell them apart.
int verifySignature(FILE *file, const unsigned char *signature) {
  if (file == nullptr || signature == nullptr || ctx == nullptr || pubKey == nullptr || !naxBound()) return -1;
  // The key's size is also taken as the signature's length, so the caller's buffer must hold at
  // least that many bytes; signatureLength gives the same number.
  const int length = vlxnax_evp_pkey_size(pubKey);
  const NAX_EVP_MD *md = vlxnax_evp_get_digestbyname("SHA1");
  std::unique_ptr<NAX_EVP_MD_CTX, MdCtxFree> md_ctx(vlxnax_evp_md_ctx_new());
  if (length <= 0 || md == nullptr || !md_ctx) return -1;
  vlxnax_evp_md_ctx_init(md_ctx.get());
  if (vlxnax_evp_verify_init(md_ctx.get(), md) != 1) return -1;
  long size = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> data(readFile(file, &size), &std::free);
  if (!data) return -1;
  if (vlxnax_evp_verify_update(md_ctx.get(), data.get(), static_cast<size_t>(size)) != 1) return -1;
  return vlxnax_evp_verify_final(md_ctx.get(), signature, static_cast<unsigned int>(length), pubKey) == 1 ? 0 : -1;
}
