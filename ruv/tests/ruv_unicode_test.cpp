// Character classes and case mapping: the sample entries and edge cases, and a full pass over the
// BMP against classes and mappings derived here again from the raw Unicode 3.0 data dump.
#include "ruv_unicode.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One expected table entry. The classes word uses the same bit layout that expected_classes builds
// further down.
struct EntryCase {
  unsigned c, classes, direction, script, extended;
};
// The classes word is a sum of bits: '0' is 0x9E84 = 0x8000 + 0x1000 + 0x0800 + 0x0400 + 0x0200 +
// 0x0080 + 0x0004, that is c <= 0x9F, Nd, print, graph, alnum, xdigit and digit. 0x2029 is
// assigned and still has no class bit, so a zero classes word alone does not mean an unassigned
// character.
const EntryCase kEntries[] = {
    {0x0009, 0x8068, 10, 1, 0},         {0x0020, 0x8848, 10, 1, 0},
    {'0', 0x9E84, 3, 1, 0},             {'A', 0x8F81, 1, 2, 0x8000},
    {'a', 0x8F82, 1, 2, 0x8000},        {'$', 0xAC10, 5, 1, 0x0008},
    {'(', 0x8C10, 12, 0x20, 0},         {0x00A0, 0x0808, 7, 1, 0},
    {0x05D0, 0x0F00, 2, 6, 0x8000},     {0x0660, 0x1E00, 6, 4, 0},
    {0x3000, 0x0808, 10, 1, 0x0100},    {0x4E00, 0x0F00, 1, 1, 0x8100},
    {0xE000, 0x0C00, 1, 1, 0},          {0xD800, 0x0020, 1, 1, 0},
    {0x2028, 0x0028, 10, 0x2A, 0},      {0x2029, 0x0000, 8, 0x2A, 0},
};

TEST(RuvUnicode, SampleEntries) {
  for (const auto &e : kEntries) {
    const ruv_char_type *t = uniQueryCharType(static_cast<int>(e.c));
    EXPECT_EQ(t->classes, e.classes) << std::hex << e.c;
    EXPECT_EQ(t->direction, e.direction) << std::hex << e.c;
    EXPECT_EQ(t->script, e.script) << std::hex << e.c;
    EXPECT_EQ(t->extended, e.extended) << std::hex << e.c;
    EXPECT_EQ(t->reserved, 0) << std::hex << e.c;
  }
  // Only the low 16 bits of the argument count.
  EXPECT_EQ(uniQueryCharType(0x10041), uniQueryCharType('A'));
  // These compare the returned pointers, not the contents, so both arguments must lead to the very
  // same entry. In 16 bits -1 is 0xFFFF, as 0x10041 is 0x0041.
  EXPECT_EQ(uniQueryCharType(-1), uniQueryCharType(0xFFFF));
}

using ClassFn = int (*)(int);
// Ties a class function to its bit in the classes word. The name serves lookups and failure
// messages, the bit serves the pass over the BMP.
struct ClassFunction {
  const char *name;
  ClassFn fn;
  unsigned bit;
};
const ClassFunction kClassFunctions[] = {
    {"upper", ruv_iswupper, 0x0001}, {"lower", ruv_iswlower, 0x0002}, {"digit", ruv_iswdigit, 0x0004},
    {"space", ruv_iswspace, 0x0008}, {"punct", ruv_iswpunct, 0x0010}, {"cntrl", ruv_iswcntrl, 0x0020},
    {"blank", ruv_iswblank, 0x0040}, {"xdigit", ruv_iswxdigit, 0x0080}, {"alpha", ruv_iswalpha, 0x0100},
    {"alnum", ruv_iswalnum, 0x0200}, {"graph", ruv_iswgraph, 0x0400}, {"print", ruv_iswprint, 0x0800},
};

// Returns nullptr for an unknown name, and ClassEdgeCases calls the result unchecked, so each cls
// in kClassCases has to be spelled exactly as in kClassFunctions.
ClassFn class_fn(const char *name) {
  for (const auto &f : kClassFunctions)
    if (std::string(f.name) == name) return f.fn;
  return nullptr;
}

