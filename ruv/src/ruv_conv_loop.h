// The one converter loop of the library: every converter is this loop over a decoder (one
// character of the source into a value) and an encoder (one value into the target), so that
// result codes, room checks, setting the input back and substitution counting exist once.
//
// Contract of the parts a converter supplies (inlined into the loop). A part constructible from
// the handle is made once per call, so that it can keep table addresses in registers; other
// parts are value-initialised. The members may be static.
//
//   struct Decoder {
//     using unit = unsigned char | wide;        // source unit
//     // Precondition p < end. Decodes one character at p and advances p past everything it
//     // consumed. Returns
//     //   kDecChar  - value set: the character's value, or kNoValue for an invalid or
//     //               unmappable input (the loop has it encoded as the substitute and
//     //               counts it once);
//     //               may consume several units (e.g. a high surrogate and the non-low unit
//     //               after it, which are lost together);
//     //   kDecShift - p advanced over bytes that write nothing (a shift byte); any shift
//     //               state is kept in the handle (cs->decodeState);
//     //   kDecCut   - the input ends inside the character; p and value need not be kept.
//     static int decode(ruv_cs_t *cs, const unit *&p, const unit *end, uint32_t &value);
//   };
//
//   struct Encoder {
//     using unit = unsigned char | wide;        // target unit
//     // Precondition o < end (at least one unit of room). Writes all units of one value or
//     // none. Returns the number of units written (>= 0), kNoRoom when they do not all fit,
//     // or kNoMap when the value has no mapping: the loop then calls it once more with
//     // kNoValue and counts one substitution. For kNoValue it writes the target's substitute
//     // ('?' for ASCII-based code sets, UTF-8 and UCS-2; the EBCDIC question mark 0x6F, with a
//     // shift-in first inside a shift-out run) and never returns kNoMap.
//     // May change cs->encodeState.
//     static int encode(ruv_cs_t *cs, uint32_t value, unit *o, unit *end);
//   };
//
//   struct Closer {
//     // The closing call (NULL input position): ends the shift state of the direction,
//     // writing at *out when it has to (advancing *out). Returns RUV_CONV_DONE, or
//     // RUV_CONV_OUT_FULL when what it must write does not fit.
//     template <class Out> static int close(ruv_cs_t *cs, Out **out, Out *end);
//   };
//
// The loop: a NULL input position makes the closing call; input at its end gives
// RUV_CONV_DONE. Before each character, no room at all gives RUV_CONV_OUT_FULL. A character
// cut by the input end gives RUV_CONV_IN_CUT, and one whose output does not fit gives
// RUV_CONV_OUT_FULL; in both cases the input is set back to the character's first unit and
// both shift states of the handle are restored to what they were before it, and the
// substitution is not counted. A character is counted in cs->subs only once it is written.
#pragma once
#include <cstdint>
#include <type_traits>

#include "ruv_types.h"

