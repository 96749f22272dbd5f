// Stand-in for the crypto library's digest entry points, over OpenSSL's EVP interface. The
// functions carry the library's own symbol names, so that a loader can later find them in a
// shared build of this stand-in; until then tests bind them directly.
#pragma once
#include "nax_pointers.h"

extern "C" {
const NAX_EVP_MD *NAX_EVP_get_digestbyname(const char *name);
NAX_EVP_MD_CTX *NAX_EVP_MD_CTX_new();
void NAX_EVP_MD_CTX_init(NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestInit(NAX_EVP_MD_CTX *ctx, const NAX_EVP_MD *md);
void NAX_EVP_MD_CTX_free(NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestUpdate(NAX_EVP_MD_CTX *ctx, const void *data, size_t length);
int NAX_EVP_MD_size(const NAX_EVP_MD *md);
int NAX_EVP_MD_CTX_copy(NAX_EVP_MD_CTX *out, const NAX_EVP_MD_CTX *in);
const NAX_EVP_MD *NAX_EVP_MD_CTX_md(const NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestFinal(NAX_EVP_MD_CTX *ctx, unsigned char *digest, unsigned int *length);
}

// Points the crypto library's digest pointers at the stand-in, or empties them again.
void standinNaxBindDigests();
void standinNaxUnbindDigests();
