// Locale names: canonical names and message languages by table, LANG, the locale object, and
// ruv_setlocale's fall-backs over locales built with localedef into a temporary LOCPATH.
#include "ruv_locale.h"
#include "zel_envguard.h"
#include "zel_tempdir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct NameCase {
  const char *in, *want;
};

TEST(RuvLocale, CanonicalLocale) {
  const NameCase kCases[] = {
      {"en_US.UTF-8", "en_US"}, {"EN-us", "en_US"},     {"en-US", "en_US"},   {"en_us", "en_US"},
      {"de_DE.ISO8859-1", "de_DE"}, {"ja", "ja"},       {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"},
      {"POSIX", "POSIX"},       {"english", "english"}, {"", ""},             {"Ar_AA", "ar"},
      {"ar_AA", "ar"},          {"su", "fi"},           {"cz", "cs"},         {"american", "C"},
      {"C", "C"},               {"e1_US", "e1_US"},     {"eng_US", "eng_US"}, {"ENUS8", "en_US"},
      {"fr@euro", "fr"},        {"fr.UTF-8", "fr"},     {"de_DE@euro", "de_DE"}, {"de_DEU", "de_DEU"},
      {"en_U", "en_U"},         {"zh_TW.BIG5", "zh_TW"}, {"\xc3\xa9n_US", "\xc3\xa9n_US"},
  };
  for (const auto &c : kCases) {
    char out[32];
    EXPECT_EQ(ruv_canonical_loc(c.in, out, sizeof out), 0);
    EXPECT_STREQ(out, c.want) << c.in;
  }
  // Cut to the output size, always terminated; size 0 writes nothing.
  char small[4] = "xyz";
  ruv_canonical_loc("eng_US", small, sizeof small);
  EXPECT_STREQ(small, "eng");
  ruv_canonical_loc("en_US", small, 0);
  EXPECT_STREQ(small, "eng");
}

TEST(RuvLocale, CanonicalMessageLanguage) {
  const NameCase kCases[] = {
      {"fr_CA", "fr_FR"}, {"en_GB", "C"},       {"pt_PT", "pt_BR"}, {"zh_TW.BIG5", "zh_TW"},
      {"zh_HK", "zh_CN"}, {"ja_JP.eucJP", "ja_JP"}, {"de_DE", "de"}, {"es", "es"},
      {"C", "C"},         {"en_US", "C"},       {"english", "engli"}, {"pt_BR", "pt_BR"},
      {"japanese", "ja_JP"}, {"", ""},          {"e", "e"},
  };
  for (const auto &c : kCases) {
    char out[32];
    EXPECT_EQ(ruv_canonical_lang(c.in, out, sizeof out), 0);
    EXPECT_STREQ(out, c.want) << c.in;
  }
}

TEST(RuvLocale, MapString) {
  const ruv_str_pair kTable[] = {{"a", "1"}, {"b", "2"}, {"a", "3"}, {nullptr, nullptr}};
  EXPECT_STREQ(map_string(kTable, "a"), "1");
  EXPECT_STREQ(map_string(kTable, "b"), "2");
  EXPECT_EQ(map_string(kTable, "A"), nullptr);
  const ruv_str_pair kEmpty[] = {{nullptr, nullptr}};
  EXPECT_EQ(map_string(kEmpty, "a"), nullptr);
}

TEST(RuvLocale, OsLangName) {
  char buf[8];
  zeltest::EnvGuard env;
  {
    env.unset("LANG");
    EXPECT_EQ(ruv_os_lang_name(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C");
  }
  {
    env.set("LANG", "");
    ruv_os_lang_name(buf, sizeof buf);
    EXPECT_STREQ(buf, "C");
  }
  {
    env.set("LANG", "de_DE.ISO8859-15@euro");
    ruv_os_lang_name(buf, sizeof buf);
    EXPECT_STREQ(buf, "de_DE.I");
    char untouched[2] = "x";
    ruv_os_lang_name(untouched, 0);
    EXPECT_STREQ(untouched, "x");
  }
}

TEST(RuvLocale, LocaleObject) {
  ruv_loc_t *loc = ruv_loc_new("de_DE.UTF-8");
  ASSERT_NE(loc, nullptr);
  EXPECT_STREQ(loc->name, "de_DE");
  EXPECT_EQ(ruv_loc_free(loc), 0);
  // A name longer than the object keeps its first 31 characters.
  const std::string longName(40, 'x');
  loc = ruv_loc_new(longName.c_str());
  EXPECT_EQ(std::string(loc->name), longName.substr(0, 31));
  ruv_loc_free(loc);
  EXPECT_EQ(ruv_loc_free(nullptr), 0);
}

// A temporary LOCPATH holding a few locales compiled with localedef; the machine's own locales
// are out of sight while it is set. The process locale is put back to C afterwards.
class RuvSetLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    env_.set("LOCPATH", dir_);
  }
  // Compiles locale source with charmap into the directory under name.
  void build(const char *source, const char *charmap, const char *name) {
    const std::string cmd = std::string("localedef -i ") + source + " -f " + charmap + " '" + dir_ +
                            "/" + name + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
  }
  zeltest::TempDir tmp_{"ruv_locale"};
  zeltest::EnvGuard env_;
  std::string dir_;
};

TEST_F(RuvSetLocale, FallsBackThroughOperatingSystemNames) {
  build("de_AT", "ISO-8859-1", "de_AT");
  build("en_US", "UTF-8", "en_US.UTF-8");
  build("es_MX", "ISO-8859-1", "es_MX");
  struct SetCase {
    const char *asked, *want;
  };
  const SetCase kCases[] = {
      {"EN-us", "en_US.UTF-8"},      // en_US refused, then its second spelling
      {"de_DE.ISO8859-1", "de_AT"},  // no de_DE row: the de group, de refused, then de_AT
      {"de_CH.UTF-8", "de_AT"},      // de_CH refused, then the group from its first row
      {"es_ES", "es_MX"},            // the es group in table order
      {"xx_YY", "C"},                // no group
      {"fi_FI", "C"},                // a group whose spellings are all refused
  };
  for (const auto &c : kCases) {
    std::setlocale(LC_ALL, "C");
    const char *got = ruv_setlocale(LC_ALL, c.asked);
    ASSERT_NE(got, nullptr) << c.asked;
    EXPECT_STREQ(got, c.want) << c.asked;
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), c.want) << c.asked;
  }
}

TEST_F(RuvSetLocale, AcceptedNameIsTheCallersOwn) {
  build("de_AT", "ISO-8859-1", "de_AT");
  char name[] = "de_AT";
  EXPECT_EQ(ruv_setlocale(LC_ALL, name), name);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_AT");
  // One category only, and a NULL name only asks.
  char c[] = "C";
  EXPECT_EQ(ruv_setlocale(LC_TIME, c), c);
  EXPECT_STREQ(ruv_setlocale(LC_TIME, nullptr), "C");
  EXPECT_STREQ(ruv_setlocale(LC_CTYPE, nullptr), "de_AT");
}

}  // namespace