struct ClassCase {
  const char *cls;
  unsigned c;
  int want;
};
// Cases where the classes part from what a reader might expect: digit takes only ASCII digits
// while alnum takes 0x0660 as well, modifier letters such as 0x02B0 are punct and not alpha, and
// 0x2028 is a space but 0x2029 is not.
const ClassCase kClassCases[] = {
    {"space", 0x00A0, 1}, {"space", 0x3000, 1}, {"space", 0x2028, 1}, {"space", 0x2029, 0},
    {"space", 0x200C, 0}, {"space", 0x200B, 1}, {"digit", 0x0660, 0}, {"alnum", 0x0660, 1},
    {"punct", '$', 1},    {"punct", '+', 1},    {"punct", 0x02B0, 1}, {"alpha", 0x02B0, 0},
    {"blank", 0x3000, 0}, {"xdigit", 'f', 1},   {"xdigit", 'g', 0},   {"xdigit", 0xFF21, 0},
    {"upper", 0x0391, 1}, {"lower", 0x0430, 1}, {"graph", 0x2029, 0}, {"print", 0x2029, 0},
    {"cntrl", 0x180B, 1}, {"cntrl", 0x06DD, 0}, {"graph", 0x06DD, 1}, {"print", 0xE000, 1},
};

TEST(RuvUnicode, ClassEdgeCases) {
  for (const auto &c : kClassCases)
    EXPECT_EQ(class_fn(c.cls)(static_cast<int>(c.c)), c.want) << c.cls << " " << std::hex << c.c;
  // Unassigned in Unicode 3.0: no class at all; a surrogate unit is only a control.
  for (const auto &f : kClassFunctions) {
    EXPECT_EQ(f.fn(0x0220), 0) << f.name;
    EXPECT_EQ(f.fn(0x0500), 0) << f.name;
    EXPECT_EQ(f.fn(0x1700), 0) << f.name;
    // The name is wrapped in std::string because == between two const char pointers would compare
    // addresses.
    EXPECT_EQ(f.fn(0xD800), std::string(f.name) == "cntrl" ? 1 : 0) << f.name;
  }
}

TEST(RuvUnicode, QueryChar) {
  // A query without a field selector is a mask that must match completely: 'A' is 0x8F81 and holds
  // both 0x0001 and 0x0080. Adding the lower bit, which 'A' lacks, turns the answer to 0 in the
  // next line.
  EXPECT_EQ(uniQueryChar('A', RUV_CT_UPPER | RUV_CT_XDIGIT), 1);
  EXPECT_EQ(uniQueryChar('A', RUV_CT_UPPER | RUV_CT_LOWER), 0);
  // The upper half of the mask is matched against the extended word and the lower half against
  // classes, and both must hold. 0x3000 has classes 0x0808 without the alpha bit 0x0100, so its
  // query fails.
  EXPECT_EQ(uniQueryChar(0x4E00, (RUV_CX_CJK << 16) | RUV_CT_ALPHA), 1);
  EXPECT_EQ(uniQueryChar(0x3000, (RUV_CX_CJK << 16) | RUV_CT_ALPHA), 0);
  EXPECT_EQ(uniQueryChar(0xFF21, (RUV_CX_WIDTH << 16) | RUV_CX_ASCII_GRAPHIC << 16), 1);
  // With a field selector the value is compared for equality, not as a mask: '$' has direction 5,
  // and asking for 1 gives 0 although 5 & 1 is not zero.
  EXPECT_EQ(uniQueryChar('$', RUV_CQ_DIRECTION | 5), 1);
  EXPECT_EQ(uniQueryChar('$', RUV_CQ_DIRECTION | 1), 0);
  EXPECT_EQ(uniQueryChar('(', RUV_CQ_SCRIPT | 0x20), 1);
  EXPECT_EQ(uniQueryChar('A', RUV_CQ_RESERVED | 0), 1);
  EXPECT_EQ(uniQueryChar('A', 0x80040000u), 0);  // no such field
}

