// On-disk layout of a message catalog file: a header, a chain of set records, each set's
// message records and its NUL-ended UTF-8 texts. All integers are 32-bit big-endian; the
// conversions below turn a record read from a file into host order and back for writers.
#pragma once
#include <arpa/inet.h>
#include <cstdint>
#include <initializer_list>

inline constexpr char kCatMagic[8] = {'*', 'n', 'a', 'z', 'g', 'u', 'l', '*'};
inline constexpr int32_t kCatMajorVersion = 1;

struct MCHeaderT {
  char magic[8];
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t flags;
  int32_t numSets;
  int32_t firstSet;   // offset of the first set record
};

struct MCSetTDisk {
  int32_t setId;
  int32_t nextSet;    // offset of the next set record
  int32_t msgs;       // offset of the message records
  int32_t text;       // offset of the text data
  int32_t textLength;
  int32_t numMsgs;
  int32_t invalid;    // non-zero: placeholder, skipped
};

struct MCMsgTDisk {
  int32_t msgId;
  int32_t textOffset; // within the set's text data
  int32_t invalid;    // carried, not consulted
};

static_assert(sizeof(MCHeaderT) == 28 && sizeof(MCSetTDisk) == 28 && sizeof(MCMsgTDisk) == 12);

namespace ruv_catformat_detail {
inline int32_t swap(int32_t v, bool toNet) {
  uint32_t u = static_cast<uint32_t>(v);
  return static_cast<int32_t>(toNet ? htonl(u) : ntohl(u));
}
}  // namespace ruv_catformat_detail

inline void ntoh_MCHeaderT(MCHeaderT *h) {
  using ruv_catformat_detail::swap;
  h->majorVersion = swap(h->majorVersion, false);
  h->minorVersion = swap(h->minorVersion, false);
  h->flags = swap(h->flags, false);
  h->numSets = swap(h->numSets, false);
  h->firstSet = swap(h->firstSet, false);
}
inline void hton_MCHeaderT(MCHeaderT *h) {
  using ruv_catformat_detail::swap;
  h->majorVersion = swap(h->majorVersion, true);
  h->minorVersion = swap(h->minorVersion, true);
  h->flags = swap(h->flags, true);
  h->numSets = swap(h->numSets, true);
  h->firstSet = swap(h->firstSet, true);
}
inline void ntoh_MCSetTDisk(MCSetTDisk *s) {
  for (int32_t *f : {&s->setId, &s->nextSet, &s->msgs, &s->text, &s->textLength, &s->numMsgs, &s->invalid})
    *f = ruv_catformat_detail::swap(*f, false);
}
inline void hton_MCSetTDisk(MCSetTDisk *s) {
  for (int32_t *f : {&s->setId, &s->nextSet, &s->msgs, &s->text, &s->textLength, &s->numMsgs, &s->invalid})
    *f = ruv_catformat_detail::swap(*f, true);
}
inline void ntoh_MCMsgTDisk(MCMsgTDisk *m) {
  for (int32_t *f : {&m->msgId, &m->textOffset, &m->invalid}) *f = ruv_catformat_detail::swap(*f, false);
}
inline void hton_MCMsgTDisk(MCMsgTDisk *m) {
  for (int32_t *f : {&m->msgId, &m->textOffset, &m->invalid}) *f = ruv_catformat_detail::swap(*f, true);
}
