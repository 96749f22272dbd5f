// Code-set handles: built-in handles, the table search order, alias chains, validation of
// damaged tables, duplicates and the default handle.
#include <cstring>
#include <string>
#include <vector>

#include "ruv_core_fixture.h"
#include "ruv_cs.h"
#include "ruv_cs_internal.h"
#include "ruv_table.h"

namespace {

using ruvtest::CoreTest;
using ruvtest::read_file;
using ruvtest::write_file;
namespace fs = std::filesystem;
using image = std::vector<unsigned char>;

// Stores the low byte first, so 0xFFFE lands as FE FF. Nothing checks the range: off + 1 must lie
// inside the image.
void put16(image &t, size_t off, uint16_t v) {
  t[off] = uint8_t(v);
  t[off + 1] = uint8_t(v >> 8);
}
void put32(image &t, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) t[off + i] = uint8_t(v >> (8 * i));
}

// A minimal table: header only, the given type, named `name`.
image tiny_table(const char *name, uint16_t type, size_t size = kTabMinSize) {
  // The zero fill gives every field not set below the value 0 and ends the name. strcpy has no
  // limit, so name must fit its field, NUL included.
  image t(size, 0);
  memcpy(&t[kTabMagic], "ucv", 3);
  strcpy(reinterpret_cast<char *>(&t[kTabName]), name);
  put16(t, kTabType, type);
  // The extension offset equals the size, one past the last byte, so the image holds nothing after
  // its header.
  put32(t, kTabExtOffset, uint32_t(size));
  return t;
}

// A single-byte table with one reverse page (all 256 index entries point at it).
image sbcs_table(const char *name, uint16_t type = 1, uint16_t scheme = 0) {
  image t = tiny_table(name, type, kTabMinSize + 256);
  // tiny_table set this offset to the enlarged size; it is moved back to kTabMinSize, where the
  // 256 added bytes begin.
  put32(t, kTabExtOffset, kTabMinSize);
  put16(t, kTabScheme, scheme);
  return t;
}

// Loads one file by its full path. The caller frees the handle; a refused file gives nullptr.
ruv_cs_t *load(const fs::path &p) { return ruv_cs_new(p.c_str()); }

TEST_F(CoreTest, BuiltInHandles) {
  for (const char *n : {"utf-8", "UTF8", "Utf_8"}) {
    EXPECT_EQ(ruv_cs_new(n), utf8_cs) << n;
  }
  // The built-in handles are read again right after these calls, so freeing them must report 0 and
  // leave them usable.
  EXPECT_EQ(ruv_cs_free(utf8_cs), 0);
  EXPECT_EQ(ruv_cs_free(os_cs), 0);
  EXPECT_EQ(ruv_cs_free(nullptr), 0);
  EXPECT_STREQ(ruv_get_cs_name(utf8_cs), "UTF8");
  EXPECT_EQ(utf8_cs->type, RUV_CONV_UTF8);
  EXPECT_STREQ(ruv_get_cs_name(os_cs), "OS");
  EXPECT_EQ(os_cs->type, RUV_CONV_INTERNAL);
  // Starts at a value no answer would give, so the 0 below proves that the call wrote the size
  // even though it returned no table.
  unsigned size = 99;
  EXPECT_EQ(ruv_cs_table(utf8_cs, &size), nullptr);
  EXPECT_EQ(size, 0u);

  // This name yields a handle of its own with no table and an empty name. It shares only its type
  // with os_cs, and the test has to free it.
  ruv_cs_t *internal = ruv_cs_new("INTERNAL37");
  ASSERT_NE(internal, nullptr);
  EXPECT_NE(internal, os_cs);
  EXPECT_EQ(internal->type, RUV_CONV_INTERNAL);
  EXPECT_STREQ(internal->name, "");
  EXPECT_EQ(internal->table, nullptr);
  ruv_cs_free(internal);
}

