// Time formatting and parsing in a code set other than the process locale's: German dates in
// ISO-8859-1 under a UTF-8 locale and in UTF-8 under an ISO-8859-1 locale, Japanese dates in
// EUC-JP, and the platform's own result for the OS-locale handle. The locales are compiled
// with localedef into the test's temporary directory.
#include "ruv_time.h"

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "ruv_cs_internal.h"
#include "ruv_mb_test_util.h"

namespace {

using ruvtest::iconv_from_utf8;

// Wednesday, 4 March 2026, 13:45:07.
struct tm sample_time() {
  struct tm t {};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 7;
  t.tm_wday = 3;
  t.tm_yday = 62;
  return t;
}

// The platform's strftime in the current process locale.
std::string platform(const char *format, const struct tm &t) {
  char out[256];
  const size_t n = strftime(out, sizeof out, format, &t);
  return std::string(out, n);
}

class TimeTest : public ruvtest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    setenv("LOCPATH", (tmp_ / "locales").c_str(), 1);  // the fixture puts LOCPATH back
    use_generated();
  }
  void TearDown() override {
    CoreTest::TearDown();  // ends the library and puts the process locale back to C
  }
  // Compiles a locale into the temporary directory and starts the library under it.
  void start_in(const char *source, const char *charmap, const char *name) {
    const std::string dir = (tmp_ / "locales").string();
    const std::string cmd = "mkdir -p '" + dir + "' && localedef -i " + source + " -f " + charmap + " '" + dir +
                            "/" + name + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    setenv("LC_ALL", name, 1);
    ruv_uninit();  // a library already started would keep its locale
    ruv_init();  // takes the process locale from the environment
    ASSERT_STREQ(setlocale(LC_TIME, nullptr), name);
  }
};

const char *const kGermanFormat = "%A, %d. %B %Y %H:%M";

TEST_F(TimeTest, LocalHandleGivesThePlatformsResult) {
  start_in("de_DE", "UTF-8", "de_DE.UTF-8");
  ASSERT_EQ(os_loc_cs, utf8_cs);
  const struct tm t = sample_time();
  char out[64];
  const std::string want = platform(kGermanFormat, t);
  EXPECT_EQ(want, "Mittwoch, 04. M\xC3\xA4rz 2026 13:45");
  EXPECT_EQ(ruv_strftime(utf8_cs, nullptr, out, sizeof out, kGermanFormat, &t), want.size());
  EXPECT_EQ(std::string(out), want);
  EXPECT_EQ(ruv_strftime(utf8_cs, nullptr, out, sizeof out, nullptr, &t), 0u);
  EXPECT_EQ(ruv_strftime(utf8_cs, nullptr, out, sizeof out, "", &t), 0u);

  struct tm back {};
  const std::string text = want + " Rest";
  EXPECT_EQ(ruv_strptime(utf8_cs, nullptr, text.c_str(), kGermanFormat, &back), text.c_str() + want.size());
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(ruv_strptime(utf8_cs, nullptr, nullptr, kGermanFormat, &back), nullptr);
  EXPECT_EQ(ruv_strptime(utf8_cs, nullptr, text.c_str(), nullptr, &back), nullptr);
}

