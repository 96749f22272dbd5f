// Value emitters: direct calls on conversion items, infinities and NaNs, and digit grouping
// and decimal points in locales compiled with localedef into a temporary LOCPATH.
#include "vlg_emit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "zel_tempdir.h"
#include "zel_envguard.h"

namespace {

std::string text(const CxStringBuff &b) { return b.data ? std::string(b.data, static_cast<size_t>(b.length)) : ""; }

template <class... A>
std::string print(const char *format, A... args) {
  CxStringBuff b{};
  CxStringBuffPrintf(nullptr, &b, format, args...);
  std::string out = text(b);
  CxStringBuffDiscard(&b);
  return out;
}

CxPrintfConvItem item(char conversion, int32_t width = -1, int32_t precision = -1, int32_t flags = 0) {
  CxPrintfConvItem c{};
  c.kind = CX_PRINTF_ITEM_CONV;
  c.argIndex = 0;
  c.widthArgIndex = c.precArgIndex = -1;
  c.width = width;
  c.precision = precision;
  c.flags = flags;
  c.conversion = conversion;
  return c;
}

TEST(CxPrintfEmit, DirectCalls) {
  CxStringBuff b{};
  CxPrintfArg arg{};
  int error = -1;
  arg.value.i = -42;
  CxPrintfConvItem d = item('d', 6, -1, CX_PRINTF_FLAG_ZERO);
  EXPECT_EQ(cxPrintfEmitInteger(&b, &d, &arg, &error), 6);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(text(b), "-00042");
  // A precision of 0 reaches the emitters from '*' arguments: a zero value then prints nothing.
  arg.value.i = 0;
  CxPrintfConvItem zero = item('u', 5, 0);
  EXPECT_EQ(cxPrintfEmitInteger(&b, &zero, &arg, &error), 0);
  arg.value.f = 5;
  CxPrintfConvItem e = item('e', -1, 0);
  EXPECT_EQ(cxPrintfEmitDouble(&b, &e, &arg, &error), 5);
  e.flags = CX_PRINTF_FLAG_ALT;
  EXPECT_EQ(cxPrintfEmitDouble(&b, &e, &arg, &error), 6);
  EXPECT_EQ(text(b), "-000425e+005.e+00");
  // Hexadecimal floating text is not produced: sign and padding, then the error flag.
  CxStringBuffRestart(&b);
  arg.value.f = -1;
  CxPrintfConvItem a = item('A', 4, -1, CX_PRINTF_FLAG_ZERO);
  EXPECT_EQ(cxPrintfEmitDouble(&b, &a, &arg, &error), 4);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(text(b), "-000");

  // NULL arguments: the numeric emitters return 0, the character emitters also set the flag.
  error = -1;
  EXPECT_EQ(cxPrintfEmitInteger(nullptr, &d, &arg, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(cxPrintfEmitDouble(&b, nullptr, &arg, &error), 0);
  EXPECT_EQ(error, 0);
  CxPrintfConvItem s = item('s');
  EXPECT_EQ(cxPrintfEmitUChars(&b, &s, nullptr, &error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(cxPrintfEmitWChars(nullptr, nullptr, &s, &arg, &error), 0);
  EXPECT_EQ(error, 1);
  arg.value.p = nullptr;
  error = 0;
  EXPECT_EQ(cxPrintfEmitUChars(&b, &s, &arg, &error), 0);  // a NULL string is an error
  EXPECT_EQ(error, 1);
  EXPECT_EQ(text(b), "-000");
  CxStringBuffDiscard(&b);
}

TEST(CxPrintfEmit, InfinitiesAndNaNs) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string got;
    const char *want;
  } const kCases[] = {
      {print("%f", inf), "inf"},        {print("%E", inf), "INF"},        {print("%g", -inf), "-inf"},
      {print("%05f|", inf), "  inf|"},  {print("%-6e|", -inf), "-inf  |"}, {print("%+G", nan), "+NAN"},
      {print("%5.1f", nan), "  nan"},   {print("%'f", inf), "inf"},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.got, c.want);
}

// A locale source of our own whose grouping ends after the first group ("3;-1", which
// localedef stores as 3 and CHAR_MAX).
const char kEndsSource[] =
    "comment_char %\nescape_char /\n"
    "LC_CTYPE\ncopy \"en_US\"\nEND LC_CTYPE\n"
    "LC_NUMERIC\ndecimal_point \".\"\nthousands_sep \",\"\ngrouping 3;-1\nEND LC_NUMERIC\n";

// Locales built once for the test program; each case sets LC_NUMERIC and puts C back.
class GroupingLocales : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zeltest::TempDir();
    const std::string d = dir_->path();
    const std::string endsSource = *dir_ / "ends.src";
    std::ofstream(endsSource) << kEndsSource;
    const struct {
      const char *source, *charmap, *name;
    } kLocales[] = {{"en_US", "ISO-8859-1", "en_US"}, {"de_DE", "ISO-8859-1", "de_DE"},
                    {"en_IN", "ISO-8859-1", "en_IN"}, {"fr_FR", "UTF-8", "fr_FR.UTF-8"},
                    {endsSource.c_str(), "ISO-8859-1", "xx_ENDS"}};
    std::string cmd;
    for (const auto &l : kLocales) {
      if (!cmd.empty()) cmd += " && ";
      cmd += std::string("localedef -c -i '") + l.source + "' -f " + l.charmap + " '" + d + "/" + l.name +
             "' >/dev/null 2>&1";
    }
    // localedef -c still reports warnings through its status: check the results instead.
    (void)std::system(cmd.c_str());
    for (const auto &l : kLocales) built_ = built_ && std::ifstream(d + "/" + l.name + "/LC_NUMERIC").good();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!built_) GTEST_SKIP() << "localedef cannot build the test locales";
    env_.set("LOCPATH", dir_->path());
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    env_.restore();
  }
  static zeltest::TempDir *dir_;
  static bool built_;
  zeltest::EnvGuard env_;
};
zeltest::TempDir *GroupingLocales::dir_ = nullptr;
bool GroupingLocales::built_ = true;