struct MapCase {
  unsigned c, upper, lower;
};
// A row with the same value three times is a character that must map to itself both ways. 0x00FF
// and 0x0178 are 121 apart, just within the signed byte that expected_case allows, while 0x04D0
// lies outside the ranges listed there.
const MapCase kMapCases[] = {
    {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF}, {0x0131, 0x0131, 0x0131},
    {0x017F, 0x017F, 0x017F}, {0x03C2, 0x03C2, 0x03C2}, {0x1E01, 0x1E00, 0x1E01},
    {0x1F00, 0x1F08, 0x1F00}, {0x1FB3, 0x1FBC, 0x1FB3}, {0xFF41, 0xFF21, 0xFF41},
    {0x0130, 0x0130, 0x0130}, {0x01D3, 0x01D3, 0x01D4}, {0x04C7, 0x04C7, 0x04C8},
    {0x1E00, 0x1E00, 0x1E01}, {0x00B5, 0x00B5, 0x00B5}, {0x00DF, 0x00DF, 0x00DF},
    {0x1E9C, 0x1E9C, 0x1E9D}, {0x1E9F, 0x1E9E, 0x1E9F}, {0x1F78, 0x1F78, 0x1F78},
    {0x1FF8, 0x1FF8, 0x1FF8}, {0x045D, 0x045D, 0x045D}, {0x04D0, 0x04D0, 0x04D0},
    {'q', 'Q', 'q'},          {0x0386, 0x0386, 0x03AC}, {0x0100, 0x0100, 0x0101},
};

TEST(RuvUnicode, CaseExceptions) {
  for (const auto &m : kMapCases) {
    EXPECT_EQ(ruv_towupper(nullptr, static_cast<int>(m.c)), static_cast<int>(m.upper)) << std::hex << m.c;
    EXPECT_EQ(ruv_towlower(nullptr, static_cast<int>(m.c)), static_cast<int>(m.lower)) << std::hex << m.c;
  }
  // The locale is ignored and only the low 16 bits of the argument count.
  ruv_loc_t tr{"tr_TR"};
  // Under Turkish rules 'i' would become 0x0130, so a plain 'I' shows that the locale argument has
  // no effect.
  EXPECT_EQ(ruv_towupper(&tr, 'i'), 'I');
  EXPECT_EQ(ruv_towupper(nullptr, 0x10061), 'A');
}

// The raw data of every Unicode 3.0 BMP character, read from the generator's reference dump.
struct RawData {
  // The vectors are indexed by code point, and an empty category marks an unassigned one. The
  // parentheses matter: vector<int>{0x10000} would hold a single element.
  std::vector<std::string> category = std::vector<std::string>(0x10000);
  std::vector<std::string> bidi = std::vector<std::string>(0x10000);
  std::vector<int> mirrored = std::vector<int>(0x10000);
  // -1 means that the dump gives no partner.
  std::vector<int> upper = std::vector<int>(0x10000, -1), lower = std::vector<int>(0x10000, -1);
};

// A gc or bidi line holds a first and last code in hex and a value, with a mirrored flag after a
// bidi value. A case line holds the code, its capital and its small partner, with "-" for none.
// Lines of another kind are skipped.
bool read_dump(RawData &d) {
  std::ifstream in(ZEL_SOURCE_DIR "/tools/unicode/ucd30_bmp.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string kind, a, b, c, e;
    f >> kind >> a >> b >> c;
    if (kind == "gc" || kind == "bidi") {
      f >> e;
      for (unsigned u = std::stoul(a, nullptr, 16); u <= std::stoul(b, nullptr, 16); ++u) {
        if (kind == "gc") d.category[u] = c;
        else d.bidi[u] = c, d.mirrored[u] = e == "1";
      }
    } else if (kind == "case") {
      const unsigned u = std::stoul(a, nullptr, 16);
      d.upper[u] = b == "-" ? -1 : static_cast<int>(std::stoul(b, nullptr, 16));
      d.lower[u] = c == "-" ? -1 : static_cast<int>(std::stoul(c, nullptr, 16));
    }
  }
  // A file that cannot be opened sets only the fail bit, so the result is false and the
  // ASSERT_TRUE in the tests stops them before they compare against empty data.
  return in.eof();
}

