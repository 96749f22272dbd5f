// Start-up, the code-set name rule and the NLSPATH / RUVDIR setters.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>

#include "ruv_core_fixture.h"
#include "ruv_cs.h"
#include "ruv_cs_internal.h"
#include "ruv_init.h"
#include "ruv_init_internal.h"

namespace {

using ruvtest::CoreTest;
namespace fs = std::filesystem;

// Returns the normalised form of name. The buffer starts with a marker text, so a call that
// reports success without writing shows up as "unchanged".
std::string normalised(const char *name) {
  char out[128] = "unchanged";
  EXPECT_EQ(get_table_name(name, out, sizeof out), 0) << name;
  return out;
}

// The system's code set under the name rule, as the library must find it.
std::string system_cs() {
  // Takes the locale from the environment, so the answer follows an LC_ALL set by the test. It
  // must come before nl_langinfo, which reports on the current locale.
  setlocale(LC_ALL, "");
  std::string n;
  // Keeps letters and digits in upper case: "UTF-8" becomes "UTF8". The casts matter because
  // isalnum and toupper are undefined for negative char values.
  for (const char *p = nl_langinfo(CODESET); *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) n += char(toupper(static_cast<unsigned char>(*p)));
  return n;
}

TEST_F(CoreTest, NormalisationExamples) {
  struct Case {
    const char *in, *want;
  };
  // Separators and non-ASCII bytes drop out and letters become upper case. A leading KDN goes too,
  // in any case and with or without a hyphen, so "KDN" alone leaves an empty name.
  const Case kCases[] = {
      {"ISO8859-1", "ISO88591"}, {"iso8859-1", "ISO88591"}, {"ISO_8859-1", "ISO88591"},
      {"ISO8859 1", "ISO88591"}, {"utf-8", "UTF8"},         {"kdn-1047", "1047"},
      {"KDN850", "850"},         {"KDN-850", "850"},        {"KDN", ""},
      {"--", ""},                {"\xE9t\xE9-1", "T1"},     {"Shift_JIS", "SHIFTJIS"},
  };
  for (const auto &c : kCases) EXPECT_EQ(normalised(c.in), c.want) << c.in;
  for (const char *os : {"dos", "Win", "os", "OS"}) EXPECT_EQ(normalised(os), system_cs()) << os;
}

TEST_F(CoreTest, NormalisationNeverWritesPastItsBuffer) {
  char out[8];
  memset(out, 'x', sizeof out);
  // With 4 bytes, ISO885915 is cut to three characters and a NUL, and the call still reports 0.
  // Byte 4 is the first one outside and must keep its 'x'.
  EXPECT_EQ(get_table_name("ISO-8859-15", out, 4), 0);
  EXPECT_STREQ(out, "ISO");
  EXPECT_EQ(out[4], 'x');
  EXPECT_EQ(get_table_name("ISO", out, 0), 1);
  EXPECT_EQ(out[4], 'x');

  std::string longName(128, 'A');
  char big[200] = "unchanged";
  EXPECT_EQ(get_table_name(longName.c_str(), big, sizeof big), 1);  // refused, not cut
  EXPECT_STREQ(big, "");
  // 127 characters is the longest name accepted. One more is refused with result 1 and an empty
  // output.
  EXPECT_EQ(get_table_name(longName.substr(1).c_str(), big, sizeof big), 0);
  EXPECT_EQ(strlen(big), 127u);
}

TEST_F(CoreTest, OsCodeSetName) {
  char out[4] = {'x', 'x', 'x', 'x'};
  // Size 0 counts as success here and writes nothing, whereas get_table_name and get_cs_name
  // return 1 for it.
  EXPECT_EQ(ruv_os_cs_name(out, 0), 0);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(ruv_os_cs_name(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), system_cs().substr(0, 3));

  char raw[64];
  EXPECT_EQ(get_cs_name(nullptr, raw, 0), 1);
  EXPECT_EQ(get_cs_name(nullptr, raw, sizeof raw), 0);
  // get_cs_name gives the system's name as it stands, without the name rule: hyphens and case are
  // kept.
  EXPECT_STREQ(raw, nl_langinfo(CODESET));
}

TEST_F(CoreTest, InitTwiceAndUninitWithoutInit) {
  setenv("LC_ALL", "C", 1);  // a code set that is not the built-in UTF-8
  unsetenv("RUVDIR");
  fs::current_path(tmp_);
  EXPECT_EQ(ruv_uninit(), 0);
  EXPECT_EQ(ruv_get_def_cs(), os_cs);  // starts the library, which finds no table
  // Ends the run that the getter above started, so that ruv_init below begins afresh with the
  // generated tables in reach.
  ruv_uninit();
  use_generated();
  EXPECT_EQ(ruv_init(), 0);
  ruv_cs_t *first = ruv_get_def_cs();
  EXPECT_EQ(ruv_init(), 0);
  EXPECT_EQ(ruv_get_def_cs(), first);
  EXPECT_EQ(ruv_uninit(), 0);
  EXPECT_EQ(ruv_uninit(), 0);
  // Reads the variables directly, since ruv_get_def_cs would start the library again and hide the
  // state that ruv_uninit left.
  EXPECT_EQ(def_cs, os_cs);
  EXPECT_EQ(os_loc_cs, os_cs);
}

TEST_F(CoreTest, DefaultCodeSetFromTheEnvironment) {
  use_generated();
  struct Case {
    const char *codeset;  // nullptr: unset
    std::string want;
  };
  // Unset, empty and the operating-system names all select the system's code set. "--" normalises
  // to nothing and "no-such-set" has no table; both end at DEFAULT, which is an alias of ISO88591
  // here.
  const Case kCases[] = {
      {"iso8859-1", "ISO88591"}, {"ISO_8859-1", "ISO88591"}, {"ISO8859 1", "ISO88591"},
      {nullptr, system_cs()},    {"", system_cs()},          {"OS", system_cs()},
      {"dos", system_cs()},      {"WIN", system_cs()},       {"--", "ISO88591"},  // DEFAULT
      {"no-such-set", "ISO88591"},                                                // DEFAULT
  };
  for (const auto &c : kCases) {
    if (c.codeset != nullptr) setenv("RUV_CODESET", c.codeset, 1);
    else unsetenv("RUV_CODESET");
    ruv_init();
    EXPECT_EQ(std::string(ruv_get_cs_name(nullptr)), c.want) << (c.codeset ? c.codeset : "(unset)");
    // The system's own handle must not follow RUV_CODESET, whatever the case sets.
    EXPECT_EQ(std::string(ruv_get_cs_name(os_loc_cs)), system_cs());
    ruv_uninit();
  }
}

TEST_F(CoreTest, NoTablesLeaveThePassThroughHandles) {
  // Keeps the system's code set away from UTF-8, whose built-in handle needs no table and would be
  // found even here.
  setenv("LC_ALL", "C", 1);
  ruv_set_dir(tmp_.c_str());  // empty directory
  unsetenv("BINDIR");
  fs::current_path(tmp_);
  setenv("RUV_CODESET", "ISO8859-1", 1);
  ruv_init();
  EXPECT_EQ(ruv_get_def_cs(), os_cs);
  EXPECT_EQ(os_loc_cs, os_cs);
}

TEST_F(CoreTest, EndingPutsTheBuiltInUtf8HandlesBack) {
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("RUV_CODESET");
  ruv_init();
  ASSERT_EQ(ruv_get_def_cs(), utf8_cs);
  ASSERT_EQ(os_loc_cs, utf8_cs);
  ruv_uninit();
  EXPECT_EQ(def_cs, os_cs);
  EXPECT_EQ(os_loc_cs, os_cs);
}

TEST_F(CoreTest, DirectorySetterKeepsOnlyTheLatestString) {
  ruv_set_dir("/a");
  const char *first = getenv("RUVDIR");
  ruv_set_dir("/b");
  EXPECT_STREQ(getenv("RUVDIR"), "/b");
  EXPECT_STREQ(ruv_get_dir(), "/b");
  // The old pointer is only compared, not read: its string may have been released when the second
  // value was set.
  EXPECT_NE(getenv("RUVDIR"), first);
  ruv_init();
  ruv_uninit();
  // The environment still holds the value, in memory the library no longer owns.
  EXPECT_STREQ(getenv("RUVDIR"), "/b");
  ruv_set_dir("/c");
  EXPECT_STREQ(ruv_get_dir(), "/c");
  ruv_init();
  ruv_uninit();  // releases "/c" too, so the library keeps no string of this test
}

// Ending the library leaves alone a variable the process has changed or removed since the
// library set it.
TEST_F(CoreTest, EndingKeepsWhatTheProcessSetSince) {
  ruv_init();
  ruv_set_dir("/lib/dir");
  ruv_set_nlspath("/lib/%N");
  setenv("RUVDIR", "/mine", 1);
  unsetenv("NLSPATH");
  ruv_uninit();
  // One variable was changed and the other removed behind the library's back; ending must neither
  // restore nor clear either of them.
  EXPECT_STREQ(getenv("RUVDIR"), "/mine");
  EXPECT_EQ(getenv("NLSPATH"), nullptr);
}

TEST_F(CoreTest, CatalogPathSetters) {
  unsetenv("NLSPATH");
  EXPECT_STREQ(ruv_get_nlspath(), "");
  EXPECT_EQ(ruv_prepend_nlspath("/x/%N.cat"), 0);
  // The new entry goes in front with a colon and the old value follows. That value was empty, so
  // the colon ends the string, and the next call puts "/y/%N:" before all of it.
  EXPECT_STREQ(getenv("NLSPATH"), "/x/%N.cat:");
  EXPECT_EQ(ruv_prepend_nlspath("/y/%N"), 0);
  EXPECT_STREQ(ruv_get_nlspath(), "/y/%N:/x/%N.cat:");
  EXPECT_EQ(ruv_set_nlspath("/z/%L/%N"), 0);
  EXPECT_STREQ(ruv_get_nlspath(), "/z/%L/%N");
  ruv_init();
  ruv_uninit();
  EXPECT_STREQ(getenv("NLSPATH"), "/z/%L/%N");
}

}  // namespace
