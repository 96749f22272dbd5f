// Conversion interface: whole strings into a caller's buffer, and the restartable conversions
// that dispatch to the converter of the handle's type.
#include "ruv_conv.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "ruv_converters.h"
#include "ruv_cs_internal.h"

namespace {

using byte = unsigned char;

// Counts 16-bit units up to the zero unit, not characters.
size_t wide_len(const wide *s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// One restartable step: positions as the converters see them, amounts as the caller keeps them.
template <class In, class Out, class Fn>
int dispatch(Fn fn, ruv_cs_t *cs, const In **in, unsigned *inLeft, Out **out, unsigned *outLeft) {
  // No input means a closing call: the converter gets null input pointers and may still write
  // pending bytes, such as the shift-in that ends an EBCDIC double-byte run. Only the output
  // position and room are updated.
  if (in == nullptr || *in == nullptr) {
    Out *o = *out;
    int rc = fn(cs, nullptr, nullptr, &o, o + *outLeft);
    *outLeft -= unsigned(o - *out);
    *out = o;
    return rc;
  }
  // Converters work with end pointers while callers keep remaining amounts, so the amounts shrink
  // afterwards by the distance each pointer moved. A partly done conversion can therefore go on
  // with the same variables.
  const In *p = *in, *inEnd = p + *inLeft;
  Out *o = *out;
  int rc = fn(cs, &p, inEnd, &o, o + *outLeft);
  *inLeft -= unsigned(p - *in);
  *outLeft -= unsigned(o - *out);
  *in = p;
  *out = o;
  return rc;
}

// Amount of input and room for a simple conversion; a negative inLen means NUL-terminated,
// with one place kept for the NUL.
struct simple_plan {
  unsigned inLeft, room;
  bool terminate;
};

// `outSize` must be at least 1, or `outSize - 1` would wrap; the callers return early on 0. With
// outSize 10, a negative inLen gives room 9 and a NUL, while an explicit length gives room 10 and
// no NUL.
simple_plan plan(size_t strLen, int inLen, unsigned outSize) {
  if (inLen < 0) return {unsigned(strLen > UINT_MAX ? UINT_MAX : strLen), outSize - 1, true};
  return {unsigned(inLen), outSize, false};
}

}  // namespace

int ruv_to_utf8_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, char **out, unsigned *outLeft) {
  cs = ruv_resolve_cs(cs);
  return dispatch(ruv_conv_ops_for(cs->type).to_utf8, cs, reinterpret_cast<const byte **>(in), inLeft,
                  reinterpret_cast<byte **>(out), outLeft);
}

int ruv_from_utf8_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, char **out, unsigned *outLeft) {
  cs = ruv_resolve_cs(cs);
  return dispatch(ruv_conv_ops_for(cs->type).from_utf8, cs, reinterpret_cast<const byte **>(in), inLeft,
                  reinterpret_cast<byte **>(out), outLeft);
}

int ruv_to_ucs2_r(ruv_cs_t *cs, const char **in, unsigned *inLeft, wide **out, unsigned *outLeft) {
  cs = ruv_resolve_cs(cs);
  return dispatch(ruv_conv_ops_for(cs->type).to_ucs2, cs, reinterpret_cast<const byte **>(in), inLeft, out,
                  outLeft);
}

int ruv_from_ucs2_r(ruv_cs_t *cs, const wide **in, unsigned *inLeft, char **out, unsigned *outLeft) {
  cs = ruv_resolve_cs(cs);
  return dispatch(ruv_conv_ops_for(cs->type).from_ucs2, cs, in, inLeft, reinterpret_cast<byte **>(out), outLeft);
}

