// The table converters at their edges: invalid and cut input, lack of room, the substitution
// rules, UTF-8 input as the converters read it, the EBCDIC invariants and shift states, and
// conversion in pieces giving what one conversion gives.
#include <cstring>
#include <string>
#include <vector>

#include "ruv_conv.h"
#include "ruv_converters.h"
#include "ruv_core_fixture.h"
#include "ruv_cs.h"
#include "ruv_table.h"

namespace {

using ruvtest::CoreTest;
namespace fs = std::filesystem;
using bytes = std::string;
using u16s = std::vector<wide>;

struct Step {
  int rc;
  size_t consumed;
  bytes out;
};
struct WideStep {
  int rc;
  size_t consumed;
  u16s out;
};

Step to_utf8_r(ruv_cs_t *cs, const bytes &in, unsigned room) {
  bytes buf(room, '\0');
  const char *p = in.data();
  char *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_to_utf8_r(cs, &p, &inLeft, &o, &outLeft);
  return {rc, size_t(p - in.data()), buf.substr(0, size_t(o - buf.data()))};
}

Step from_utf8_r(ruv_cs_t *cs, const bytes &in, unsigned room) {
  bytes buf(room, '\0');
  const char *p = in.data();
  char *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_from_utf8_r(cs, &p, &inLeft, &o, &outLeft);
  return {rc, size_t(p - in.data()), buf.substr(0, size_t(o - buf.data()))};
}

WideStep to_ucs2_r(ruv_cs_t *cs, const bytes &in, unsigned room) {
  u16s buf(room);
  const char *p = in.data();
  wide *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_to_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  buf.resize(size_t(o - buf.data()));
  return {rc, size_t(p - in.data()), buf};
}

Step from_ucs2_r(ruv_cs_t *cs, const u16s &in, unsigned room) {
  bytes buf(room, '\0');
  const wide *p = in.data();
  char *o = buf.data();
  unsigned inLeft = unsigned(in.size()), outLeft = room;
  int rc = ruv_from_ucs2_r(cs, &p, &inLeft, &o, &outLeft);
  return {rc, size_t(p - in.data()), buf.substr(0, size_t(o - buf.data()))};
}

bytes closing(ruv_cs_t *cs, unsigned room, int *rc) {
  bytes buf(room, '\0');
  char *o = buf.data();
  unsigned outLeft = room;
  *rc = ruv_from_ucs2_r(cs, nullptr, nullptr, &o, &outLeft);
  return buf.substr(0, size_t(o - buf.data()));
}

bytes from_ucs2(ruv_cs_t *cs, const u16s &in) {
  char out[64];
  return bytes(out, size_t(ruv_from_ucs2(cs, in.data(), int(in.size()), out, sizeof out)));
}
bytes from_utf8(ruv_cs_t *cs, const bytes &in) {
  char out[64];
  return bytes(out, size_t(ruv_from_utf8(cs, in.data(), int(in.size()), out, sizeof out)));
}
bytes to_utf8(ruv_cs_t *cs, const bytes &in) {
  char out[64];
  return bytes(out, size_t(ruv_to_utf8(cs, in.data(), int(in.size()), out, sizeof out)));
}
u16s to_ucs2(ruv_cs_t *cs, const bytes &in) {
  wide out[64];
  int n = ruv_to_ucs2(cs, in.data(), int(in.size()), out, 64);
  return u16s(out, out + n);
}

// The generated tables, and copies of them changed in a temporary directory.
class TableEdge : public CoreTest {
 protected:
  void TearDown() override {
    for (ruv_cs_t *cs : handles_) ruv_cs_free(cs);
    CoreTest::TearDown();
  }
  ruv_cs_t *generated(const char *file) { return keep(ruv_cs_new((ruvtest::codeset_dir() / file).c_str())); }
  std::vector<unsigned char> image(const char *file) { return ruvtest::read_file(ruvtest::codeset_dir() / file); }
  ruv_cs_t *load(const std::vector<unsigned char> &img) {
    fs::path p = tmp_ / ("T" + std::to_string(handles_.size()));
    ruvtest::write_file(p, img);
    return keep(ruv_cs_new(p.c_str()));
  }
  static void put16(std::vector<unsigned char> &img, uint32_t off, uint16_t v) {
    img[off] = (unsigned char)v;
    img[off + 1] = (unsigned char)(v >> 8);
  }
  // Offset in the image of a single-byte table's reverse-page byte for u.
  static uint32_t page_byte(const std::vector<unsigned char> &img, uint32_t u) {
    return tab_le32(img.data()) + tab_le16(img.data() + kTabPageIndex + 2 * (u >> 8)) * 4u + (u & 0xFF);
  }