TEST_F(GroupingLocales, GroupsAndDecimalPointsOfTheLocale) {
  const char *kNarrowNbsp = "\xe2\x80\xaf";  // fr_FR's separator in UTF-8
  struct Case {
    const char *locale, *format;
    double v;
    std::string want;
  } const kCases[] = {
      {"en_US", "%'d", 1234567, "1,234,567"},
      {"en_US", "%'d", -1234, "-1,234"},
      {"en_US", "%'d", 123, "123"},
      {"en_US", "%'u", 1234567, "1,234,567"},
      {"en_US", "%'x", 1234567, "12d687"},  // never grouped
      {"en_US", "%'o", 1234567, "4553207"},
      {"en_US", "%'12d|", 1234567, "   1,234,567|"},
      {"en_US", "%'012d", 1234567, "0001,234,567"},  // zeros pad outside the groups
      {"en_US", "%'.2f", 1234567.891, "1,234,567.89"},
      {"en_US", "%'F", 1234567.0, "1234567.000000"},  // F is not grouped
      {"en_US", "%'e", 1234567.0, "1.234567e+06"},
      {"en_US", "%'g", 1234567.0, "1.23457e+06"},
      {"en_US", "%'g", 123456.0, "123,456"},
      {"en_US", "%'G", 1234.5, "1,234.5"},
      {"en_US", "%'.0f", 1e40, "10,000,000,000,000,000,303,786,028,427,003,670,000,000"},
      {"en_US", "%d", 1234567, "1234567"},  // grouping only with the flag
      {"de_DE", "%'d", 1234567, "1.234.567"},
      {"de_DE", "%'.2f", 1234567.891, "1.234.567,89"},
      {"de_DE", "%.1f", 0.25, "0,3"},
      {"de_DE", "%8.3e|", 1.5, "1,500e+00|"},
      {"de_DE", "%#.0f", 2, "2,"},
      {"en_IN", "%'d", 123456789, "12,34,56,789"},
      {"en_IN", "%'.1f", 1234567.25, "12,34,567.3"},
      {"fr_FR.UTF-8", "%'d", 1234567, std::string("1") + kNarrowNbsp + "234" + kNarrowNbsp + "567"},
      {"fr_FR.UTF-8", "%'.2f", 1234.5, std::string("1") + kNarrowNbsp + "234,50"},
      {"xx_ENDS", "%'d", 1234567890, "1234567,890"},  // the end of grouping keeps the rest together
      {"C", "%'d", 1234567, "1234567"},
  };
  for (const auto &c : kCases) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, c.locale), nullptr) << c.locale;
    const bool floating = std::strpbrk(c.format, "fFeEgG") != nullptr;
    const std::string got = floating ? print(c.format, c.v) : print(c.format, static_cast<int>(c.v));
    EXPECT_EQ(got, c.want) << c.locale << " " << c.format;
  }

  // The grouping function itself.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "en_US"), nullptr);
  char area[16];
  int n = cxPrintfDoThousandSep("1234567", 7, area, sizeof area);
  EXPECT_EQ(std::string(area + sizeof area - n, static_cast<size_t>(n)), "1,234,567");
  // Digits that do not fit are dropped from the most significant end.
  n = cxPrintfDoThousandSep("1234567", 7, area, 5);
  EXPECT_EQ(std::string(area, static_cast<size_t>(n)), "4,567");
  n = cxPrintfDoThousandSep("7", 1, area, sizeof area);
  EXPECT_EQ(std::string(area + sizeof area - n, static_cast<size_t>(n)), "7");
  EXPECT_EQ(cxPrintfDoThousandSep(nullptr, 3, area, sizeof area), 0);
  std::setlocale(LC_NUMERIC, "C");
  n = cxPrintfDoThousandSep("1234567", 7, area, sizeof area);
  EXPECT_EQ(std::string(area + sizeof area - n, static_cast<size_t>(n)), "1234567");
}

}  // namespace