int ruv_to_utf8(ruv_cs_t *cs, const char *in, int inLen, char *out, unsigned outSize) {
  if (outSize == 0) return 0;
  cs = ruv_resolve_cs(cs);
  // The state is cleared before and after, so a shift run left open by an earlier call or by cut
  // input does not change how the next text is read.
  cs->decodeState = 0;
  simple_plan s = plan(inLen < 0 ? strlen(in) : 0, inLen, outSize);
  char *o = out;
  // The status is dropped: when the output fills up, the caller just gets the shorter text and its
  // count.
  ruv_to_utf8_r(cs, &in, &s.inLeft, &o, &s.room);
  if (s.terminate) *o = '\0';
  cs->decodeState = 0;
  // The count includes the NUL when one was added, since its place was taken from `room` at the
  // start: "abc" into 10 bytes returns 4 with inLen -1, but 3 with inLen 3.
  return int(outSize - s.room);
}

// `outSize` and the result count wide units, not bytes.
int ruv_to_ucs2(ruv_cs_t *cs, const char *in, int inLen, wide *out, unsigned outSize) {
  if (outSize == 0) return 0;
  cs = ruv_resolve_cs(cs);
  cs->decodeState = 0;
  simple_plan s = plan(inLen < 0 ? strlen(in) : 0, inLen, outSize);
  wide *o = out;
  ruv_to_ucs2_r(cs, &in, &s.inLeft, &o, &s.room);
  if (s.terminate) *o = 0;
  cs->decodeState = 0;
  return int(outSize - s.room);
}

int ruv_from_utf8(ruv_cs_t *cs, const char *in, int inLen, char *out, unsigned outSize) {
  if (outSize == 0) return 0;
  cs = ruv_resolve_cs(cs);
  cs->encodeState = 0;
  simple_plan s = plan(inLen < 0 ? strlen(in) : 0, inLen, outSize);
  char *o = out;
  ruv_from_utf8_r(cs, &in, &s.inLeft, &o, &s.room);
  // The closing call ends a pending shift run within the room that is left. If no room is left the
  // run stays open in the output, and the next whole-string call clears `encodeState` itself.
  ruv_from_utf8_r(cs, nullptr, nullptr, &o, &s.room);
  if (s.terminate) *o = '\0';
  return int(outSize - s.room);
}

int ruv_from_ucs2(ruv_cs_t *cs, const wide *in, int inLen, char *out, unsigned outSize) {
  if (outSize == 0) return 0;
  cs = ruv_resolve_cs(cs);
  cs->encodeState = 0;
  simple_plan s = plan(inLen < 0 ? wide_len(in) : 0, inLen, outSize);
  char *o = out;
  ruv_from_ucs2_r(cs, &in, &s.inLeft, &o, &s.room);
  ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &s.room);
  if (s.terminate) *o = '\0';
  return int(outSize - s.room);
}

char *ruv_fromu_alloc(ruv_cs_t *cs, const char *in, int len, int *outLen) {
  *outLen = 0;
  if (len < 0) return nullptr;
  // Even the largest int length fits: 2 * 2147483647 + 1 is exactly UINT_MAX. The explicit length
  // turns termination off, so the buffer holds no NUL and the caller must rely on `outLen`.
  unsigned size = 2 * unsigned(len) + 1;
  char *buf = static_cast<char *>(malloc(size));
  if (buf == nullptr) return nullptr;
  *outLen = ruv_from_utf8(cs, in, len, buf, size);
  return buf;
}

char *ruv_tou_alloc(ruv_cs_t *cs, const char *in, int len, int *outLen) {
  *outLen = 0;
  // Beyond this limit `3 * len + 1` would wrap and the buffer would be far too small; the largest
  // accepted length is 1431655764.
  if (len < 0 || unsigned(len) > (UINT_MAX - 1) / 3) return nullptr;
  unsigned size = 3 * unsigned(len) + 1;
  char *buf = static_cast<char *>(malloc(size));
  if (buf == nullptr) return nullptr;
  *outLen = ruv_to_utf8(cs, in, len, buf, size);
  return buf;
}

// Counterpart of the malloc in the two allocating conversions, whose buffers belong to the caller.
void ruv_free(void *p) { free(p); }