TEST_F(CoreTest, GeneratedTablesAndAliasesLoad) {
  use_generated();
  struct Case {
    const char *asked, *name;
    uint16_t type;
  };
  // The expected name is the one in the loaded table's header, not the one asked for: "latin1"
  // reaches the table ISO88591 through an alias and reports that name.
  const Case kCases[] = {
      {"ANSI_X3.4-1968", "ANSIX341968", 1}, {"ISO-8859-1", "ISO88591", 1}, {"ISO-8859-15", "ISO885915", 1},
      {"CP1252", "CP1252", 1},              {"SHIFT_JIS", "SHIFTJIS", 2},  {"GBK", "GBK", 2},
      {"BIG5", "BIG5", 2},                  {"EUC-JP", "EUCJP", 3},        {"EUC-KR", "EUCKR", 2},
      {"GB18030", "GB18030", 10},           {"latin1", "ISO88591", 1},     {"US-ASCII", "ANSIX341968", 1},
      {"sjis", "SHIFTJIS", 2},              {"CP936", "GBK", 2},           {"DEFAULT", "ISO88591", 1},
      {"OSDEFAULT", "ISO88591", 1},
  };
  for (const auto &c : kCases) {
    ruv_cs_t *cs = ruv_cs_new(c.asked);
    ASSERT_NE(cs, nullptr) << c.asked;
    EXPECT_STREQ(ruv_get_cs_name(cs), c.name) << c.asked;
    EXPECT_EQ(cs->type, c.type) << c.asked;
    EXPECT_EQ(cs->loaded, 1);
    unsigned size = 0;
    EXPECT_EQ(ruv_cs_table(cs, &size), cs->table);
    // The file is looked up by the header name, so this also holds each table's file name equal to
    // the name inside it, and shows that the whole file was loaded.
    EXPECT_EQ(size, fs::file_size(ruvtest::codeset_dir() / c.name)) << c.asked;
    ruv_cs_free(cs);
  }
  // No generated alias names the built-in UTF-8 handle, and none holds a normalised-away name.
  for (const auto &e : fs::directory_iterator(ruvtest::codeset_dir())) {
    image text = read_file(e.path());
    // Real tables are skipped; what remains is alias text. It is used below without trimming, so
    // an alias file ending in a newline would fail the exists check.
    if (table_is_table(text.data(), uint32_t(text.size()))) continue;
    std::string target(text.begin(), text.end());
    EXPECT_NE(target, "UTF8") << e.path();
    EXPECT_TRUE(fs::exists(ruvtest::codeset_dir() / target)) << e.path() << " -> " << target;
  }
  EXPECT_EQ(ruv_cs_new("no-such-code-set"), nullptr);
  EXPECT_EQ(ruv_cs_new(std::string(128, 'A').c_str()), nullptr);  // refused, not cut
}

TEST_F(CoreTest, HeaderFieldsAndTypeFromTheTable) {
  // Type 1 and an EBCDIC scheme are set together on purpose: the two fields disagree, so the
  // handle's type shows which one decided.
  image t = sbcs_table("EBC", 1, kTabSchemeEbcdicSbcs);
  put16(t, kTabParam2, 0x1234);
  put16(t, kTabParam1, 0xBEEF);
  // The bytes run from 1 to 16, so checking index 0 for 1 and index 15 for 16 catches a copy that
  // is shifted or short.
  for (int i = 0; i < 16; ++i) t[kTabParamBytes + i] = uint8_t(i + 1);
  write_file(tmp_ / "EBC", t);
  ruv_cs_t *cs = load(tmp_ / "EBC");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->type, RUV_CONV_EBCDIC_SBCS);  // the scheme wins over offset 48
  EXPECT_EQ(cs->hdrParam2, 0x1234);
  EXPECT_EQ(cs->hdrParam1, 0xBEEF);
  EXPECT_EQ(cs->hdrParamBytes[0], 1);
  EXPECT_EQ(cs->hdrParamBytes[15], 16);
  EXPECT_EQ(cs->tableSize, t.size());
  EXPECT_EQ(cs->tableShared, 0);
  ruv_cs_free(cs);
}

TEST_F(CoreTest, TableNeedsSizeAndMagic) {
  // One byte under the minimum, with a good magic and name, so only the size can keep it from
  // being taken as a table.
  image small = tiny_table("SMALL", 9, kTabMinSize - 1);
  write_file(tmp_ / "SMALL", small);  // read as an alias naming garbage
  EXPECT_EQ(load(tmp_ / "SMALL"), nullptr);
  image exact = tiny_table("EXACT", 9, kTabMinSize);
  write_file(tmp_ / "EXACT", exact);
  ruv_cs_t *cs = load(tmp_ / "EXACT");
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "EXACT");
  ruv_cs_free(cs);
}

