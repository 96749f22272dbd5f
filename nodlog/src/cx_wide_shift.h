// Shift states of stateful code sets around the UCS-2 text the toolkit encodes: each encoded
// piece starts in the initial shift state and ends back in it, so that it is the same on every
// call and leaves no shift open behind it.
#pragma once
#include "ruv_conv.h"
#include "ruv_cs.h"
#include "ruv_mbchar.h"

// The handle to encode with (NULL: the default), put into the initial shift state.
inline ruv_cs_t *cxWideStart(ruv_cs_t *cs) {
  if (cs == nullptr) cs = ruv_get_def_cs();
  ruv_wctomb(cs, nullptr, 0);
  return cs;
}

// Writes the bytes that would end the current shift state (at most 8; none in a stateless code
// set or the initial state) and returns their count; the state is left as it was.
inline int cxWideClosing(ruv_cs_t *cs, char *out) {
  const unsigned char saved = cs->encodeState;
  const wide *none = nullptr;
  unsigned zero = 0, room = 8;
  char *o = out;
  ruv_from_ucs2_r(cs, &none, &zero, &o, &room);
  cs->encodeState = saved;
  return static_cast<int>(o - out);
}