// Both ends of a range are included, so a single character is written as a pair of equal values.
bool in(unsigned c, std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  for (const auto &r : ranges)
    if (c >= r.first && c <= r.second) return true;
  return false;
}

// The class bits of one character by the library's class definitions.
unsigned expected_classes(unsigned c, const std::string &cat) {
  // Has to come first, since the tests below read cat[0].
  if (cat.empty()) return 0;
  // Symbols, non-decimal numbers and modifier letters: they count as punct and, two characters
  // aside, carry the bit 0x2000.
  const bool symbolish = cat[0] == 'S' || cat == "No" || cat == "Nl" || cat == "Lm";
  const bool space = in(c, {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200B},
                            {0x2028, 0x2028}, {0x202F, 0x202F}, {0x3000, 0x3000}});
  // 0x06DD is kept out whatever its category, which leaves it graph and print. 0x2028 is both
  // space and control, hence its entry 0x0028.
  const bool cntrl = ((cat == "Cc" || cat == "Cf" || cat == "Cs") && c != 0x06DD) ||
                     in(c, {{0x180B, 0x180D}, {0x2028, 0x2028}});
  const bool alpha = cat == "Lu" || cat == "Ll" || cat == "Lt" || cat == "Lo";
  // Whatever is assigned and not excluded here is graphic, private use included: 0xE000 gets
  // 0x0C00. Excluding 0x2029 leaves that character without any class.
  const bool graph = !space && !cntrl && c != 0x2029;
  unsigned bits = 0;
  bits |= cat == "Lu" ? 0x0001 : 0;
  bits |= cat == "Ll" ? 0x0002 : 0;
  bits |= in(c, {{'0', '9'}}) ? 0x0004 : 0;
  bits |= space ? 0x0008 : 0;
  bits |= (cat[0] == 'P' || symbolish || c == 0x17DC) ? 0x0010 : 0;
  bits |= cntrl ? 0x0020 : 0;
  bits |= (c == 0x09 || c == 0x20) ? 0x0040 : 0;
  bits |= in(c, {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}) ? 0x0080 : 0;
  bits |= alpha ? 0x0100 : 0;
  bits |= (alpha || cat == "Nd") ? 0x0200 : 0;
  bits |= graph ? 0x0400 : 0;
  // Zs adds the space characters that graph leaves out, so 0x20 is print but the tab is not.
  bits |= (graph || cat == "Zs") ? 0x0800 : 0;
  bits |= cat == "Nd" ? 0x1000 : 0;
  bits |= (symbolish && c != 0x17D7 && c != 0x17DC) ? 0x2000 : 0;
  bits |= c <= 0x9F ? 0x8000 : 0;
  return bits;
}

// The mirrored flag counts only for a bidi category missing from the table: '$' is ET and gives 5,
// while '(' falls through and gives 12.
unsigned expected_direction(const std::string &bidi, bool mirrored) {
  static const std::pair<const char *, unsigned> kDirections[] = {
      {"NSM", 0}, {"LRE", 0}, {"RLE", 0}, {"LRO", 0}, {"RLO", 0}, {"PDF", 0}, {"L", 1},
      {"R", 2},   {"EN", 3},  {"ES", 4},  {"ET", 5},  {"AL", 6},  {"AN", 6},  {"CS", 7},
      {"B", 8},   {"BN", 8},  {"WS", 10}, {"S", 10}};
  for (const auto &d : kDirections)
    if (bidi == d.first) return d.second;
  return mirrored ? 12 : 11;
}

