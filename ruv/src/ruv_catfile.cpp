// Catalog file reading and checking. Everything read from the file is checked before it is
// used: a damaged set or message counts as missing, so callers fall back to their default text.
#include "ruv_catfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ruv_catformat.h"

namespace {

// Reads exactly `len` bytes at `off`; false on a short read or an error.
bool read_at(int fd, void *buf, size_t len, int64_t off) {
  auto *p = static_cast<char *>(buf);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
    off += n;
  }
  return true;
}

// True when [off, off + len) lies inside a file of `size` bytes.
bool in_file(int64_t off, int64_t len, int64_t size) {
  return off >= 0 && len >= 0 && off <= size && len <= size - off;
}

struct CatDeleter {
  void operator()(MCCatT *c) const { ruv_catfile_release(c); }
};

int copy_bytes(void *, const char *in, int inLen, char *out, unsigned outSize) {
  int n = std::min<int>(inLen, static_cast<int>(outSize));
  std::memcpy(out, in, static_cast<size_t>(n));
  return n;
}

}  // namespace

MCCatT *ruv_catfile_open(const char *path) {
  if (!path) return nullptr;
  std::unique_ptr<MCCatT, CatDeleter> cat(static_cast<MCCatT *>(std::calloc(1, sizeof(MCCatT))));
  if (!cat) return nullptr;
  cat->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (cat->fd < 0) return nullptr;
  struct stat st;
  if (fstat(cat->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  cat->fileSize = st.st_size;

  MCHeaderT h;
  if (!read_at(cat->fd, &h, sizeof h, 0)) return nullptr;
  ntoh_MCHeaderT(&h);
  if (std::memcmp(h.magic, kCatMagic, sizeof h.magic) != 0 || h.majorVersion != kCatMajorVersion ||
      h.numSets <= 0)
    return nullptr;
  // Every set record takes 28 bytes of its own after the header.
  const int64_t maxRecords = (cat->fileSize - static_cast<int64_t>(sizeof h)) / static_cast<int64_t>(sizeof(MCSetTDisk));
  if (h.numSets > maxRecords) return nullptr;

  cat->sets = static_cast<MCSetT *>(std::calloc(static_cast<size_t>(h.numSets), sizeof(MCSetT)));
  if (!cat->sets) return nullptr;
  int64_t off = h.firstSet;
  // Placeholders count towards the walk too, so a cyclic chain ends after maxRecords steps.
  for (int64_t steps = 0; cat->setCount < h.numSets; steps++) {
    if (steps >= maxRecords || !in_file(off, sizeof(MCSetTDisk), cat->fileSize)) return nullptr;
    MCSetTDisk d;
    if (!read_at(cat->fd, &d, sizeof d, off)) return nullptr;
    ntoh_MCSetTDisk(&d);
    off = d.nextSet;
    if (d.invalid != 0) continue;
    if (cat->setCount > 0 && d.setId <= cat->sets[cat->setCount - 1].id) return nullptr;
    MCSetT &s = cat->sets[cat->setCount++];
    s.id = d.setId;
    s.nextOffset = d.nextSet;
    s.msgOffset = d.msgs;
    s.textOffset = d.text;
    s.textLength = d.textLength;
    s.msgCount = d.numMsgs;
    s.state = -1;
  }
  return cat.release();
}

void ruv_catfile_release(MCCatT *cat) {
  if (!cat) return;
  if (cat->fd >= 0) close(cat->fd);
  for (int32_t i = 0; cat->sets && i < cat->setCount; i++) std::free(cat->sets[i].area);
  std::free(cat->sets);
  std::free(cat);
}

int ruv_catfile_load_set(MCCatT *cat, MCSetT *set, const ruv_catfile_conv *conv) {
  if (!cat || !set) return -1;
  if (set->state == 0) return 0;
  if (set->state != -1) return -1;
  const int64_t msgBytes = static_cast<int64_t>(set->msgCount) * static_cast<int64_t>(sizeof(MCMsgTDisk));
  if (set->msgCount < 0 || !in_file(set->textOffset, set->textLength, cat->fileSize) ||
      !in_file(set->msgOffset, msgBytes, cat->fileSize)) {
    set->state = 1;
    return -1;
  }
  const size_t count = static_cast<size_t>(set->msgCount);
  const size_t textLen = static_cast<size_t>(set->textLength);
  const size_t total = count * sizeof(MCMsgT) + textLen * 5;
  std::unique_ptr<char, decltype(&std::free)> area(static_cast<char *>(std::malloc(total ? total : 1)), &std::free);
  if (!area) return -1;
  auto *msgs = reinterpret_cast<MCMsgT *>(area.get());
  char *text = area.get() + count * sizeof(MCMsgT);
  char *defRegion = text + textLen;
  char *convRegion = defRegion + 2 * textLen;
  std::vector<MCMsgTDisk> recs;
  try {
    recs.resize(count);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  if (!read_at(cat->fd, text, textLen, set->textOffset) ||
      !read_at(cat->fd, recs.data(), count * sizeof(MCMsgTDisk), set->msgOffset))
    return -1;

  ruv_catfile_conv copy{copy_bytes, nullptr};
  if (!conv || !conv->convert) conv = &copy;
  size_t used = 0;  // running total of the per-message buffers
  for (size_t i = 0; i < count; i++) {
    MCMsgTDisk r = recs[i];
    ntoh_MCMsgTDisk(&r);
    if (r.msgId < 1 || (i > 0 && r.msgId <= msgs[i - 1].id)) {
      set->state = 1;  // the search needs ascending ids: the whole set is unusable
      return -1;
    }
    MCMsgT &m = msgs[i];
    m = MCMsgT{r.msgId, nullptr, nullptr, nullptr, r.textOffset};
    if (r.textOffset < 0 || static_cast<size_t>(r.textOffset) >= textLen) continue;
    const char *t = text + r.textOffset;
    const void *nul = std::memchr(t, '\0', textLen - static_cast<size_t>(r.textOffset));
    if (!nul) continue;
    const size_t len = static_cast<size_t>(static_cast<const char *>(nul) - t);
    const size_t need = 2 * len + 1;
    if (need > 2 * textLen - used) continue;  // shared texts would overrun the region
    m.utf8 = t;
    m.defText = defRegion + used;
    m.convBuf = convRegion + used;
    used += need;
    // The converter gets 2*L bytes, so that the NUL never replaces part of a character.
    int n = conv->convert(conv->ctx, t, static_cast<int>(len), m.defText, static_cast<unsigned>(need - 1));
    m.defText[std::clamp<int>(n, 0, static_cast<int>(need - 1))] = '\0';
    m.convBuf[0] = '\0';
  }
  set->msgs = msgs;
  set->area = area.release();
  set->state = 0;
  return 0;
}

MCSetT *MCGetSet(MCCatT *cat, int id, const ruv_catfile_conv *conv) {
  if (!cat || id < 0) return nullptr;
  MCSetT *end = cat->sets + cat->setCount;
  MCSetT *s = std::lower_bound(cat->sets, end, id, [](const MCSetT &a, int v) { return a.id < v; });
  if (s == end || s->id != id) return nullptr;
  if (s->state == -1) ruv_catfile_load_set(cat, s, conv);
  return s;
}

MCMsgT *MCGetMsg(MCSetT *set, int id) {
  if (!set || set->state != 0 || id < 1) return nullptr;
  MCMsgT *end = set->msgs + set->msgCount;
  MCMsgT *m = std::lower_bound(set->msgs, end, id, [](const MCMsgT &a, int v) { return a.id < v; });
  if (m == end || m->id != id || !m->utf8) return nullptr;
  return m;
}
