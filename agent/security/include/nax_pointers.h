// Entry points of the crypto library, called only through these pointers. The loader binds
// them when it loads the library and empties them when it unloads it; while a pointer is empty
// every operation that needs it fails cleanly. The digest calls follow the usual EVP rule:
// 1 is success, anything else failure. The library's types and signatures are those of its
// own header.
#pragma once
#include <cstddef>

#include "vallox_nax.h"

using NaxGetDigestByNameFn = decltype(&NAX_EVP_get_digestbyname);
using NaxMdCtxNewFn = decltype(&NAX_EVP_MD_CTX_new);
using NaxMdCtxInitFn = decltype(&NAX_EVP_MD_CTX_init);
using NaxDigestInitFn = decltype(&NAX_EVP_DigestInit);
using NaxMdCtxFreeFn = decltype(&NAX_EVP_MD_CTX_free);
using NaxDigestUpdateFn = decltype(&NAX_EVP_DigestUpdate);
using NaxMdSizeFn = decltype(&NAX_EVP_MD_size);
using NaxMdCtxCopyFn = decltype(&NAX_EVP_MD_CTX_copy);
using NaxMdCtxMdFn = decltype(&NAX_EVP_MD_CTX_md);
using NaxDigestFinalFn = decltype(&NAX_EVP_DigestFinal);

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