namespace ruv_conv {

constexpr uint32_t kNoValue = 0xFFFFFFFFu;  // invalid or unmappable: encode the substitute
constexpr uint32_t kQuestionMark = 0x3F;    // the substitute of Unicode and ASCII-based output
enum : int { kDecChar = 0, kDecShift = 1, kDecCut = 2 };
enum : int { kNoRoom = -1, kNoMap = -2 };

template <class Part> inline Part make_part(ruv_cs_t *cs) {
  if constexpr (std::is_constructible_v<Part, ruv_cs_t *>) {
    return Part(cs);
  } else {
    (void)cs;
    return Part{};
  }
}

template <class Decoder, class Encoder, class Closer>
inline int conv_loop(ruv_cs_t *cs, const typename Decoder::unit **in, const typename Decoder::unit *inEnd,
                     typename Encoder::unit **out, typename Encoder::unit *outEnd) {
  if (in == nullptr || *in == nullptr) return Closer::close(cs, out, outEnd);
  const typename Decoder::unit *p = *in;
  typename Encoder::unit *o = *out;
  Decoder dec = make_part<Decoder>(cs);
  Encoder enc = make_part<Encoder>(cs);
  int rc = RUV_CONV_DONE;
  while (p < inEnd) {
    if (o >= outEnd) {
      rc = RUV_CONV_OUT_FULL;
      break;
    }
    const typename Decoder::unit *start = p;
    const unsigned char decodeState = cs->decodeState, encodeState = cs->encodeState;
    uint32_t value = 0;
    int d = dec.decode(cs, p, inEnd, value);
    if (d == kDecShift) continue;
    int n = kNoRoom;
    bool substituted = value == kNoValue;
    if (d == kDecChar) {
      n = enc.encode(cs, value, o, outEnd);
      if (n == kNoMap) {
        substituted = true;
        n = enc.encode(cs, kNoValue, o, outEnd);
        if (n == kNoMap) n = 0;  // an encoder without a substitute: the character is dropped
      }
    }
    if (n < 0) {  // cut, or no room: the character is not consumed
      p = start;
      cs->decodeState = decodeState;
      cs->encodeState = encodeState;
      rc = d == kDecCut ? RUV_CONV_IN_CUT : RUV_CONV_OUT_FULL;
      break;
    }
    o += n;
    if (substituted) cs->subs = uint16_t(cs->subs + 1);
  }
  *in = p;
  *out = o;
  return rc;
}

// ---- Closers ----

// Closing call of a converter into Unicode: resets the decoding shift state.
struct close_decode_state {
  template <class Out> static int close(ruv_cs_t *cs, Out **, Out *) {
    cs->decodeState = 0;
    return RUV_CONV_DONE;
  }
};

// Closing call of a converter out of Unicode without shift bytes: resets the encoding state.
struct close_encode_state {
  template <class Out> static int close(ruv_cs_t *cs, Out **, Out *) {
    cs->encodeState = 0;
    return RUV_CONV_DONE;
  }
};

// Closing call that changes nothing (the UTF-8 re-encoder).
struct close_nothing {
  template <class Out> static int close(ruv_cs_t *, Out **, Out *) { return RUV_CONV_DONE; }
};

// ---- Decoders shared by several converters ----

// One byte is one character of the same value (byte copy).
struct dec_byte {
  using unit = unsigned char;
  static int decode(ruv_cs_t *, const unit *&p, const unit *, uint32_t &value) {
    value = *p++;
    return kDecChar;
  }
};

// One UCS-2 unit is one character; surrogates are looked up one by one.
struct dec_unit {
  using unit = wide;
  static int decode(ruv_cs_t *, const unit *&p, const unit *, uint32_t &value) {
    value = *p++;
    return kDecChar;
  }
};

// UCS-2 with surrogate pairs: a lone low surrogate is invalid; a high surrogate needs the next
// unit, and one followed by anything but a low surrogate is invalid and takes that unit along.
struct dec_unit_pairs {
  using unit = wide;
  static int decode(ruv_cs_t *, const unit *&p, const unit *end, uint32_t &value) {
    uint32_t w = *p;
    if (w < 0xD800 || w > 0xDFFF) {
      ++p;
      value = w;
    } else if (w >= 0xDC00) {
      ++p;
      value = kNoValue;
    } else if (end - p < 2) {
      return kDecCut;
    } else {
      uint32_t x = p[1];
      p += 2;
      value = (x >= 0xDC00 && x <= 0xDFFF) ? 0x10000 + (((w & 0x3FF) << 10) | (x & 0x3FF)) : kNoValue;
    }
    return kDecChar;
  }
};

// UTF-8, in the basic (up to three bytes, for tables of values up to U+FFFF) or the full
// (up to four bytes) form. Continuation bytes give only their low six bits; overlong forms are
// accepted; a byte 0x80-0xBF (and in the full form 0xF8-0xFF) is invalid and consumed alone.
template <bool Full> struct dec_utf8 {
  using unit = unsigned char;
  static int decode(ruv_cs_t *, const unit *&p, const unit *end, uint32_t &value) {
    uint32_t b = *p;
    if (b < 0x80) {
      ++p;
      value = b;
      return kDecChar;
    }
    if (b < 0xC0 || (Full && b >= 0xF8)) {
      ++p;
      value = kNoValue;
      return kDecChar;
    }
    long need = b < 0xE0 ? 2 : (!Full || b < 0xF0) ? 3 : 4;
    if (end - p < need) return kDecCut;
    switch (need) {
      case 2: value = ((b & 0x1F) << 6) | (p[1] & 0x3F); break;
      case 3: value = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F); break;
      default: value = ((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F); break;
    }
    p += need;
    return kDecChar;
  }
};
using dec_utf8_basic = dec_utf8<false>;
using dec_utf8_full = dec_utf8<true>;

// ---- Encoders shared by several converters ----

// The value as one byte; a value above 0xFF has no mapping (byte copy).
struct enc_byte {
  using unit = unsigned char;
  static int encode(ruv_cs_t *, uint32_t value, unit *o, unit *) {
    if (value > 0xFF) {
      if (value != kNoValue) return kNoMap;
      value = kQuestionMark;
    }
    *o = unit(value);
    return 1;
  }
};

// UTF-8 of one to four bytes, the shortest form.
struct enc_utf8 {
  using unit = unsigned char;
  static int encode(ruv_cs_t *, uint32_t v, unit *o, unit *end) {
    long room = end - o;
    if (v == kNoValue) v = kQuestionMark;
    if (v < 0x80) {
      o[0] = unit(v);
      return 1;
    }
    if (v < 0x800) {
      if (room < 2) return kNoRoom;
      o[0] = unit(0xC0 | (v >> 6));
      o[1] = unit(0x80 | (v & 0x3F));
      return 2;
    }
    if (v < 0x10000) {
      if (room < 3) return kNoRoom;
      o[0] = unit(0xE0 | (v >> 12));
      o[1] = unit(0x80 | ((v >> 6) & 0x3F));
      o[2] = unit(0x80 | (v & 0x3F));
      return 3;
    }
    if (room < 4) return kNoRoom;
    o[0] = unit(0xF0 | (v >> 18));
    o[1] = unit(0x80 | ((v >> 12) & 0x3F));
    o[2] = unit(0x80 | ((v >> 6) & 0x3F));
    o[3] = unit(0x80 | (v & 0x3F));
    return 4;
  }
};

// UCS-2: a value below 0x10000 is one unit, a larger one a surrogate pair (the pair formula
// also for values above U+10FFFF, which full UTF-8 decoding can produce).
struct enc_ucs2 {
  using unit = wide;
  static int encode(ruv_cs_t *, uint32_t v, unit *o, unit *end) {
    if (v == kNoValue) v = kQuestionMark;
    if (v < 0x10000) {
      o[0] = unit(v);
      return 1;
    }
    if (end - o < 2) return kNoRoom;
    o[0] = unit(0xD800 | ((v - 0x10000) >> 10));
    o[1] = unit(0xDC00 | (v & 0x3FF));
    return 2;
  }
};

}  // namespace ruv_conv
