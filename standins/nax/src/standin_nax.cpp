// Binding of the digest pointers to the statically linked crypto library stand-in.
#include "standin_nax.h"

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