TEST(RuvUnicode, ClassesOverTheWholeBmp) {
  RawData d;
  ASSERT_TRUE(read_dump(d));
  int classified = 0;
  // The checks in the loop are ASSERTs, so a wrong table stops at its first bad character instead
  // of reporting thousands.
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const ruv_char_type *t = uniQueryCharType(static_cast<int>(c));
    const unsigned want = expected_classes(c, d.category[c]);
    ASSERT_EQ(t->classes, want) << std::hex << c << " " << d.category[c];
    for (const auto &f : kClassFunctions)
      ASSERT_EQ(f.fn(static_cast<int>(c)), (want & f.bit) ? 1 : 0) << f.name << " " << std::hex << c;
    if (d.category[c].empty()) {
      ASSERT_TRUE(t->direction == 0 && t->script == 0 && t->extended == 0 && t->reserved == 0) << std::hex << c;
    } else {
      ++classified;
      ASSERT_EQ(t->direction, expected_direction(d.bidi[c], d.mirrored[c])) << std::hex << c;
      // The dump read here has no script data, so only a non-zero script is required of an
      // assigned character, against zero for an unassigned one.
      ASSERT_NE(t->script, 0) << std::hex << c;
    }
  }
  EXPECT_EQ(classified, 57707);
}

// The mapped character in one direction by the library's case rules.
unsigned expected_case(unsigned c, int partner, bool toUpper) {
  // Unassigned in Unicode 3.0, yet mapped in pairs: even capital, odd small.
  if (in(c, {{0x1E9C, 0x1E9F}})) return toUpper ? (c & ~1u) : (c | 1u);
  // Outside these ranges a character maps to itself even if the dump names a partner.
  const bool listed = in(c, {{0x41, 0x5A}, {0x61, 0x7A}, {0xC0, 0xD6}, {0xD8, 0xDE}, {0xE0, 0xF6},
                             {0xF8, 0xFF}, {0x100, 0x17F}, {0x182, 0x183}, {0x18B, 0x18C},
                             {0x1A0, 0x1A1}, {0x1AF, 0x1B0}, {0x1CD, 0x1DC}, {0x1DE, 0x1ED},
                             {0x386, 0x3CE}, {0x401, 0x45F}, {0x490, 0x4BF}, {0x4C1, 0x4CC},
                             {0x1E00, 0x1FFC}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}});
  // Exceptions inside or beside the ranges, tested before the partner is looked at. 0x1FF8 needs
  // its place: its small partner 0x1F78 is exactly -128 away and would pass the distance check
  // below, while the way up, +128, would not.
  static const unsigned kSelf[] = {0xB5,  0xDF,  0x130, 0x131, 0x138,  0x149,  0x17F,  0x3C2, 0x400,
                                   0x40D, 0x450, 0x45D, 0x1E9B, 0x1FBE, 0x1F78, 0x1F79, 0x1FF8, 0x1FF9};
  for (unsigned s : kSelf)
    if (c == s) return c;
  if (!listed || partner < 0) return c;
  const int diff = partner - static_cast<int>(c);
  // A partner is used only if its distance fits a signed byte; otherwise the character stays as it
  // is.
  return (diff >= -128 && diff <= 127) ? static_cast<unsigned>(partner) : c;
}

TEST(RuvUnicode, CaseMappingOverTheWholeBmp) {
  RawData d;
  ASSERT_TRUE(read_dump(d));
  int mappedUp = 0, mappedDown = 0;
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    // A partner Unicode 3.0 did not assign is no partner.
    const int up = d.upper[c] >= 0 && !d.category[d.upper[c]].empty() ? d.upper[c] : -1;
    // The test for >= 0 must stand first, because -1 would otherwise be used as an index.
    const int low = d.lower[c] >= 0 && !d.category[d.lower[c]].empty() ? d.lower[c] : -1;
    const unsigned wantUp = expected_case(c, up, true), wantLow = expected_case(c, low, false);
    ASSERT_EQ(static_cast<unsigned>(ruv_towupper(nullptr, static_cast<int>(c))), wantUp) << std::hex << c;
    ASSERT_EQ(static_cast<unsigned>(ruv_towlower(nullptr, static_cast<int>(c))), wantLow) << std::hex << c;
    mappedUp += wantUp != c;
    mappedDown += wantLow != c;
  }
  // Lower bounds rather than exact counts: they make sure that the pass compared real mappings in
  // both directions and not just characters that map to themselves.
  EXPECT_GT(mappedUp, 400);
  EXPECT_GT(mappedDown, 400);
}

}  // namespace