TEST_F(TimeTest, Latin1UnderAUtf8Locale) {
  start_in("de_DE", "UTF-8", "de_DE.UTF-8");
  ruv_cs_t *latin = ruv_cs_new("ISO-8859-1");
  ASSERT_NE(latin, nullptr);
  const struct tm t = sample_time();
  const std::string want = *iconv_from_utf8("ISO-8859-1", platform(kGermanFormat, t));
  EXPECT_EQ(want, "Mittwoch, 04. M\xE4rz 2026 13:45");
  char out[64];
  // The format is in the handle's code set too: a literal a-umlaut passes through both ways.
  const std::string format = std::string(kGermanFormat) + " \xE4";
  EXPECT_EQ(ruv_strftime(latin, nullptr, out, sizeof out, format.c_str(), &t), want.size() + 2);
  EXPECT_EQ(std::string(out), want + " \xE4");
  // Cut to max, terminated, while the platform's text fits four times max; beyond, nothing.
  EXPECT_EQ(ruv_strftime(latin, nullptr, out, 10, kGermanFormat, &t), 9u);
  EXPECT_STREQ(out, "Mittwoch,");
  EXPECT_EQ(ruv_strftime(latin, nullptr, out, 5, kGermanFormat, &t), 0u);

  // Parsed back; the result points into the caller's own text.
  const std::string text = want + " \xE4 Rest";
  struct tm back {};
  const char *end = ruv_strptime(latin, nullptr, text.c_str(), format.c_str(), &back);
  EXPECT_EQ(end, text.c_str() + want.size() + 2);
  EXPECT_EQ(back.tm_year, 126);
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(back.tm_mday, 4);
  EXPECT_EQ(back.tm_hour, 13);
  EXPECT_EQ(back.tm_min, 45);
  EXPECT_EQ(back.tm_wday, 3);
  EXPECT_EQ(ruv_strptime(latin, nullptr, "Mittwoch, 04. Mai", "%A, %d. %B %Y", &back), nullptr);
  ruv_cs_free(latin);
}

TEST_F(TimeTest, Utf8UnderALatin1Locale) {
  start_in("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
  ASSERT_NE(os_loc_cs, nullptr);
  ASSERT_STREQ(os_loc_cs->name, "ISO88591");
  const struct tm t = sample_time();
  char out[64];
  EXPECT_EQ(ruv_strftime(utf8_cs, nullptr, out, sizeof out, "%B", &t), 5u);
  EXPECT_STREQ(out, "M\xC3\xA4rz");
  // Room for M and the NUL only: the two-byte character is not split.
  EXPECT_EQ(ruv_strftime(utf8_cs, nullptr, out, 3, "%B", &t), 1u);
  EXPECT_STREQ(out, "M");

  // The parse ends one byte later in the UTF-8 text than in its ISO-8859-1 copy.
  const std::string date = "4. M\xC3\xA4rz 2026";
  const std::string text = date + " \xC3\xA4nderung";
  struct tm back {};
  EXPECT_EQ(ruv_strptime(utf8_cs, nullptr, text.c_str(), "%d. %B %Y", &back), text.c_str() + date.size());
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(back.tm_year, 126);
  // A format in UTF-8 with a literal non-ASCII character.
  const char *literal = "\xC3\xA4 2027!";
  EXPECT_EQ(ruv_strptime(utf8_cs, nullptr, literal, "\xC3\xA4 %Y", &back), literal + 7);
  EXPECT_EQ(back.tm_year, 127);
}

TEST_F(TimeTest, EucJpUnderAUtf8Locale) {
  ruv_cs_t *euc = ruv_cs_new("EUC-JP");
  ASSERT_NE(euc, nullptr);
  const ruvtest::MbCodeSet kEuc = {"EUC-JP", "EUC-JP", "\xE3\x81\x82"};
  if (!ruvtest::converter_ready(euc, kEuc)) {
    ruv_cs_free(euc);
    GTEST_SKIP() << "EUC-JP converter not in place yet";
  }
  start_in("ja_JP", "UTF-8", "ja_JP.UTF-8");
  const struct tm t = sample_time();
  const char *utf8Format = "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5 %A %H:%M";  // with year, month, day kanji
  const std::string format = *iconv_from_utf8("EUC-JP", utf8Format);
  const std::string want = *iconv_from_utf8("EUC-JP", platform(utf8Format, t));
  char out[64];
  EXPECT_EQ(ruv_strftime(euc, nullptr, out, sizeof out, format.c_str(), &t), want.size());
  EXPECT_EQ(std::string(out), want);
  const std::string text = want + "\xA4\xA2";  // and a hiragana behind it
  struct tm back {};
  EXPECT_EQ(ruv_strptime(euc, nullptr, text.c_str(), format.c_str(), &back), text.c_str() + want.size());
  EXPECT_EQ(back.tm_year, 126);
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(back.tm_mday, 4);
  EXPECT_EQ(back.tm_wday, 3);
  ruv_cs_free(euc);
}

}  // namespace