TEST_F(CoreTest, SearchOrder) {
  fs::path bin = tmp_ / "inst" / "bin";
  fs::create_directories(bin);
  // Listed in the order the search must try them: codeset under RUVDIR, RUVDIR itself,
  // generic/codeset beside BINDIR, then the current directory. The loops below rely on kNames
  // having the same order.
  const fs::path kPlaces[] = {tmp_ / "codeset", tmp_, tmp_ / "inst" / "generic" / "codeset", tmp_ / "cwd"};
  const char *kNames[] = {"FROMCODESET", "FROMRUVDIR", "FROMBINDIR", "FROMCWD"};
  // All four files are called XSET and differ in the name inside, so the name of the loaded handle
  // tells which place it came from.
  for (size_t i = 0; i < 4; ++i) write_file(kPlaces[i] / "XSET", tiny_table(kNames[i], 9));
  // The current directory must differ from tmp_, which is also RUVDIR; otherwise the second and
  // fourth places would be the same.
  fs::current_path(tmp_ / "cwd");
  setenv("RUVDIR", tmp_.c_str(), 1);
  setenv("BINDIR", bin.c_str(), 1);
  for (size_t i = 0; i < 4; ++i) {
    ruv_cs_t *cs = ruv_cs_new("x-set");
    ASSERT_NE(cs, nullptr) << i;
    EXPECT_STREQ(cs->name, kNames[i]);
    ruv_cs_free(cs);
    // Removing the file just found uncovers the next place: round 0 loads FROMCODESET, round 1
    // then has to load FROMRUVDIR, and so on until nothing is left.
    fs::remove(kPlaces[i] / "XSET");
  }
  EXPECT_EQ(ruv_cs_new("x-set"), nullptr);

  // Unset variables leave only the current directory.
  write_file(tmp_ / "cwd" / "YSET", tiny_table("CWDONLY", 9));
  write_file(tmp_ / "codeset" / "ZSET", tiny_table("NOTSEEN", 9));
  unsetenv("RUVDIR");
  unsetenv("BINDIR");
  ruv_cs_t *cs = ruv_cs_new("YSET");
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "CWDONLY");
  ruv_cs_free(cs);
  EXPECT_EQ(ruv_cs_new("ZSET"), nullptr);
}