 private:
  ruv_cs_t *keep(ruv_cs_t *cs) {
    EXPECT_NE(cs, nullptr);
    if (cs != nullptr) handles_.push_back(cs);
    return cs;
  }
  std::vector<ruv_cs_t *> handles_;
};

TEST_F(TableEdge, SingleByteSubstitutionRules) {
  std::vector<unsigned char> img = image("ISO88591");
  put16(img, kTabMap + 2 * 0x81, 0xFFFF);  // 0x81: no value
  put16(img, kTabMap + 2 * 0x82, 0x00E9);
  put16(img, kTabMap + 2 * 0x41, 0x00E9);  // ignored: bytes below 0x80 are copied
  put16(img, kTabSubValue, 0x00E9);        // U+00E9 really maps to the substitution byte
  img[page_byte(img, 0xE9)] = img[kTabSubByte];
  ruv_cs_t *cs = load(img);
  ASSERT_NE(cs, nullptr);

  EXPECT_EQ(to_utf8(cs, "A\x81z"), "A?z");
  EXPECT_EQ(cs->subs, 1);
  EXPECT_EQ(to_ucs2(cs, "\x41\x82"), (u16s{0x41, 0xE9}));
  cs->subs = 0;
  EXPECT_EQ(from_utf8(cs, "\xC3\xA9"), "?");  // the substitution byte itself, not counted
  EXPECT_EQ(cs->subs, 0);
  EXPECT_EQ(from_utf8(cs, "\xE2\x82\xAC"), "?");  // U+20AC: the page gives it too, counted
  EXPECT_EQ(cs->subs, 1);
  EXPECT_EQ(from_ucs2(cs, {0xD800, 'x'}), "?x");  // a surrogate unit is looked up alone
  EXPECT_EQ(cs->subs, 2);
}

TEST_F(TableEdge, Utf8InputAsTheConvertersReadIt) {
  ruv_cs_t *cs = generated("ISO88591");
  struct Case {
    const char *in, *want;
    unsigned subs;
  };
  const Case kCases[] = {
      {"\xC1\x81", "A", 0},              // overlong form accepted and shortened
      {"\xC3\x29", "\xE9", 0},           // continuation byte not examined: only its low bits
      {"\xED\xA0\x80", "?", 1},          // an encoded surrogate is a value like any other
      {"\x80z", "?z", 1},                // a lone continuation byte
      {"\xF0\x9F\x98\x80", "??", 2},     // basic decoding: three bytes, then an invalid byte
  };
  for (const Case &c : kCases) {
    cs->subs = 0;
    EXPECT_EQ(from_utf8(cs, c.in), c.want) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cs->subs, c.subs) << ::testing::PrintToString(c.in);
  }
  Step cut = from_utf8_r(cs, "a\xE2\x82", 8);
  EXPECT_EQ(cut.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(cut.consumed, 1u);
}

TEST_F(TableEdge, DoubleByteCutAndRoom) {
  ruv_cs_t *cs = generated("SHIFTJIS");
  const bytes ka = "\x82\xA9";  // U+304B
  Step lead = to_utf8_r(cs, "a\x82", 8);
  EXPECT_EQ(lead.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(lead.consumed, 1u);
  EXPECT_EQ(lead.out, "a");
  EXPECT_EQ(to_utf8_r(cs, ka, 8).out, "\xE3\x81\x8B");
  WideStep w = to_ucs2_r(cs, "\x82", 4);
  EXPECT_EQ(w.rc, RUV_CONV_IN_CUT);
  EXPECT_TRUE(w.out.empty());

  Step full = from_utf8_r(cs, "a\xE3\x81\x8B", 2);
  EXPECT_EQ(full.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(full.consumed, 1u);
  EXPECT_EQ(full.out, "a");
  Step unit = from_ucs2_r(cs, {0x304B}, 1);
  EXPECT_EQ(unit.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(unit.consumed, 0u);
  EXPECT_EQ(from_ucs2_r(cs, {0x304B}, 2).out, ka);

  cs->subs = 0;
  EXPECT_EQ(to_utf8(cs, "\x80z"), "?z");      // not a single byte nor a lead byte
  EXPECT_EQ(to_utf8(cs, "\x82\x20z"), "?z");  // a row without the trail byte: both consumed
  EXPECT_EQ(cs->subs, 2);
}

TEST_F(TableEdge, MultibyteSequences) {
  ruv_cs_t *cs = generated("EUCJP");
  EXPECT_EQ(to_ucs2(cs, "\xA4\xAB"), u16s{0x304B});
  Step cut = to_utf8_r(cs, "\x8F\xB0", 8);  // a three-byte sequence cut
  EXPECT_EQ(cut.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(cut.consumed, 0u);
  cs->subs = 0;
  // A walk that fails consumes the whole length: the two spaces go with it.
  EXPECT_EQ(to_utf8(cs, "\x8F\x20\x20z"), "?z");
  EXPECT_EQ(to_utf8(cs, "\xFF" "a"), "?a");
  EXPECT_EQ(cs->subs, 2);
  Step room = from_ucs2_r(cs, {0x304B}, 1);
  EXPECT_EQ(room.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(room.consumed, 0u);
}

TEST_F(TableEdge, Gb18030Codes) {
  ruv_cs_t *cs = generated("GB18030");
  struct Case {
    const char *in;
    size_t len;
    bytes utf8;
    unsigned subs;
  };
  const Case kCases[] = {
      {"\x82\x20", 2, "? ", 1},                          // no trail byte: the space is kept
      {"\x80\xFF", 2, "??", 2},                          // invalid lead bytes
      {"\x81\x30\x81\x30", 4, "\xC2\x80", 0},            // GB index 24,067: U+0080
      {"\x90\x30\x81\x30", 4, "\xF0\x90\x80\x80", 0},    // U+10000
      {"\xE3\x32\x9A\x35", 4, "\xF4\x8F\xBF\xBF", 0},    // U+10FFFF
      {"\xFE\x39\xFE\x39", 4, "?", 1},                   // beyond every range
      {"\x81\x40", 2, "\xE4\xB8\x82", 0},                // GB index 1: U+4E02
      {"\x81\x30\x00\x00", 4, bytes("?0\0\0", 4), 1},  // no third byte: nothing swallowed
      {"\x81\x30\x81\x41", 4, "?0\xE4\xB8\x84", 1},      // no fourth byte: 0x81 0x41 is U+4E04
  };
  for (const Case &c : kCases) {
    cs->subs = 0;
    EXPECT_EQ(to_utf8(cs, bytes(c.in, c.len)), c.utf8) << ::testing::PrintToString(bytes(c.in, c.len));
    EXPECT_EQ(cs->subs, c.subs) << ::testing::PrintToString(bytes(c.in, c.len));
  }
  for (const char *cut : {"\x81", "\x81\x30", "\x81\x30\x81"}) {
    Step s = to_utf8_r(cs, cut, 8);
    EXPECT_EQ(s.rc, RUV_CONV_IN_CUT);
    EXPECT_EQ(s.consumed, 0u);
  }
  WideStep one = to_ucs2_r(cs, "\x90\x30\x81\x30", 1);
  EXPECT_EQ(one.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(one.consumed, 0u);
  EXPECT_TRUE(one.out.empty());
  EXPECT_EQ(to_ucs2_r(cs, "\x90\x30\x81\x30", 2).out, (u16s{0xD800, 0xDC00}));

  Step three = from_utf8_r(cs, "\xF0\x90\x80\x80", 3);
  EXPECT_EQ(three.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(three.consumed, 0u);
  EXPECT_TRUE(three.out.empty());
  EXPECT_EQ(from_ucs2(cs, {0xDBFF, 0xDFFF}), "\xE3\x32\x9A\x35");
  cs->subs = 0;
  EXPECT_EQ(from_ucs2(cs, {0xD800, 0x41, 0xDC00, 0xFFFF}), "???");  // 0x41 lost with the high one
  EXPECT_EQ(cs->subs, 3);
  Step high = from_ucs2_r(cs, {'a', 0xD800}, 8);
  EXPECT_EQ(high.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(high.consumed, 1u);
}

// A GB18030 section of its own: ranges of other kinds give single bytes towards GB18030 and no
// value towards Unicode; a listed value of 0xFFFF is no mapping.
TEST_F(TableEdge, Gb18030RangeKinds) {
  std::vector<unsigned char> img(kTabMinSize);
  std::memcpy(img.data() + kTabMagic, "ucv", 3);
  std::memcpy(img.data() + kTabName, "GBTEST", 7);
  put16(img, kTabType, RUV_CONV_GB18030);
  put16(img, kTabGbSection, uint16_t(kTabMinSize));
  // The u16 array: U2G ranges (kind 0 at U+0100..U+0102, kind 1 at U+0200), terminator, block
  // index, value list {0xFFFF}; then G2U: one range of kind 3 over GB index 1..191, terminator,
  // block index.
  std::vector<uint16_t> a = {0x0100, 0x0102, 0, 0x41, 0x0200, 0x0200, 1, 0, 0xFFFF, 0xFFFF, 0, 0};
  uint32_t u2gBlocks = uint32_t(a.size());
  a.insert(a.end(), 128, 0);
  uint32_t u2gValues = uint32_t(a.size());
  a.push_back(0xFFFF);
  uint32_t g2uRanges = uint32_t(a.size());
  a.insert(a.end(), {1, 191, 3, 0x4E00, 0xFFFF, 0xFFFF, 0, 0});
  uint32_t g2uBlocks = uint32_t(a.size());
  a.insert(a.end(), 128, 0);
  const uint32_t starts[8] = {0, u2gBlocks, u2gValues, 0, g2uRanges, g2uBlocks, u2gValues, 0};
  for (uint32_t v : starts)
    for (int i = 0; i < 4; ++i) img.push_back((unsigned char)(v >> (8 * i)));
  for (uint16_t v : a) {
    img.push_back((unsigned char)v);
    img.push_back((unsigned char)(v >> 8));
  }
  ruv_cs_t *cs = load(img);
  ASSERT_NE(cs, nullptr);
  cs->subs = 0;
  EXPECT_EQ(from_ucs2(cs, {0x0100, 0x0102, 'z'}), "ACz");
  EXPECT_EQ(cs->subs, 0);
  EXPECT_EQ(from_ucs2(cs, {0x0200, 0x0300}), "??");
  EXPECT_EQ(cs->subs, 2);
  EXPECT_EQ(to_utf8(cs, "\x81\x40"), "?");
  EXPECT_EQ(cs->subs, 3);
}

TEST_F(TableEdge, EbcdicBuiltInTablesAreCodePage1047) {
  std::vector<unsigned char> img = image("IBM1047");
  table_ref t(img.data());
  unsigned invarUcs = 0, invarEb = 0;
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(def_eb_to_ucs[b], b == 0x15 ? 0x000A : t.map(b)) << b;
    invarEb += invar_eb_to_ucs[b];
    EXPECT_EQ(invar_eb_to_ucs[b] != 0, invar_ucs_to_eb[def_eb_to_ucs[b]] != 0) << b;
  }
  for (unsigned u = 0; u < 256; ++u) {
    if (!invar_ucs_to_eb[u]) continue;
    ++invarUcs;
    EXPECT_EQ(def_ucs_to_eb[u], u == 0x0A ? 0x15 : t.page(u)[u]) << u;
  }
  EXPECT_EQ(invarUcs, 114u);
  EXPECT_EQ(invarEb, 115u);
  EXPECT_EQ(def_ucs_to_eb[0x85], 0x6F);
  for (unsigned u : {0x21u, 0x23u, 0x40u, 0x5Bu, 0x7Eu, 0x80u}) EXPECT_FALSE(invar_ucs_to_eb[u]) << u;
}

TEST_F(TableEdge, EbcdicSingleByteInvariants) {
  ruv_cs_t *cs = generated("IBM037");
  EXPECT_EQ(to_ucs2(cs, "\x15\x25\xC1\xF0\x40"), (u16s{0x0A, 0x0A, 'A', '0', ' '}));
  EXPECT_EQ(from_utf8(cs, "\nA0 ?"), "\x15\xC1\xF0\x40\x6F");

  std::vector<unsigned char> img = image("IBM037");
  put16(img, kTabMap + 2 * 0xF0, 0x0041);   // ignored: 0xF0 is the invariant digit zero
  put16(img, kTabMap + 2 * 0x5A, 0x00E9);   // '!' is not invariant: the table decides
  img[page_byte(img, '0')] = 0x99;          // ignored
  img[page_byte(img, '!')] = 0x9A;
  put16(img, kTabSubValue, 0x00E9);         // U+00E9 really maps to the substitution byte
  img[page_byte(img, 0xE9)] = img[kTabSubByte];
  cs = load(img);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->type, RUV_CONV_EBCDIC_SBCS);
  EXPECT_EQ(to_ucs2(cs, "\xF0\x5A"), (u16s{'0', 0xE9}));
  cs->subs = 0;
  EXPECT_EQ(from_ucs2(cs, {'0', '!', 0xE9}), "\xF0\x9A\x6F");
  EXPECT_EQ(cs->subs, 0);
  EXPECT_EQ(from_ucs2(cs, {0x0100}), "\x6F");  // its page gives the substitution byte: counted
  EXPECT_EQ(cs->subs, 1);
  EXPECT_EQ(from_utf8(cs, "\x80"), "\x6F");  // an invalid byte, as the EBCDIC question mark
  EXPECT_EQ(cs->subs, 2);
}

// A two-byte character of IBM939 and its code.
struct dbcs_char {
  wide u;
  bytes code;
};
dbcs_char ibm939_char(ruv_cs_t *cs) {
  table_ref t(cs->table);
  uint16_t code = tab_le16(t.page(0x3042) + 2 * 0x42);  // U+3042
  return {0x3042, bytes{char(code >> 8), char(code)}};
}

TEST_F(TableEdge, EbcdicStatefulToUnicode) {
  ruv_cs_t *cs = generated("IBM939");
  ASSERT_EQ(cs->type, RUV_CONV_EBCDIC_DBCS);
  dbcs_char c = ibm939_char(cs);
  ASSERT_GE(uint8_t(c.code[0]), 0x40);
  EXPECT_EQ(to_ucs2(cs, "\x0E" + c.code + "\x0F\xC1"), (u16s{c.u, 'A'}));
  EXPECT_EQ(to_ucs2(cs, "\x0E\x15\x0E" + c.code + "\x0F\x0F"), (u16s{0x0A, 0x0E, c.u, 0x0F}));

  cs->decodeState = 0;
  WideStep cut = to_ucs2_r(cs, "\x0E" + c.code.substr(0, 1), 8);
  EXPECT_EQ(cut.rc, RUV_CONV_IN_CUT);
  EXPECT_EQ(cut.consumed, 1u);
  EXPECT_EQ(cs->decodeState, 1);
  Step room = to_utf8_r(cs, c.code + c.code, 4);  // the second character does not fit
  EXPECT_EQ(room.rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(room.consumed, 2u);
  EXPECT_EQ(cs->decodeState, 1);
  Step shiftAtEnd = to_utf8_r(cs, "\x0F", 4);
  EXPECT_EQ(shiftAtEnd.rc, RUV_CONV_DONE);
  EXPECT_EQ(cs->decodeState, 0);
}

TEST_F(TableEdge, EbcdicStatefulFromUnicode) {
  ruv_cs_t *cs = generated("IBM939");
  dbcs_char c = ibm939_char(cs);
  const bytes so = "\x0E", si = "\x0F";
  EXPECT_EQ(from_ucs2(cs, {c.u, 'A'}), so + c.code + si + "\xC1");
  EXPECT_EQ(from_ucs2(cs, {c.u}), so + c.code + si);
  EXPECT_EQ(from_ucs2(cs, {c.u, 0x0E}), so + c.code + si + so + si);  // U+000E stays in the run
  EXPECT_EQ(from_utf8(cs, "\xE3\x81\x82\x0E"), so + c.code + si + so + si);

  cs->encodeState = 0;
  Step three = from_ucs2_r(cs, {c.u}, 3);
  EXPECT_EQ(three.out, so + c.code);
  EXPECT_EQ(cs->encodeState, 1);
  int rc;
  EXPECT_EQ(closing(cs, 0, &rc), "");
  EXPECT_EQ(rc, RUV_CONV_OUT_FULL);
  EXPECT_EQ(closing(cs, 4, &rc), si);
  EXPECT_EQ(rc, RUV_CONV_DONE);
  EXPECT_EQ(cs->encodeState, 0);
  Step two = from_ucs2_r(cs, {c.u}, 2);
  EXPECT_EQ(two.rc, RUV_CONV_OUT_FULL);
  EXPECT_TRUE(two.out.empty());
  EXPECT_EQ(cs->encodeState, 0);
  cs->subs = 0;
  EXPECT_EQ(from_ucs2(cs, {c.u, 0xFFFE}), so + c.code + si + "\x6F");  // no mapping, in a run
  EXPECT_EQ(cs->subs, 1);
}

// Conversion in pieces: the input split at every point, the unconsumed bytes carried over, the
// handle's shift state kept, and a closing call at the end.
TEST_F(TableEdge, PiecesGiveWhatOneConversionGives) {
  struct Case {
    const char *file;
    bytes text;  // in the code set
  };
  ruv_cs_t *ibm939 = generated("IBM939");
  dbcs_char c = ibm939_char(ibm939);
  const Case kCases[] = {
      {"SHIFTJIS", "a\x82\xA9\x82\xA9" "b\x80\x82"},
      {"EUCJP", "a\xA4\xAB\x8F\xB0\xA1z\xA4"},
      {"GB18030", "a\x81\x40\x90\x30\x81\x30\x82\x20\x81\x30\x81\x30\x81"},
      {"IBM939", "\xC1\x0E" + c.code + c.code + "\x15\x0F\xC2\x0E" + c.code},
  };
  for (const Case &k : kCases) {
    ruv_cs_t *cs = generated(k.file);
    ASSERT_NE(cs, nullptr);
    cs->decodeState = 0;
    WideStep whole = to_ucs2_r(cs, k.text, 64);
    u16s want = whole.out;
    bytes rest = k.text.substr(whole.consumed);  // a cut character at the very end stays
    for (size_t cut = 0; cut <= k.text.size(); ++cut) {
      cs->decodeState = 0;
      WideStep a = to_ucs2_r(cs, k.text.substr(0, cut), 64);
      WideStep b = to_ucs2_r(cs, k.text.substr(a.consumed), 64);
      u16s joined = a.out;
      joined.insert(joined.end(), b.out.begin(), b.out.end());
      EXPECT_EQ(joined, want) << k.file << " cut " << cut;
      EXPECT_EQ(k.text.substr(a.consumed + b.consumed), rest) << k.file << " cut " << cut;
    }

    // And back, the units split at every point.
    cs->encodeState = 0;
    Step oneShot = from_ucs2_r(cs, want, 64);
    int rc;
    bytes wantBytes = oneShot.out + closing(cs, 8, &rc);
    for (size_t cut = 0; cut <= want.size(); ++cut) {
      cs->encodeState = 0;
      Step a = from_ucs2_r(cs, u16s(want.begin(), want.begin() + long(cut)), 64);
      Step b = from_ucs2_r(cs, u16s(want.begin() + long(a.consumed), want.end()), 64);
      EXPECT_EQ(a.out + b.out + closing(cs, 8, &rc), wantBytes) << k.file << " cut " << cut;
    }
    // The output as the limit: go on after every result 1 (a four-byte GB18030 code needs
    // four bytes of room, so the room starts there).
    for (unsigned room = 4; room <= 6; ++room) {
      cs->encodeState = 0;
      bytes joined;
      u16s left = want;
      for (int guard = 0; !left.empty() && guard < 200; ++guard) {
        Step s = from_ucs2_r(cs, left, room);
        joined += s.out;
        left.erase(left.begin(), left.begin() + long(s.consumed));
      }
      EXPECT_EQ(joined + closing(cs, 8, &rc), wantBytes) << k.file << " room " << room;
    }
  }
}

}  // namespace
