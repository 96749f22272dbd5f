// The shared converter loop, driven by a small stateful decoder and encoder of its own, for the
// parts of the contract the built-in converters do not reach: shift bytes that write nothing,
// shift states restored when the input is set back, and substitutions counted once.
#include <gtest/gtest.h>

#include <string>

#include "ruv_conv_loop.h"

namespace {

using namespace ruv_conv;
using byte = unsigned char;

// 0x0E / 0x0F shift in and out of pairs. In pairs, two bytes give 0x1000 + the second and
// move the state to 2; a single byte outside pairs is its own value; 0xFF is invalid.
struct dec_test {
  using unit = byte;
  static int decode(ruv_cs_t *cs, const unit *&p, const unit *end, uint32_t &value) {
    if (*p == 0x0E || *p == 0x0F) {
      cs->decodeState = *p++ == 0x0E;
      return kDecShift;
    }
    if (cs->decodeState == 0) {
      value = *p == 0xFF ? kNoValue : *p;
      ++p;
      return kDecChar;
    }
    cs->decodeState = 2;  // changed before it knows whether the pair is complete
    if (end - p < 2) return kDecCut;
    value = 0x1000 + p[1];
    p += 2;
    return kDecChar;
  }
};

// Values from 0x1000 take three bytes and set encodeState (also when they do not fit);
// 0x7E has no mapping; the substitute is '?'.
struct enc_test {
  using unit = byte;
  static int encode(ruv_cs_t *cs, uint32_t v, unit *o, unit *end) {
    if (v == kNoValue) v = '?';
    if (v == 0x7E) return kNoMap;
    if (v < 0x1000) {
      *o = unit(v);
      return 1;
    }
    cs->encodeState = 9;
    if (end - o < 3) return kNoRoom;
    o[0] = 'W';
    o[1] = unit(v >> 8);
    o[2] = unit(v);
    return 3;
  }
};

struct close_test {
  template <class Out> static int close(ruv_cs_t *cs, Out **out, Out *end) {
    if (*out == end) return RUV_CONV_OUT_FULL;
    *(*out)++ = 'C';
    cs->encodeState = 0;
    return RUV_CONV_DONE;
  }
};

struct LoopRun {
  int rc;
  size_t consumed;
  std::string out;
};

LoopRun run(ruv_cs_t &cs, const std::string &in, size_t room) {
  std::string buf(room, '\0');
  const byte *p = reinterpret_cast<const byte *>(in.data());
  byte *o = reinterpret_cast<byte *>(buf.data());
  int rc = conv_loop<dec_test, enc_test, close_test>(&cs, &p, p + in.size(), &o, o + room);
  return {rc, size_t(p - reinterpret_cast<const byte *>(in.data())), buf.substr(0, size_t(o - reinterpret_cast<byte *>(buf.data())))};
}

TEST(ConvLoop, ShiftBytesWriteNothing) {
  ruv_cs_t cs{};
  LoopRun r = run(cs, "a\x0E", 4);
  EXPECT_EQ(r.rc, RUV_CONV_DONE);
  EXPECT_EQ(r.consumed, 2u);
  EXPECT_EQ(r.out, "a");
  EXPECT_EQ(cs.decodeState, 1);
  r = run(cs, "\x0F" "b", 4);
  EXPECT_EQ(r.out, "b");
  EXPECT_EQ(cs.decodeState, 0);
}

TEST(ConvLoop, CutCharacterRestoresStateAndIsNotConsumed) {
  ruv_cs_t cs{};
  LoopRun r = run(cs, "\x0E" "A", 8);
  EXPECT_EQ(r.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(r.consumed, 1u);  // the shift byte, not the cut pair
  EXPECT_EQ(cs.decodeState, 1);
  // Carrying the cut byte over completes the character.
  r = run(cs, "AB", 8);
  EXPECT_EQ(r.rc, RUV_CONV_DONE);
  EXPECT_EQ(r.out, "W\x10" "B");
}

TEST(ConvLoop, OutputFullSetsInputAndBothStatesBack) {
  ruv_cs_t cs{};
  LoopRun r = run(cs, "x\x0E" "AB", 3);
  EXPECT_EQ(r.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(r.consumed, 2u);
  EXPECT_EQ(r.out, "x");
  EXPECT_EQ(cs.decodeState, 1);
  EXPECT_EQ(cs.encodeState, 0);
  // No room at all before a character, also before a shift byte.
  r = run(cs, "\x0F", 0);
  EXPECT_EQ(r.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(r.consumed, 0u);
}

TEST(ConvLoop, SubstitutionsCountedOncePerCharacter) {
  ruv_cs_t cs{};
  LoopRun r = run(cs, "\xFF~a", 8);  // invalid input, then a value without mapping
  EXPECT_EQ(r.out, "??a");
  EXPECT_EQ(cs.subs, 2);
  cs.subs = 0xFFFF;
  run(cs, "\xFF", 1);
  EXPECT_EQ(cs.subs, 0);  // wraps
}

TEST(ConvLoop, ClosingCallAndEmptyInput) {
  ruv_cs_t cs{};
  cs.encodeState = 1;
  std::string buf(2, '\0');
  byte *o = reinterpret_cast<byte *>(buf.data());
  EXPECT_EQ((conv_loop<dec_test, enc_test, close_test>(&cs, nullptr, nullptr, &o, o)), RUV_CONV_OUT_FULL);
  EXPECT_EQ(cs.encodeState, 1);
  const byte *none = nullptr;
  EXPECT_EQ((conv_loop<dec_test, enc_test, close_test>(&cs, &none, nullptr, &o, o + 2)), RUV_CONV_DONE);
  EXPECT_EQ(buf[0], 'C');
  EXPECT_EQ(cs.encodeState, 0);
  LoopRun r = run(cs, "", 0);
  EXPECT_EQ(r.rc, RUV_CONV_DONE);
}

}  // namespace
