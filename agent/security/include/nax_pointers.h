// Entry points of the crypto library, called only through these pointers. The loader binds
// them when it loads the library and empties them when it unloads it; while a pointer is empty
// every operation that needs it fails cleanly. The digest calls follow the usual EVP rule:
// 1 is success, anything else failure.
#pragma once
#include <cstddef>

// Opaque objects of the crypto library.
struct NAX_EVP_MD;
struct NAX_EVP_MD_CTX;

extern "C" {
typedef const NAX_EVP_MD *(*NaxGetDigestByNameFn)(const char *name);
typedef NAX_EVP_MD_CTX *(*NaxMdCtxNewFn)();
typedef void (*NaxMdCtxInitFn)(NAX_EVP_MD_CTX *ctx);
typedef int (*NaxDigestInitFn)(NAX_EVP_MD_CTX *ctx, const NAX_EVP_MD *md);
typedef void (*NaxMdCtxFreeFn)(NAX_EVP_MD_CTX *ctx);
typedef int (*NaxDigestUpdateFn)(NAX_EVP_MD_CTX *ctx, const void *data, size_t length);
typedef int (*NaxMdSizeFn)(const NAX_EVP_MD *md);
typedef int (*NaxMdCtxCopyFn)(NAX_EVP_MD_CTX *out, const NAX_EVP_MD_CTX *in);
typedef const NAX_EVP_MD *(*NaxMdCtxMdFn)(const NAX_EVP_MD_CTX *ctx);
typedef int (*NaxDigestFinalFn)(NAX_EVP_MD_CTX *ctx, unsigned char *digest, unsigned int *length);
}

// Digest group, bound from the symbols named in the comments.
extern NaxGetDigestByNameFn vlxnax_evp_get_digestbyname;  // NAX_EVP_get_digestbyname
extern NaxMdCtxNewFn vlxnax_evp_md_ctx_new;               // NAX_EVP_MD_CTX_new
extern NaxMdCtxInitFn vlxnax_evp_md_ctx_init;             // NAX_EVP_MD_CTX_init
extern NaxDigestInitFn vlxnax_evp_digest_init;            // NAX_EVP_DigestInit
extern NaxMdCtxFreeFn vlxnax_evp_md_ctx_free;             // NAX_EVP_MD_CTX_free
extern NaxDigestUpdateFn vlxnax_evp_digest_update;        // NAX_EVP_DigestUpdate
extern NaxMdSizeFn vlxnax_evp_md_size;                    // NAX_EVP_MD_size
extern NaxMdCtxCopyFn vlxnax_evp_md_ctx_copy;             // NAX_EVP_MD_CTX_copy
extern NaxMdCtxMdFn vlxnax_evp_md_ctx_md;                 // NAX_EVP_MD_CTX_md
extern NaxDigestFinalFn vlxnax_evp_digest_final;          // NAX_EVP_DigestFinal
