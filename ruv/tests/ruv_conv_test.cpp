// The conversion interface: simple and restartable conversions, the built-in UTF-8 handle's
// converters and the byte-copy converters, with their result codes and positions.
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "ruv_conv.h"
#include "ruv_core_fixture.h"
#include "ruv_cs.h"

namespace {

using ruvtest::CoreTest;
using u16s = std::vector<wide>;
namespace fs = std::filesystem;

// Result of one restartable call. The count consumed is in bytes for byte input and in 16-bit
// units for UCS-2 input, and out holds just what the call wrote.
struct Step {
  int rc;
  size_t consumed;
  std::string out;
};

// Makes a single restartable call with the given room and derives both lengths from how far the
// pointers moved, checking that the remaining counts agree with them. A caller resumes by passing
// the input from consumed on.
Step to_utf8_r(ruv_cs_t *cs, const std::string &in, unsigned room) {
  std::string buf(room, '\0');
  const char *p = in.data();
  char *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_to_utf8_r(cs, &p, &inLeft, &o, &outLeft);
  EXPECT_EQ(inLeft, in.size() - size_t(p - in.data()));
  EXPECT_EQ(outLeft, room - unsigned(o - buf.data()));
  return {rc, size_t(p - in.data()), buf.substr(0, size_t(o - buf.data()))};
}

struct WideStep {
  int rc;
  size_t consumed;
  u16s out;
};

// As to_utf8_r, but room and outLeft count 16-bit units while consumed still counts input bytes.
WideStep to_ucs2_r(ruv_cs_t *cs, const std::string &in, unsigned room) {
  u16s buf(room);
  const char *p = in.data();
  wide *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_to_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  EXPECT_EQ(outLeft, room - unsigned(o - buf.data()));  // units, not bytes
  buf.resize(size_t(o - buf.data()));
  return {rc, size_t(p - in.data()), buf};
}

// The reverse direction: consumed counts 16-bit units here, so a whole surrogate pair adds two,
// and room counts bytes.
Step from_ucs2_r(ruv_cs_t *cs, const u16s &in, unsigned room) {
  std::string buf(room, '\0');
  const wide *p = in.data();
  char *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_from_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  EXPECT_EQ(inLeft, in.size() - size_t(p - in.data()));  // units
  return {rc, size_t(p - in.data()), buf.substr(0, size_t(o - buf.data()))};
}

// With length -1 the input ends at its terminator, which is converted and counted too: "abc"
// returns 4. An explicit length of 3 returns 3 and writes no terminator.
TEST_F(CoreTest, SimpleConversionSizes) {
  use_generated();
  ruv_cs_t *latin = ruv_cs_new("ISO8859-1");
  ruv_cs_t *internal = ruv_cs_new("INTERNAL37");
  ASSERT_NE(latin, nullptr);
  for (ruv_cs_t *cs : {latin, internal, utf8_cs, os_cs}) {
    char out[10];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(ruv_to_utf8(cs, "abc", -1, out, 10), 4);
    EXPECT_STREQ(out, "abc");
    memset(out, 'x', sizeof out);
    EXPECT_EQ(ruv_to_utf8(cs, "abc", 3, out, 10), 3);
    EXPECT_EQ(out[3], 'x');  // no NUL with an explicit length
    // When the text does not fit, the terminator takes the last place: a room of 1 leaves an empty
    // string and returns 1.
    EXPECT_EQ(ruv_to_utf8(cs, "abc", -1, out, 1), 1);
    EXPECT_EQ(out[0], '\0');
    memset(out, 'x', sizeof out);
    // A room of 0 returns 0 and must leave the buffer untouched, which the 'x' set just before
    // shows.
    EXPECT_EQ(ruv_to_utf8(cs, "abc", -1, out, 0), 0);
    EXPECT_EQ(ruv_from_utf8(cs, "abc", -1, out, 0), 0);
    EXPECT_EQ(out[0], 'x');
    // A room of 3 keeps two characters and the NUL, so the result is 3 although the text was cut.
    EXPECT_EQ(ruv_from_utf8(cs, "abc", -1, out, 3), 3);
    EXPECT_STREQ(out, "ab");

    wide w[8];
    EXPECT_EQ(ruv_to_ucs2(cs, "abcdefg", -1, w, 5), 5);  // four characters and a zero unit
    EXPECT_EQ(w[3], 'd');
    EXPECT_EQ(w[4], 0);
    const wide in[] = {'h', 'i', 0};
    EXPECT_EQ(ruv_from_ucs2(cs, in, -1, out, 10), 3);
    EXPECT_STREQ(out, "hi");
  }
  // Only the two handles created here are freed; utf8_cs and os_cs were not made by this test.
  ruv_cs_free(internal);
  ruv_cs_free(latin);
}

TEST_F(CoreTest, SimpleConversionCutsAtCharacters) {
  char out[8];
  // A three-byte character into a room of two is dropped; so is a character cut by the input end.
  EXPECT_EQ(ruv_to_utf8(utf8_cs, "a\xE2\x82\xAC", 4, out, 3), 1);
  // One of the four bytes is kept for the NUL and 'a' takes another, so two remain for a
  // three-byte character. It is dropped whole, and the result 2 counts 'a' and the NUL.
  EXPECT_EQ(ruv_to_utf8(utf8_cs, "a\xE2\x82\xAC", -1, out, 4), 2);
  EXPECT_STREQ(out, "a");
  // The terminator arrives before the third byte of the last character, so the incomplete
  // character disappears without a '?' and the NUL still follows "ab".
  EXPECT_EQ(ruv_to_utf8(utf8_cs, "ab\xE2\x82", -1, out, 8), 3);
  EXPECT_STREQ(out, "ab");

  // Conversions add to subs and do not clear it, so it is zeroed before a count is checked.
  os_cs->subs = 0;
  const wide big[] = {'a', 0x0100, 0};
  EXPECT_EQ(ruv_from_ucs2(os_cs, big, -1, out, 8), 3);
  EXPECT_STREQ(out, "a?");
  EXPECT_EQ(os_cs->subs, 1);
  os_cs->subs = 0;
}

TEST_F(CoreTest, PassThroughDefaultCopiesBytes) {
  ruv_set_dir(tmp_.c_str());  // no tables: the default stays the built-in pass-through handle
  unsetenv("BINDIR");
  fs::current_path(tmp_);
  setenv("LC_ALL", "C", 1);
  const std::string text("\x01\x7F\x80\xC3\xFF", 5);
  char out[8];
  EXPECT_EQ(ruv_to_utf8(nullptr, text.data(), 5, out, sizeof out), 5);
  EXPECT_EQ(std::string(out, 5), text);
  EXPECT_EQ(ruv_from_utf8(nullptr, text.data(), 5, out, sizeof out), 5);
  EXPECT_EQ(std::string(out, 5), text);
  wide w[8];
  // Bytes must widen as unsigned values: 0x80 becomes the unit 0x0080, where a sign extension
  // would give 0xFF80.
  EXPECT_EQ(ruv_to_ucs2(nullptr, text.data(), 5, w, 8), 5);
  EXPECT_EQ(w[2], 0x80);
  EXPECT_EQ(w[4], 0xFF);
}

TEST_F(CoreTest, ByteCopyForTypesWithoutConverters) {
  for (uint16_t type : {0, 5, 7, 9, 11, 0xFFFF}) {
    // Only the type is set on this zeroed handle, so the copy has to work without a table, and
    // subs starts at 0 for each type.
    ruv_cs_t cs{};
    cs.type = type;
    Step s = to_utf8_r(&cs, "\xE9t\xE9", 8);
    EXPECT_EQ(s.out, "\xE9t\xE9") << type;
    WideStep w = to_ucs2_r(&cs, "\xE9z", 8);
    EXPECT_EQ(w.out, (u16s{0xE9, 'z'})) << type;
    // 0xFF still fits in a byte, while 0x100 does not and becomes a '?' counted once. The two
    // decoding calls before it must have added nothing for the count to be 1.
    Step f = from_ucs2_r(&cs, {0xFF, 0x100, 'x'}, 8);
    EXPECT_EQ(f.out, "\xFF?x") << type;
    EXPECT_EQ(cs.subs, 1) << type;
    Step full = to_utf8_r(&cs, "abc", 2);
    EXPECT_EQ(full.rc, RUV_CONV_OUT_FULL);
    EXPECT_EQ(full.consumed, 2u);
  }
}

TEST_F(CoreTest, Utf8ReEncoding) {
  struct Case {
    std::string in;
    int rc;
    size_t consumed;
    std::string out;
    int subs;
  };
  // Each sequence is decoded to its value and written in the shortest form: 0xC1 0x81 gives (1 <<
  // 6) | 1 = 0x41, "A". In 0xC3 0x41 only the low six bits of the second byte count, giving 0xC1,
  // written as 0xC3 0x81. An rc of 2 marks input that ends inside a character, which stays
  // unconsumed.
  const Case kCases[] = {
      {"\xC1\x81", 0, 2, "A", 0},                          // overlong form shortened
      {"\xE0\x81\x81", 0, 3, "A", 0},                      // overlong three-byte form
      {"\x80", 0, 1, "?", 1},                              // continuation byte alone
      {"\xF8\xFF", 0, 2, "??", 2},                         // no lead bytes above 0xF7
      {"\xE0\x80", 2, 0, "", 0},                           // cut: not consumed
      {"a\xF0\x90\x80", 2, 1, "a", 0},                     //
      {"\xF0\x90\x80\x80", 0, 4, "\xF0\x90\x80\x80", 0},   // U+10000 kept
      {"\xED\xA0\x80", 0, 3, "\xED\xA0\x80", 0},           // an encoded surrogate passes
      {"\xC3\x41", 0, 2, "\xC3\x81", 0},                   // continuation bytes not examined
      {"\xF7\xBF\xBF\xBF", 0, 4, "\xF7\xBF\xBF\xBF", 0},   // values above U+10FFFF pass
      {"a\xC3\xA9\xE2\x82\xAC", 0, 6, "a\xC3\xA9\xE2\x82\xAC", 0},
  };
  for (const auto &c : kCases) {
    utf8_cs->subs = 0;
    Step s = to_utf8_r(utf8_cs, c.in, 16);
    EXPECT_EQ(s.rc, c.rc) << testing::PrintToString(c.in);
    EXPECT_EQ(s.consumed, c.consumed) << testing::PrintToString(c.in);
    EXPECT_EQ(s.out, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(utf8_cs->subs, c.subs) << testing::PrintToString(c.in);
  }
  utf8_cs->subs = 0;
  // Room: a character that does not fit is not written and the input stays at it.
  Step s = to_utf8_r(utf8_cs, "a\xE2\x82\xAC", 3);
  EXPECT_EQ(s.rc, RUV_CONV_OUT_FULL);
  // After 'a' two bytes of room are left, too few for the three of U+20AC, so the position stops
  // just behind 'a'.
  EXPECT_EQ(s.consumed, 1u);
  EXPECT_EQ(s.out, "a");
  // From UTF-8 is the same re-encoding; a closing call writes nothing.
  char out[4];
  const char *in = "\xC1\x81";
  char *o = out;
  unsigned inLeft = 2, outLeft = 4;
  EXPECT_EQ(ruv_from_utf8_r(utf8_cs, &in, &inLeft, &o, &outLeft), RUV_CONV_DONE);
  EXPECT_EQ(out[0], 'A');
  // Both forms of a closing call are tried, a null argument and a pointer to a null pointer. The 3
  // left at the end is the room of 4 less the one byte of 'A', so neither call wrote anything.
  EXPECT_EQ(ruv_from_utf8_r(utf8_cs, nullptr, &inLeft, &o, &outLeft), RUV_CONV_DONE);
  const char *none = nullptr;
  EXPECT_EQ(ruv_from_utf8_r(utf8_cs, &none, &inLeft, &o, &outLeft), RUV_CONV_DONE);
  EXPECT_EQ(outLeft, 3u);
}

TEST_F(CoreTest, Utf8ToUcs2) {
  struct Case {
    std::string in;
    unsigned room;
    int rc;
    size_t consumed;
    u16s out;
  };
  // Room is in units and consumed in bytes. U+10000 less 0x10000 is 0, giving the first pair
  // 0xD800 0xDC00; U+10FFFF leaves 0xFFFFF, giving the last one, 0xDBFF 0xDFFF.
  const Case kCases[] = {
      {"\xF0\x90\x80\x80", 4, 0, 4, {0xD800, 0xDC00}},
      {"\xF4\x8F\xBF\xBF", 4, 0, 4, {0xDBFF, 0xDFFF}},
      {"A\xE2\x82\xAC", 4, 0, 4, {0x41, 0x20AC}},
      {"\xC1\x81\x80", 4, 0, 3, {0x41, '?'}},
      {"a\xF0\x90\x80\x80", 2, 1, 1, {'a'}},  // the pair needs two units
      {"\xE2\x82", 4, 2, 0, {}},
  };
  for (const auto &c : kCases) {
    WideStep w = to_ucs2_r(utf8_cs, c.in, c.room);
    EXPECT_EQ(w.rc, c.rc) << testing::PrintToString(c.in);
    EXPECT_EQ(w.consumed, c.consumed) << testing::PrintToString(c.in);
    EXPECT_EQ(w.out, c.out) << testing::PrintToString(c.in);
  }
  utf8_cs->subs = 0;
}

TEST_F(CoreTest, Ucs2ToUtf8) {
  struct Case {
    u16s in;
    unsigned room;
    int rc;
    size_t consumed;
    std::string out;
    int subs;
  };
  // A high surrogate at the end of the input may still get its partner, so it is left unconsumed
  // with rc 2, while a low one alone is replaced at once. A pair needs four bytes, so a room of
  // three consumes neither unit. The last row holds the values on both sides of each change in
  // encoded length.
  const Case kCases[] = {
      {{0xD800, 0xDC00}, 8, 0, 2, "\xF0\x90\x80\x80", 0},
      {{0xD800, 0x0041}, 8, 0, 2, "?", 1},  // the unit after a lone high surrogate is lost
      {{0xDC00, 'b'}, 8, 0, 2, "?b", 1},
      {{'a', 0xD800}, 8, 2, 1, "a", 0},
      {{0x20AC}, 2, 1, 0, "", 0},
      {{0xD83D, 0xDE00}, 3, 1, 0, "", 0},
      {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, 16, 0, 5, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 0},
  };
  for (const auto &c : kCases) {
    utf8_cs->subs = 0;
    Step s = from_ucs2_r(utf8_cs, c.in, c.room);
    EXPECT_EQ(s.rc, c.rc) << testing::PrintToString(c.in);
    EXPECT_EQ(s.consumed, c.consumed) << testing::PrintToString(c.in);
    EXPECT_EQ(s.out, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(utf8_cs->subs, c.subs) << testing::PrintToString(c.in);
  }
  utf8_cs->subs = 0;
}

// Valid text through the UTF-8 handle agrees with iconv's UTF-16 in the machine's byte order.
TEST_F(CoreTest, Utf8HandleAgreesWithIconv) {
  const std::string text = "plain, caf\xC3\xA9, \xE2\x82\xAC 5, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF.";
  // Naming the byte order keeps iconv from writing a byte order mark, which would shift the
  // comparison by one unit.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  ASSERT_NE(cd, iconv_t(-1));
  // One unit per input byte is enough, since even a four-byte character becomes only two units.
  u16s want(text.size());
  char *ip = const_cast<char *>(text.data()), *op = reinterpret_cast<char *>(want.data());
  size_t il = text.size(), ol = want.size() * 2;
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  // ol is the number of bytes left unused, so half of it is the number of surplus units.
  want.resize(want.size() - ol / 2);

  std::vector<wide> got(text.size() + 1);
  int n = ruv_to_ucs2(utf8_cs, text.c_str(), -1, got.data(), unsigned(got.size()));
  // n includes the zero unit converted for length -1; iconv was given no terminator, so it is
  // removed before comparing.
  got.resize(size_t(n - 1));
  EXPECT_EQ(got, want);
  std::string back(text.size() + 1, '\0');
  // The zero unit goes back on because the next call finds the end of its input by it.
  got.push_back(0);
  EXPECT_EQ(ruv_from_ucs2(utf8_cs, got.data(), -1, back.data(), unsigned(back.size())), int(text.size() + 1));
  // c_str() ends the comparison at the NUL, which back holds as one byte more than text.
  EXPECT_EQ(back.c_str(), text);
  EXPECT_EQ(utf8_cs->subs, 0);
}

// Converting in two pieces, carrying what a cut character left over, equals one call.
TEST_F(CoreTest, ChunkedEqualsOneShot) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\x80\xC1\x81";
  u16s whole = to_ucs2_r(utf8_cs, text, 64).out;
  std::string whole8 = to_utf8_r(utf8_cs, text, 64).out;
  utf8_cs->subs = 0;
  // The cut runs from 0 to the full size, so either piece may be empty and each multibyte
  // character is split at every place inside it.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    WideStep first = to_ucs2_r(utf8_cs, text.substr(0, cut), 64);
    EXPECT_TRUE(first.rc == RUV_CONV_DONE || first.rc == RUV_CONV_IN_CUT) << cut;
    // The second piece starts at what was consumed, not at the cut. With cut 5 the first call
    // stops at byte 3, before 0xE2, and the rest begins there with the whole character.
    WideStep rest = to_ucs2_r(utf8_cs, text.substr(first.consumed), 64);
    u16s joined = first.out;
    joined.insert(joined.end(), rest.out.begin(), rest.out.end());
    EXPECT_EQ(joined, whole) << cut;

    Step a = to_utf8_r(utf8_cs, text.substr(0, cut), 64);
    Step b = to_utf8_r(utf8_cs, text.substr(a.consumed), 64);
    EXPECT_EQ(a.out + b.out, whole8) << cut;
  }
  // The same with the output as the limit: continue after every result 1 (a room of one unit
  // never fits the surrogate pair, so it starts at two).
  for (unsigned room = 2; room <= 3; ++room) {
    u16s joined;
    std::string left = text;
    // The guard ends the loop if a call makes no progress; the comparison after it then fails
    // instead of the test hanging.
    for (int guard = 0; !left.empty() && guard < 100; ++guard) {
      WideStep s = to_ucs2_r(utf8_cs, left, room);
      joined.insert(joined.end(), s.out.begin(), s.out.end());
      left = left.substr(s.consumed);
    }
    EXPECT_EQ(joined, whole) << room;
  }
  utf8_cs->subs = 0;
}

TEST_F(CoreTest, AllocatingConversions) {
  int n = -1;
  char *s = ruv_tou_alloc(utf8_cs, "h\xC1\x81!", 4, &n);
  ASSERT_NE(s, nullptr);
  // The length comes from n, the size of the output: the four input bytes shrink to three because
  // the overlong pair becomes one 'A'.
  EXPECT_EQ(std::string(s, size_t(n)), "hA!");
  ruv_free(s);
  s = ruv_fromu_alloc(utf8_cs, "\xE2\x82\xAC", 3, &n);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s, size_t(n)), "\xE2\x82\xAC");
  ruv_free(s);
  // Unlike the simple conversions, this call does not take -1 as a length: it returns null and
  // sets n to 0.
  EXPECT_EQ(ruv_fromu_alloc(utf8_cs, "x", -1, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Empty input is no failure: the result is a non-null pointer with length 0, and it has to be
  // freed as well.
  s = ruv_tou_alloc(utf8_cs, "", 0, &n);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(n, 0);
  ruv_free(s);
}

TEST_F(CoreTest, SimpleConversionsResetShiftStates) {
  ruv_cs_t cs{};
  cs.type = RUV_CONV_INTERNAL;
  // Both states start as if an earlier text had ended inside a shifted run. Each simple call must
  // clear the state of its own direction and leave the other, so encodeState is still 1 after the
  // decoding call.
  cs.decodeState = cs.encodeState = 1;
  char out[4];
  ruv_to_utf8(&cs, "a", -1, out, sizeof out);
  EXPECT_EQ(cs.decodeState, 0);
  EXPECT_EQ(cs.encodeState, 1);
  ruv_from_utf8(&cs, "a", -1, out, sizeof out);
  EXPECT_EQ(cs.encodeState, 0);
}

}  // namespace
