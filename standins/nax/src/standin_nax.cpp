// Digest entry points of the crypto library stand-in: each is a thin cast over OpenSSL 3's EVP
// call of the same meaning.
#include "standin_nax.h"

#include <openssl/evp.h>

namespace {

const EVP_MD *md(const NAX_EVP_MD *m) { return reinterpret_cast<const EVP_MD *>(m); }
EVP_MD_CTX *ctx(NAX_EVP_MD_CTX *c) { return reinterpret_cast<EVP_MD_CTX *>(c); }
const EVP_MD_CTX *ctx(const NAX_EVP_MD_CTX *c) { return reinterpret_cast<const EVP_MD_CTX *>(c); }

}  // namespace

extern "C" {

const NAX_EVP_MD *NAX_EVP_get_digestbyname(const char *name) {
  return reinterpret_cast<const NAX_EVP_MD *>(EVP_get_digestbyname(name));
}
NAX_EVP_MD_CTX *NAX_EVP_MD_CTX_new() { return reinterpret_cast<NAX_EVP_MD_CTX *>(EVP_MD_CTX_new()); }
void NAX_EVP_MD_CTX_init(NAX_EVP_MD_CTX *c) { EVP_MD_CTX_reset(ctx(c)); }
int NAX_EVP_DigestInit(NAX_EVP_MD_CTX *c, const NAX_EVP_MD *m) { return EVP_DigestInit(ctx(c), md(m)); }
void NAX_EVP_MD_CTX_free(NAX_EVP_MD_CTX *c) { EVP_MD_CTX_free(ctx(c)); }
int NAX_EVP_DigestUpdate(NAX_EVP_MD_CTX *c, const void *data, size_t length) {
  return EVP_DigestUpdate(ctx(c), data, length);
}
int NAX_EVP_MD_size(const NAX_EVP_MD *m) { return EVP_MD_get_size(md(m)); }
int NAX_EVP_MD_CTX_copy(NAX_EVP_MD_CTX *out, const NAX_EVP_MD_CTX *in) { return EVP_MD_CTX_copy(ctx(out), ctx(in)); }
const NAX_EVP_MD *NAX_EVP_MD_CTX_md(const NAX_EVP_MD_CTX *c) {
  return reinterpret_cast<const NAX_EVP_MD *>(EVP_MD_CTX_get0_md(ctx(c)));
}
int NAX_EVP_DigestFinal(NAX_EVP_MD_CTX *c, unsigned char *digest, unsigned int *length) {
  return EVP_DigestFinal(ctx(c), digest, length);
}

}  // extern "C"

void standinNaxBindDigests() {
  vlxnax_evp_get_digestbyname = NAX_EVP_get_digestbyname;
  vlxnax_evp_md_ctx_new = NAX_EVP_MD_CTX_new;
  vlxnax_evp_md_ctx_init = NAX_EVP_MD_CTX_init;
  vlxnax_evp_digest_init = NAX_EVP_DigestInit;
  vlxnax_evp_md_ctx_free = NAX_EVP_MD_CTX_free;
  vlxnax_evp_digest_update = NAX_EVP_DigestUpdate;
  vlxnax_evp_md_size = NAX_EVP_MD_size;
  vlxnax_evp_md_ctx_copy = NAX_EVP_MD_CTX_copy;
  vlxnax_evp_md_ctx_md = NAX_EVP_MD_CTX_md;
  vlxnax_evp_digest_final = NAX_EVP_DigestFinal;
}

void standinNaxUnbindDigests() {
  vlxnax_evp_get_digestbyname = nullptr;
  vlxnax_evp_md_ctx_new = nullptr;
  vlxnax_evp_md_ctx_init = nullptr;
  vlxnax_evp_digest_init = nullptr;
  vlxnax_evp_md_ctx_free = nullptr;
  vlxnax_evp_digest_update = nullptr;
  vlxnax_evp_md_size = nullptr;
  vlxnax_evp_md_ctx_copy = nullptr;
  vlxnax_evp_md_ctx_md = nullptr;
  vlxnax_evp_digest_final = nullptr;
}
