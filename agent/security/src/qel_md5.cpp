// MD5 of a memory buffer through the crypto library's digest interface: the whole buffer in one
// update, the context copied and checked before it is finalised, as for file digests.
#include "qel_md5.h"

#include <cstring>
#include <memory>

#include "nax_pointers.h"

namespace {

constexpr int kMd5Size = 16;

struct CtxFree {
  void operator()(NAX_EVP_MD_CTX *ctx) const { vlxnax_evp_md_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<NAX_EVP_MD_CTX, CtxFree>;

}  // namespace

int hashMd5FromBuffer(const void *bytes, size_t length, unsigned char *digest) {
  if (!naxBound() || digest == nullptr || (bytes == nullptr && length != 0)) return -1;
  const NAX_EVP_MD *md = vlxnax_evp_get_digestbyname("MD5");
  if (md == nullptr) return -1;
  Ctx ctx(vlxnax_evp_md_ctx_new());
  if (!ctx) return -1;
  vlxnax_evp_md_ctx_init(ctx.get());
  if (vlxnax_evp_digest_init(ctx.get(), md) != 1) return -1;
  if (vlxnax_evp_digest_update(ctx.get(), bytes, length) != 1) return -1;
  Ctx copy(vlxnax_evp_md_ctx_new());
  if (!copy || vlxnax_evp_md_ctx_copy(copy.get(), ctx.get()) != 1) return -1;
  const NAX_EVP_MD *named = vlxnax_evp_md_ctx_md(copy.get());
  // The caller's buffer holds 16 bytes: any other digest size is a failure, not an overrun.
  if (named == nullptr || vlxnax_evp_md_size(named) != kMd5Size) return -1;
  unsigned char out[kMd5Size];
  unsigned int outLength = 0;
  if (vlxnax_evp_digest_final(ctx.get(), out, &outLength) != 1 || outLength != kMd5Size) return -1;
  std::memcpy(digest, out, kMd5Size);
  return 0;
}