TEST_F(CoreTest, AliasChains) {
  setenv("RUVDIR", tmp_.c_str(), 1);
  unsetenv("BINDIR");
  fs::current_path(tmp_);
  fs::path cs_dir = tmp_ / "codeset";
  // The header name differs from the file name, so a result of REALNAME proves that the chain
  // ended in this table.
  write_file(cs_dir / "REAL", tiny_table("REALNAME", 9));
  write_file(cs_dir / "BLANKS", std::string(" \t REAL \r\n"));
  // A1 -> A2 -> A3 -> A4 -> REAL: four aliases and the table.
  for (int i = 1; i <= 4; ++i) write_file(cs_dir / ("A" + std::to_string(i)), i < 4 ? "A" + std::to_string(i + 1) : "REAL");
  write_file(cs_dir / "A0", std::string("A1"));  // five aliases: too long
  write_file(tmp_ / "A0", tiny_table("NEXTDIR", 9));  // the search goes on with the name asked for
  // An alias to itself has no end, so the limit on chain length has to stop it and give no handle.
  write_file(cs_dir / "LOOP", std::string("LOOP"));
  write_file(cs_dir / "UP", std::string("../codeset/REAL"));  // not in the same directory
  write_file(cs_dir / "EMPTY", std::string(" \n"));

  struct Case {
    const char *name, *want;  // want nullptr: no handle
  };
  // A0 takes five aliases to reach REAL (A0, A1, A2, A3, A4) and is given up in codeset, so the A0
  // table in RUVDIR answers. A1 needs four and is still followed.
  const Case kCases[] = {{"BLANKS", "REALNAME"}, {"A1", "REALNAME"}, {"A0", "NEXTDIR"},
                         {"LOOP", nullptr},      {"UP", nullptr},     {"EMPTY", nullptr}};
  for (const auto &c : kCases) {
    ruv_cs_t *cs = ruv_cs_new(c.name);
    if (c.want == nullptr) {
      EXPECT_EQ(cs, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(cs, nullptr) << c.name;
    EXPECT_STREQ(cs->name, c.want) << c.name;
    ruv_cs_free(cs);
  }
}

TEST_F(CoreTest, DefaultAndDuplicateHandles) {
  use_generated();
  ruv_cs_t *cs = ruv_cs_new("ISO-8859-15");
  ASSERT_NE(cs, nullptr);
  // Starting the library may load a default of its own; setting another leaves it to us.
  ruv_cs_t *replaced = ruv_get_def_cs();
  // Setting a default does not free the previous one, so it has to be fetched before this call and
  // freed after it; the other order would free the current default or lose the old handle.
  ruv_set_def_cs(cs);
  ruv_cs_free(replaced);
  EXPECT_EQ(ruv_get_def_cs(), cs);
  EXPECT_STREQ(ruv_get_cs_name(nullptr), "ISO885915");

  // Non-zero values here make the zeros in the duplicate meaningful: it must start with fresh
  // conversion state, not a copy of this one.
  cs->encodeState = 1;
  cs->decodeState = 1;
  cs->subs = 7;
  ruv_cs_t *dup = ruv_dup_handle(nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->table, cs->table);
  // The duplicate borrows the table that cs owns. It must therefore be freed without releasing the
  // table, which the memcmp after its release reads again.
  EXPECT_EQ(dup->tableShared, 1);
  EXPECT_EQ(dup->encodeState, 0);
  EXPECT_EQ(dup->decodeState, 0);
  EXPECT_EQ(dup->subs, 0);
  EXPECT_STREQ(dup->name, cs->name);
  ruv_cs_free(dup);
  unsigned size = 0;
  ASSERT_EQ(ruv_cs_table(nullptr, &size), cs->table);
  EXPECT_EQ(memcmp(cs->table + kTabMagic, "ucv", 3), 0);  // still ours, still readable

  ruv_cs_free(cs);  // the default goes back to the pass-through handle
  EXPECT_EQ(ruv_get_def_cs(), os_cs);
  ruv_set_def_cs(nullptr);
  EXPECT_EQ(ruv_get_def_cs(), os_cs);
}

// Damaged copies of real tables are rejected (and read nothing outside the image, which the
// sanitizer build checks); the undamaged copy loads.
TEST_F(CoreTest, DamagedTablesAreAbsent) {
  // Each apply edits a copy of the named table in place. Offsets are taken from the image itself
  // where they vary, so the edit hits the intended field.
  struct Damage {
    const char *table, *what;
    void (*apply)(image &);
  };
  const Damage kDamage[] = {
      {"ISO88591", "page past the end", [](image &t) { put16(t, kTabPageIndex + 2 * 0x20, 0xFFFF); }},
      {"ISO88591", "extension past the end", [](image &t) { put32(t, kTabExtOffset, 0xFFFFFFF0u); }},
      {"ISO88591", "name without NUL", [](image &t) { memset(&t[kTabName], 'N', kTabNameSize); }},
      {"ISO88591", "cut in a page", [](image &t) { t.resize(t.size() - 1); }},
      {"SHIFTJIS", "lead row past the end", [](image &t) { put16(t, kTabMap + 2 * 0x82, 0xFFFF); }},
      {"SHIFTJIS", "single-byte row past the end", [](image &t) { put16(t, kTabMap, 0xFFF0); }},
      {"SHIFTJIS", "cut to the header", [](image &t) { t.resize(kTabMinSize); }},
      {"SHIFTJIS", "cut in half", [](image &t) { t.resize(t.size() / 2); }},
      {"EUCJP", "tree node past the end", [](image &t) { put16(t, kTabMap + 2 * 0xA4, 0xFFFE); }},
      {"EUCJP", "node count past the end",
       [](image &t) {
         // The first four bytes hold a base offset and the map entry counts 4-byte units from it:
         // an entry of 3 means base + 12. 0xA4 is the lead byte whose node is damaged.
         uint32_t node = tab_le32(&t[0]) + tab_le16(&t[kTabMap + 2 * 0xA4]) * 4u;
         // The node now claims a count of 255 while the image is cut 8 bytes after the node's
         // start, so its entries run past the end.
         put16(t, node, 0x00FF);
         t.resize(node + 8);
       }},
      {"EUCJP", "prefix record past the end",
       [](image &t) {
         // The reverse entry of U+4E00 holds a prefix record index.
         uint32_t page = tab_le32(&t[0]) + tab_le16(&t[kTabPageIndex + 2 * 0x4E]) * 4u;
         put16(t, page, 0xFFFE);
       }},
      {"EUCJP", "cut in the pages", [](image &t) { t.resize(t.size() - 100); }},
      {"GB18030", "section past the end", [](image &t) { put16(t, kTabGbSection, 0xFFF0); }},
      {"GB18030", "name over the section offset", [](image &t) { memset(&t[kTabName], 'G', kTabNameSizeGb); }},
      {"GB18030", "range table start past the end",
       [](image &t) { put32(t, tab_le16(&t[kTabGbSection]) + kGbU2gRanges, 0x7FFFFFFF); }},
      {"GB18030", "value list past the end",
       [](image &t) { put32(t, tab_le16(&t[kTabGbSection]) + kGbG2uValues, uint32_t(t.size())); }},
      {"GB18030", "block index past the terminator",
       [](image &t) {
         uint32_t g = tab_le16(&t[kTabGbSection]);
         // The list start is stored as a count of 16-bit units from the array, hence the factor 2.
         // Entry 127 of the block index is the one overwritten.
         put16(t, g + kGbArray + 2 * tab_le32(&t[g + kGbU2gBlocks]) + 2 * 127, 0xFFFF);
       }},
      {"GB18030", "terminator removed",
       [](image &t) {
         uint32_t g = tab_le16(&t[kTabGbSection]);
         uint32_t r = g + kGbArray + 2 * tab_le32(&t[g + kGbG2uRanges]);
         // Overwrites the first field of each 8-byte record up to the end of the image, so a scan
         // for the terminator finds none, even in the data behind the list.
         for (uint32_t e = r; e + 8 <= t.size(); e += 8) put16(t, e, 0x1000);
       }},
      {"GB18030", "cut in the lists", [](image &t) { t.resize(t.size() - 2); }},
  };
  for (const auto &d : kDamage) {
    image good = read_file(ruvtest::codeset_dir() / d.table);
    ASSERT_GT(good.size(), kTabMinSize) << d.table;
    write_file(tmp_ / "GOOD", good);
    ruv_cs_t *cs = load(tmp_ / "GOOD");
    // The undamaged image must load from the same directory first; otherwise a nullptr for the
    // damaged one would prove nothing about the damage.
    ASSERT_NE(cs, nullptr) << d.table;
    ruv_cs_free(cs);
    image bad = good;
    d.apply(bad);
    write_file(tmp_ / "BAD", bad);
    EXPECT_EQ(load(tmp_ / "BAD"), nullptr) << d.table << ": " << d.what;
  }
}

TEST_F(CoreTest, DamagedTableLetsTheSearchGoOn) {
  image bad = read_file(ruvtest::codeset_dir() / "ISO88591");
  bad.resize(bad.size() - 1);
  write_file(tmp_ / "codeset" / "ISO88591", bad);
  // The intact copy lies in RUVDIR itself, the place searched after codeset, where the shortened
  // one is met first.
  write_file(tmp_ / "ISO88591", read_file(ruvtest::codeset_dir() / "ISO88591"));
  setenv("RUVDIR", tmp_.c_str(), 1);
  ruv_cs_t *cs = ruv_cs_new("iso8859-1");
  ASSERT_NE(cs, nullptr);
  // Both files carry the same name inside, so only the size, one byte more than the shortened
  // image, shows which was loaded.
  EXPECT_EQ(cs->tableSize, bad.size() + 1);
  ruv_cs_free(cs);
}

}  // namespace
