// The crypto library's entry points, empty until the library is bound.
#include "nax_pointers.h"

NaxGetDigestByNameFn vlxnax_evp_get_digestbyname = nullptr;
NaxMdCtxNewFn vlxnax_evp_md_ctx_new = nullptr;
NaxMdCtxInitFn vlxnax_evp_md_ctx_init = nullptr;
NaxDigestInitFn vlxnax_evp_digest_init = nullptr;
NaxMdCtxFreeFn vlxnax_evp_md_ctx_free = nullptr;
NaxDigestUpdateFn vlxnax_evp_digest_update = nullptr;
NaxMdSizeFn vlxnax_evp_md_size = nullptr;
NaxMdCtxCopyFn vlxnax_evp_md_ctx_copy = nullptr;
NaxMdCtxMdFn vlxnax_evp_md_ctx_md = nullptr;
NaxDigestFinalFn vlxnax_evp_digest_final = nullptr;
