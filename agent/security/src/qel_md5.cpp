// MD5 digests through the crypto library's digest interface: the bytes fed in one update (a
// buffer) or in blocks (a file or descriptor), the context copied and checked before it is
// finalised.
#include "qel_md5.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "nax_pointers.h"

namespace {

constexpr int kMd5Size = 16;
constexpr int kMaxChunk = 512;

struct CtxFree {
  void operator()(NAX_EVP_MD_CTX *ctx) const { vlxnax_evp_md_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<NAX_EVP_MD_CTX, CtxFree>;

// A context started on MD5; empty when the library is unbound or a step fails.
Ctx startMd5() {
  if (!naxBound()) return nullptr;
  const NAX_EVP_MD *md = vlxnax_evp_get_digestbyname("MD5");
  if (md == nullptr) return nullptr;
  Ctx ctx(vlxnax_evp_md_ctx_new());
  if (!ctx) return nullptr;
  vlxnax_evp_md_ctx_init(ctx.get());
  if (vlxnax_evp_digest_init(ctx.get(), md) != 1) return nullptr;
  return ctx;
}

int finishMd5(const Ctx &ctx, unsigned char *digest) {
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

bool validChunk(int chunk) { return chunk >= 1 && chunk <= kMaxChunk; }

}  // namespace

int hashMd5FromBuffer(const void *bytes, size_t length, unsigned char *digest) {
  if (digest == nullptr || (bytes == nullptr && length != 0)) return -1;
  Ctx ctx = startMd5();
  if (!ctx || vlxnax_evp_digest_update(ctx.get(), bytes, length) != 1) return -1;
  return finishMd5(ctx, digest);
}

int hashMd5(int chunk, FILE *file, unsigned char *digest) {
  if (!validChunk(chunk) || file == nullptr || digest == nullptr) return -1;
  Ctx ctx = startMd5();
  if (!ctx) return -1;
  unsigned char block[kMaxChunk];
  for (;;) {
    size_t n = std::fread(block, 1, static_cast<size_t>(chunk), file);
    // The short last block counts too.
    if (n > 0 && vlxnax_evp_digest_update(ctx.get(), block, n) != 1) return -1;
    if (n < static_cast<size_t>(chunk)) {
      if (std::ferror(file)) return -1;
      break;
    }
  }
  return finishMd5(ctx, digest);
}

int hashMd5LL(int chunk, int fd, unsigned char *digest) {
  if (!validChunk(chunk) || fd < 0 || digest == nullptr) return -1;
  Ctx ctx = startMd5();
  if (!ctx) return -1;
  unsigned char block[kMaxChunk];
  for (;;) {
    ssize_t n = ::read(fd, block, static_cast<size_t>(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    if (vlxnax_evp_digest_update(ctx.get(), block, static_cast<size_t>(n)) != 1) return -1;
  }
  return finishMd5(ctx, digest);
}
