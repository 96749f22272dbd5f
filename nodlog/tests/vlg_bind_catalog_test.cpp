// Binding through real catalogs compiled with the project's catalog compiler: a translation
// that reorders the parameters, the locale taken from the event, a missing catalog or message,
// too few parameters and a translation whose directive does not fit the parameter's type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bry_memory.h"
#include "zel_tempdir.h"
#include "zel_envguard.h"
#include "ruv_cat.h"
#include "ruv_locale.h"
#include "vlg_bind.h"
#include "vlg_event.h"

namespace {

// The catalogs are built by running this program, so it must exist under ZEL_BINARY_DIR before the
// tests start.
const std::string kCompiler = ZEL_BINARY_DIR "/tools/ruvgencat/ruvgencat";

// Catalogs "vlgtest" for C and de_DE in a fresh directory, found through NLSPATH; the
// environment is restored afterwards.
class CatalogBind : public ::testing::Test {
 protected:
  void SetUp() override {
    compile("C", "$set 1\n5 Copied %1$s to %2$s.\n6 %d bytes\n");
    compile("de_DE", "$set 1\n5 Nach %2$s kopiert: %1$s (grün).\n6 %s Bytes\n");
    // In NLSPATH %L stands for the locale and %N for the catalog name, so "vlgtest" in de_DE leads
    // to de_DE/vlgtest.cat, the place compile() writes to.
    env_.set("NLSPATH", dir_.path() + "/%L/%N.cat");
    env_.set("LANG", "C");
    // LC_ALL and LC_MESSAGES take precedence over LANG; left set, they could override the C locale
    // that messages without a locale of their own rely on.
    env_.unset("LC_ALL");
    env_.unset("LC_MESSAGES");
    german_ = ruv_loc_new("de_DE");
  }
  void TearDown() override {
    ruv_loc_free(german_);
    env_.restore();
  }
  void compile(const std::string &locale, const std::string &source) {
    std::filesystem::create_directories(dir_.path() + "/" + locale);
    std::string src = dir_.path() + "/" + locale + ".msg";
    std::ofstream(src) << source;
    // The single quotes keep a path with blanks together as one shell argument.
    std::string cmd = "'" + kCompiler + "' '" + dir_.path() + "/" + locale + "/vlgtest.cat' '" + src + "'";
    // ASSERT_EQ returns from the enclosing function on failure, so compile() has to return void.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Builds a message, binds it and frees both message and text. Strings are added in list order
  // and the int after them, so with no strings the int is parameter 1.
  static std::string bind(const char *catalog, int key, const char *defText, ruv_loc_t *locale,
                          std::initializer_list<const char *> strings, bool withInt = false) {
    VlgI18Msg m = vlgIntlAllocI18Msg(catalog, 1, key, defText);
    for (const char *s : strings) vlgIntlAddI18MsgParmString(m, s);
    if (withInt) vlgIntlAddI18MsgParmInt(m, 512);
    vlgSetI18MsgLocale(m, locale);
    char *text = vlgIntlBindI18Msg(m);
    std::string out = text != nullptr ? text : "<null>";
    BryMemoryFree(text);
    vlgIntlFreeI18Msg(m);
    return out;
  }

  zeltest::TempDir dir_;
  ruv_loc_t *german_ = nullptr;
  zeltest::EnvGuard env_;
};

// The variable arguments are pairs of a type marker and a value, closed by VLG_PARM_END.
VlgEvent makeEvent(const char *catalog, int key, const char *defText, ...) {
  va_list ap;
  va_start(ap, defText);
  VlgEvent e = VlgVaAllocEvent(4000, catalog, 1, key, defText, ap);
  va_end(ap);
  return e;
}

}  // namespace

TEST_F(CatalogBind, CasesTable) {
  struct Case { const char *catalog; int key; ruv_loc_t *locale; int strings; bool withInt; const char *want; };
  // The default itself needs two strings. Where only one string or just an int is given, it cannot
  // be formatted either and comes back with its directives unchanged.
  const char *def = "default %1$s, %2$s";
  const Case kCases[] = {
      {"vlgtest", 5, german_, 2, false, "Nach b kopiert: a (gr\xc3\xbcn)."},
      {"vlgtest", 5, nullptr, 2, false, "Copied a to b."},
      {"nosuch", 5, german_, 2, false, "default a, b"},
      {"vlgtest", 99, german_, 2, false, "default a, b"},
      {"vlgtest", 5, german_, 1, false, "default %1$s, %2$s"},  // too few parameters
      {"vlgtest", 6, nullptr, 0, true, "512 bytes"},
      {"vlgtest", 6, german_, 0, true, "default %1$s, %2$s"},   // %s over an int
  };
  for (const auto &c : kCases) {
    // Copying an initializer_list does not copy its elements; these named lists keep the arrays
    // alive until bind() has used them.
    std::initializer_list<const char *> two = {"a", "b"}, one = {"a"}, none = {};
    auto strings = c.strings == 2 ? two : c.strings == 1 ? one : none;
    EXPECT_EQ(bind(c.catalog, c.key, def, c.locale, strings, c.withInt), c.want)
        << c.catalog << " " << c.key << " " << c.strings;
  }
}

TEST_F(CatalogBind, TheEventLocaleReachesTheCatalogLookUp) {
  // The default "x" matches neither translation, so a failed look-up would show in the comparisons
  // below.
  VlgEvent e = makeEvent("vlgtest", 5, "x", VLG_PARM_STRING, "a", VLG_PARM_STRING, "b", VLG_PARM_END);
  char *plain = VlgBindEventMsg(e, vlgIntlBindI18Msg);
  EXPECT_STREQ(plain, "Copied a to b.");
  // The same event is bound again with only its locale changed, so the different text must come
  // from that locale.
  vlgSetEventLocale(e, german_);
  char *german = VlgBindEventMsg(e, vlgIntlBindI18Msg);
  EXPECT_STREQ(german, "Nach b kopiert: a (gr\xc3\xbcn).");
  BryMemoryFree(plain);
  BryMemoryFree(german);
  VlgFreeEvent(e);
}
