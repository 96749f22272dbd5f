// Drives every conversion of a code-set handle over one input: the one-shot forms (counted and
// NUL-terminated, into buffers of exactly the room they are given, so that a write past it is
// caught), the allocating forms, and the restartable forms fed in pieces with little output
// room, including the closing call. Checks the promises of ruv_conv.h on amounts and progress.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_util.h"
#include "ruv_conv.h"
#include "ruv_cs.h"

namespace zel_fuzz {

// Bytes of `sel` steer the piece sizes and the output room of the restartable conversions.
struct Steer {
  const uint8_t *p;
  size_t n;
  size_t i = 0;
  unsigned next(unsigned mod) { return n == 0 ? 0 : p[i++ % n] % mod; }
};

template <typename In, typename Out, typename Fn>
void restartable(ruv_cs_t *cs, const In *in, size_t count, Steer &st, Fn fn) {
  // Pieces of 1..16 units; an incomplete character at a piece's end is carried to the next.
  std::vector<In> carry;
  size_t pos = 0;
  unsigned room = 1 + st.next(12);
  while (pos < count || !carry.empty()) {
    size_t take = std::min<size_t>(count - pos, 1 + st.next(16));
    std::vector<In> piece = carry;
    piece.insert(piece.end(), in + pos, in + pos + take);
    pos += take;
    carry.clear();
    const In *ip = piece.data();
    unsigned left = unsigned(piece.size());
    for (;;) {
      auto out = std::make_unique<Out[]>(room);
      Out *op = out.get();
      unsigned outLeft = room;
      const In *before = ip;
      int rc = fn(cs, &ip, &left, &op, &outLeft);
      if (outLeft > room || op - out.get() != ptrdiff_t(room - outLeft)) fail("restartable: output amount");
      if (ip < before || ip - piece.data() != ptrdiff_t(piece.size() - left)) fail("restartable: input amount");
      if (rc == RUV_CONV_DONE) {
        if (left != 0) fail("restartable: done with input left");
        break;
      }
      if (rc == RUV_CONV_IN_CUT) {
        if (pos >= count) return;  // the input ends inside a character
        carry.assign(ip, ip + left);
        break;
      }
      if (rc != RUV_CONV_OUT_FULL) fail("restartable: result code");
      if (ip == before && outLeft == room) {
        // Nothing fitted: give more room; no character needs more than 64.
        if (room >= 64) fail("restartable: no progress with 64 units of room");
        room *= 2;
      }
    }
  }
  // The closing call ends the shift state.
  for (unsigned r = 1;; r *= 2) {
    auto out = std::make_unique<Out[]>(r);
    Out *op = out.get();
    unsigned outLeft = r;
    const In *none = nullptr;
    unsigned zero = 0;
    int rc = fn(cs, &none, &zero, &op, &outLeft);
    if (outLeft > r) fail("closing call: output amount");
    if (rc == RUV_CONV_DONE) break;
    if (r >= 64) fail("closing call: never done");
  }
}

// One-shot conversion into a buffer of exactly `room` units.
template <typename In, typename Out, typename Fn>
void one_shot(ruv_cs_t *cs, const In *in, int inLen, unsigned room, Fn fn) {
  auto out = std::make_unique<Out[]>(room > 0 ? room : 1);
  int n = fn(cs, in, inLen, room > 0 ? out.get() : nullptr, room);
  if (n < 0 || unsigned(n) > room) fail("one-shot: amount written");
}

// Every conversion of cs over data (bytes for the code-set and UTF-8 sides, the same bytes as
// UCS-2 units for the UCS-2 side).
inline void exercise(ruv_cs_t *cs, const uint8_t *data, size_t size, const uint8_t *sel, size_t selSize) {
  const char *bytes = reinterpret_cast<const char *>(data);
  std::vector<wide> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(wide));
  std::string text(bytes, size);  // NUL-terminated copy
  std::vector<wide> wtext(units);
  wtext.push_back(0);
  int len = int(size);
  int wlen = int(units.size());
  Steer st{sel, selSize};
  unsigned small = 1 + st.next(8);

  for (unsigned room : {3 * unsigned(size) + 8, small}) {
    one_shot<char, char>(cs, bytes, len, room, ruv_to_utf8);
    one_shot<char, char>(cs, bytes, len, room, ruv_from_utf8);
    one_shot<char, wide>(cs, bytes, len, room, ruv_to_ucs2);
    one_shot<wide, char>(cs, units.data(), wlen, room, ruv_from_ucs2);
    one_shot<char, char>(cs, text.c_str(), -1, room, ruv_to_utf8);
    one_shot<char, char>(cs, text.c_str(), -1, room, ruv_from_utf8);
    one_shot<char, wide>(cs, text.c_str(), -1, room, ruv_to_ucs2);
    one_shot<wide, char>(cs, wtext.data(), -1, room, ruv_from_ucs2);
  }
  for (auto fn : {ruv_tou_alloc, ruv_fromu_alloc}) {
    int outLen = -1;
    char *p = fn(cs, bytes, len, &outLen);
    if (p == nullptr || outLen < 0) fail("alloc form failed");
    ruv_free(p);
  }

  // Restartable forms on a fresh copy of the handle, so that each starts in the initial state.
  ruv_cs_t *dup = ruv_dup_handle(cs);
  if (dup == nullptr) fail("ruv_dup_handle");
  restartable<char, char>(dup, bytes, size, st, ruv_to_utf8_r);
  restartable<char, char>(dup, bytes, size, st, ruv_from_utf8_r);
  restartable<char, wide>(dup, bytes, size, st, ruv_to_ucs2_r);
  restartable<wide, char>(dup, units.data(), units.size(), st, ruv_from_ucs2_r);
  ruv_cs_free(dup);
}

}  // namespace zel_fuzz
