// Messages by number: through the installed C catalog (the same texts as built in), through a
// test translation found by locale, and from the built-in texts when no catalog is found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "zel_tempdir.h"
#include "zel_envguard.h"
#include "qel_msg.h"
#include "qel_zelagt.h"
#include "ruv_cat.h"
#include "ruv_init.h"

namespace {

// Saves the variables the message search reads and ends the i18n library after each test, so
// that a default code set chosen under another test's locale plays no part.
class QelMsg : public ::testing::Test {
 protected:
  void SetUp() override { ruv_uninit(); }
  void TearDown() override {
    ruv_uninit();
    env_.restore();
  }
  zeltest::EnvGuard env_{"LANG", "LC_ALL", "LC_MESSAGES", "NLSPATH", "RUV_CODESET"};

  static void use(const std::string &templates, const char *lang) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
    ruv_set_nlspath(templates.c_str());
  }
  static std::string message(int number) {
    char buf[4096];
    EXPECT_EQ(qelGetMessage(number, buf, sizeof buf), 0);
    return buf;
  }
};

}  // namespace

TEST_F(QelMsg, InstalledCatalogHoldsTheBuiltInTexts) {
  use(std::string(ZEL_DATA_DIR) + "/nls/%L/%N.cat", "C");
  MCCatT *cat = ruv_catopen("zelagt", 0, nullptr);
  ASSERT_NE(cat, nullptr);
  ruv_catclose(cat);
  for (int row = 1; row < kZelagtRows; row++) EXPECT_EQ(message(row), zelagt[row]) << row;
}

TEST_F(QelMsg, TranslationIsFoundByLocaleAndFallsBackPerMessage) {
  // The translation is shown in UTF-8 whatever locale the machine has installed.
  setenv("RUV_CODESET", "UTF-8", 1);
  use(std::string(QEL_TEST_NLS_DIR) + "/%L/%N.cat:" + ZEL_DATA_DIR + "/nls/%L/%N.cat", "de_DE.UTF-8");
  EXPECT_EQ(message(14), "KARAG010I Der Befehl wurde erfolgreich ausgef\xC3\xBChrt.\n");
  EXPECT_EQ(message(1), zelagt[1]);  // not translated: the built-in text
}

TEST_F(QelMsg, WithoutACatalogTheBuiltInTextsAreShown) {
  zeltest::TempDir empty;
  use(empty.path() + "/%L/%N.cat", "C");
  EXPECT_EQ(message(14), "KARAG010I The command has been successfully executed.\n");
  char small[10];
  EXPECT_EQ(qelGetMessage(14, small, sizeof small), 0);
  EXPECT_STREQ(small, "KARAG010I");
  EXPECT_EQ(qelGetMessage(0, small, sizeof small), -1);
  EXPECT_EQ(qelGetMessage(kZelagtRows, small, sizeof small), -1);
  EXPECT_EQ(qelPrintMessage(kZelagtRows), -1);
  testing::internal::CaptureStdout();
  qelPrintMessage(30);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), zelagt[30]);
}

// The parameters land where the text (built in or translated) puts them; a translation's other
// directives are shown as they stand, never read as a format.
TEST_F(QelMsg, ErrorMessagesCarryTheirParametersToStandardError) {
  setenv("RUV_CODESET", "UTF-8", 1);
  const std::string german = std::string(QEL_TEST_NLS_DIR) + "/%L/%N.cat";
  zeltest::TempDir empty;
  struct Case { std::string nls; const char *lang; int number; std::initializer_list<const char *> parms; int rc; std::string want; };
  const Case kCases[] = {
      {empty.path() + "/%L/%N.cat", "C", 138, {"/d/cache", "/d"}, 0,
       "KARAG117E The directory /d/cache cannot be used by the agent: /d may be written by its group or by others "
       "and is not sticky.\n"},
      {german, "de_DE.UTF-8", 135, {"/d/tmp", "/d/tmp/x"}, 0,
       "KARAG114E /d/tmp/x ist kein Verzeichnis (%d%n%s): /d/tmp ist nicht zu gebrauchen. 100%\n"},
      // A parameter the caller did not give stays a directive.
      {empty.path() + "/%L/%N.cat", "C", 139, {"/d"}, 0, "KARAG118E The directory /d cannot be created: %2$s.\n"},
      {empty.path() + "/%L/%N.cat", "C", kZelagtRows, {"/d"}, -1, ""},
  };
  for (const Case &c : kCases) {
    ruv_uninit();
    use(c.nls, c.lang);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qelPrintErrorMessage(c.number, c.parms), c.rc) << c.number;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << c.number;
  }
}
