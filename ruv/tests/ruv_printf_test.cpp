// The printf family: positional and sequential arguments, refused directives, integer and
// floating conversions (against the C library where they must agree), UCS-2 arguments,
// grouping in locales built with localedef, and stream output.
#include "ruv_printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ruv_cattest_util.h"
#include "ruv_test_env.h"
#include "zel_envguard.h"
#include "ruv_cs.h"
#include "ruv_printf_engine.h"

namespace {

// Formats with ruv_sprintf into a buffer prefilled with '#' and returns the text.
template <typename... A>
std::string fmt(const char *format, A... args) {
  char buf[512];
  std::memset(buf, '#', sizeof buf);
  int n = ruv_sprintf(nullptr, 0, buf, format, args...);
  if (n < 0) return "<-1>";
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf)) << format;
  return buf;
}

TEST(Printf, PositionalAndSequentialShareOneIndexSpace) {
  EXPECT_EQ(fmt("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(fmt("%1$s %s", "a"), "a a");
  EXPECT_EQ(fmt("%s %s %1$s", "a", "b"), "a b a");
  EXPECT_EQ(fmt("%2$d-%1$*3$d|", 7, 8, 4), "8-   7|");
  EXPECT_EQ(fmt("%*d|%-*d|", 4, 42, 3, 7), "  42|7  |");
  EXPECT_EQ(fmt("%*d|", -5, 42), "42|");  // a negative width gives no padding
  EXPECT_EQ(fmt("%.*f", -3, 1.5), "1.500000");
  EXPECT_EQ(fmt("%1$d %1$x", 255), "255 ff");
  // More directives and arguments than the tables hold in place.
  EXPECT_EQ(fmt("%d%d%d%d%d%d%d%d%d%d|%d%d%d%d%d%d%d%d%d%d|%21$d%22$d%1$d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2,
                3, 4, 5, 6, 7, 8, 9, 0, 1),
            "0123456789|0123456789|010");
}

TEST(Printf, AnIndexNoDirectiveNamesFailsBeforeWriting) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, "x%3$s", "a", "b", "c"), -1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, nullptr), -1);
  EXPECT_EQ(ruv_sprintf(nullptr, 0, nullptr, "x"), -1);
}

TEST(Printf, InvalidAndRefusedDirectivesPrintAsText) {
  struct Case { const char *format, *want; } const kCases[] = {
      {"%5%", "    %"}, {"%-3%|", "%  |"}, {"%q", "%q"}, {"%F", "%F"}, {"%a", "%a"}, {"%zd", "%zd"},
      {"%jd", "%jd"}, {"%hhd", "%hhd"}, {"100%", "100%"}, {"%*5d", "%*5d"},
      {"%4097$d", "%4097$d"}, {"%*4097$d", "%*4097$d"}, {"%.*4097$d", "%.*4097$d"},
      {"%2147483648d", "%2147483648d"}, {"%.99999999999d", "%.99999999999d"},
      {"%99999999999$d", "%99999999999$d"},
  };
  for (const auto &c : kCases) EXPECT_EQ(fmt(c.format), c.want) << c.format;
  // A refused directive consumes nothing: the next one takes the first argument.
  EXPECT_EQ(fmt("%4097$d %d", 5), "%4097$d 5");
  EXPECT_EQ(fmt("%q %s", "x"), "%q x");
}


// The last directive naming an index decides how it is fetched; an earlier one that would read
// the value as another type (a string from an integer, a count through a string) prints as text.
TEST(Printf, ADirectiveThatDisagreesWithTheFetchedKindPrintsAsText) {
  EXPECT_EQ(fmt("%4s %1$d", 42), "%4s 42");
  EXPECT_EQ(fmt("%f|%1$d", 7), "%f|7");
  EXPECT_EQ(fmt("%d|%1$f", 1.5), "%d|1.500000");
  char text[16] = "text";
  EXPECT_EQ(fmt("%n%1$hn%1$s", text), "%n%1$hntext");
  EXPECT_STREQ(text, "text");
  int count = 0;
  EXPECT_EQ(fmt("%hn%1$s%1$n", &count), "%hn%1$s");
  EXPECT_EQ(count, 7);
  // Kinds of one family go together: integers of any size, both floating kinds, %p any pointer.
  EXPECT_EQ(fmt("%hd %1$lx %1$d", 255), "255 ff 255");
  const std::string p = fmt("%p %1$s", "a");
  EXPECT_EQ(p.substr(p.size() - 2), " a") << p;
}
TEST(Printf, RunningCountStaysWithinAnInt) {
  char buf[64];  // room for what is written before the count is refused
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, "xx%2147483647d", 1), -1);
  EXPECT_STREQ(buf, "xx");
  // Precisions up to INT_MAX are taken, and the count check refuses the output before writing.
  for (const char *f : {"%.2147483647e", "%.2147483647f", "%#.2147483647g"})
    EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, f, 1.0), -1) << f;
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, "xx%.2147483647d", 1), -1);
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, "%.2147483647g", 1.0), 1);
}

TEST(Printf, Integers) {
  int v = 0;
  struct Case { std::string got, want; } const kCases[] = {
      {fmt("%.0d", 0), ""}, {fmt("%+.0d", 0), ""}, {fmt("%5.0d|", 0), "|"}, {fmt("%hd", 65537), "65537"}, {fmt("%hu", 65537), "65537"},
      {fmt("%#x", 255), "0xff"}, {fmt("%#X", 255), "0XFF"}, {fmt("%#x", 0), "0"}, {fmt("%#o", 8), "010"},
      {fmt("%#o", 0), "0"}, {fmt("%08.3d", 5), "     005"}, {fmt("%05d", -42), "-0042"}, {fmt("%+d %+u", 5, 5u), "+5 5"},
      {fmt("% d", 5), " 5"}, {fmt("%-5d|", 42), "42   |"}, {fmt("%ld", LONG_MIN), "-9223372036854775808"},
      {fmt("%lld %llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808 18446744073709551615"},
      {fmt("%Lx", 0xfedcba9876543210ULL), "fedcba9876543210"}, {fmt("%lu", ULONG_MAX), "18446744073709551615"},
      {fmt("%u", -1), "4294967295"}, {fmt("%i", -7), "-7"}, {fmt("%#08x", 255), "0x0000ff"},
      {fmt("%c%c", 'a', 0x141), "aA"}, {fmt("%3c|%-3c|", 'x', 'y'), "  x|y  |"},
      {fmt("%p", reinterpret_cast<void *>(0xabcdef)), "ABCDEF"}, {fmt("%#p", reinterpret_cast<void *>(0xab)), "0XAB"},
      {fmt("%'d", 1234567), "1234567"},  // C locale: no grouping
      {fmt("ab%ncd", &v), "abcd"}, {std::to_string(v), "2"},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.got, c.want);
  short sh = 0;
  long lo = 0;
  long long ll = 0;
  EXPECT_EQ(fmt("abc%hn%ln%Ln", &sh, &lo, &ll), "abc");
  EXPECT_EQ(sh + lo + ll, 9);
}

TEST(Printf, Strings) {
  EXPECT_EQ(fmt("%.2s|", "\xc3\xa9t\xc3\xa9"), "\xc3\xa9|");
  EXPECT_EQ(fmt("%.1s|", "\xc3\xa9"), "\xc3|");  // bytes, not characters
  EXPECT_EQ(fmt("[%s][%5s]", static_cast<char *>(nullptr), static_cast<char *>(nullptr)), "[][     ]");
  EXPECT_EQ(fmt("%5s|%-5s|%05s", "ab", "ab", "ab"), "   ab|ab   |   ab");
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(fmt("%.3s", unterminated), "abc");
}

TEST(Printf, FloatingPoint) {
  struct Case { std::string got, want; } const kCases[] = {
      {fmt("%.1f", 9.96), "10.0"}, {fmt("%.2f", 0.0096), "0.01"}, {fmt("%.0f", 0.5), "1"},
      {fmt("%#.0f", 2.0), "2."}, {fmt("%e", 0.0), "0.000000e+00"}, {fmt("%e", 12345.678), "1.234568e+04"},
      {fmt("%f", -0.0), "0.000000"}, {fmt("%.40f", 0.05), "0.0500000000000000027755575615628913500000"},
      {fmt("%g", 0.0001), "0.0001"}, {fmt("%g", 0.00001), "1e-05"}, {fmt("%g", 123456789.0), "1.23457e+08"},
      {fmt("%#g", 1.0), "1.00000"}, {fmt("%g", 0.0), "0"}, {fmt("%g", 100000.0), "100000"},
      {fmt("%g", 1000000.0), "1e+06"}, {fmt("%.0e", 5.0), "5e+00"}, {fmt("%#.0e", 5.0), "5.e+00"},
      {fmt("%E", 12345.678), "1.234568E+04"}, {fmt("%e", 1e-300), "1.000000e-300"}, {fmt("%Le", 1e1000L), "1.000000e+1000"},
      {fmt("%010.2f|%-8.1f|%+.1f", -3.14159, 2.5, 2.0), "-000003.14|2.5     |+2.0"}, {fmt("% .3e", 1.0), " 1.000e+00"},
      {fmt("%.2f", 2.675), "2.67"},  // 2.675 is 2.67499999... in binary
      {fmt("%.0f", 2.5), "3"},       // half up on the digit string, where the C library rounds to even
      {fmt("%f|%5.1f|%e", HUGE_VAL, -HUGE_VAL, HUGE_VAL), "inf| -inf|inf"},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.got, c.want);
}

// Formats where the library's output must equal the C library's.
TEST(Printf, AgreesWithTheCLibrary) {
  const char *const kIntFormats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%x", "%#x",
                                     "%X", "%#o", "%o", "%u", "%10u|", "%-#10x|", "%+.1d"};
  const int kInts[] = {0, 1, -1, 42, -42, 255, 65536, INT_MAX, INT_MIN};
  for (const char *f : kIntFormats)
    for (int v : kInts) {
      char want[64];
      std::snprintf(want, sizeof want, f, v);
      EXPECT_EQ(fmt(f, v), want) << f << " of " << v;
    }
  const char *const kFloatFormats[] = {"%f", "%.3f", "%10.2f|", "%-10.2f|", "%+e", "%.10e", "%E", "%g", "%G",
                                       "%.3g", "%#.3g", "%12g|", "%010.3f", "%#f", "%.0e", "%.15g"};
  const double kDoubles[] = {0, 1, -1, 0.1, 3.14159265358979, -2.71828, 1e10, 1e-10, 123456.789, 6.02214076e23, 1e-5};
  for (const char *f : kFloatFormats)
    for (double v : kDoubles) {
      char want[128];
      std::snprintf(want, sizeof want, f, v);
      EXPECT_EQ(fmt(f, v), want) << f << " of " << v;
    }
}

// UCS-2 arguments through the UTF-8 handle type.
TEST(Printf, WideArgumentsInUtf8) {
  ruv_cs_t utf8{};
  utf8.type = RUV_CONV_UTF8;
  const wide kText[] = {0x65e5, 0x672c, 0};  // two characters of three UTF-8 bytes each
  const wide kMixed[] = {'a', 0xe9, 0x20ac, 0};
  const wide kEmpty[] = {0};
  char buf[64];
  struct Case { const char *format; const wide *arg; const char *want; } const kCases[] = {
      {"%S", kText, "\xe6\x97\xa5\xe6\x9c\xac"}, {"%.4S", kText, "\xe6\x97\xa5"}, {"%.2S|", kText, "|"},
      {"%ls", kMixed, "a\xc3\xa9\xe2\x82\xac"}, {"%8S|", kMixed, "  a\xc3\xa9\xe2\x82\xac|"},
      {"%-4S|", kEmpty, "    |"}, {"%3.0S|", kText, "   |"}, {"[%S]", nullptr, "[]"},
  };
  for (const auto &c : kCases) {
    int n = ruv_sprintf(&utf8, 0, buf, c.format, c.arg);
    EXPECT_STREQ(buf, c.want) << c.format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << c.format;
  }
  EXPECT_EQ(ruv_sprintf(&utf8, 0, buf, "%C%lc%3C|", 0x20ac, 'x', 0x1e9), 8);
  EXPECT_STREQ(buf, "\xe2\x82\xacx \xc7\xa9|");
}

// A single-byte code set of its own (Latin-1): %C of an unmappable unit writes nothing at all,
// %S of an unmappable string is a write error.
TEST(Printf, WideArgumentsInASingleByteCodeSet) {
  static const ruv_printf_wide kLatin1 = {
      [](ruv_cs_t *, char *out, wide wc) {
        if (wc > 0xff) return -1;
        out[0] = static_cast<char>(wc);
        return 1;
      },
      [](ruv_cs_t *, char *out, const wide *in, size_t max) -> long {
        size_t n = 0;
        for (; *in && n < max; in++, n++) {
          if (*in > 0xff) return -1;
          if (out) out[n] = static_cast<char>(*in);
        }
        return static_cast<long>(n);
      }};
  auto run = [](char *buf, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = ruv_dofmt(nullptr, &kLatin1, RUV_FMT_STRING, buf, format, ap);
    va_end(ap);
    return n;
  };
  char buf[64];
  const wide kCafe[] = {'c', 'a', 'f', 0xe9, 0};
  const wide kEuro[] = {'x', 0x20ac, 0};
  EXPECT_EQ(run(buf, "%S|%.2S", kCafe, kCafe), 7);
  EXPECT_STREQ(buf, "caf\xe9|ca");
  EXPECT_EQ(run(buf, "[%5C][%C]", 0x20ac, 0xe9), 5);
  EXPECT_STREQ(buf, "[][\xe9]");
  EXPECT_EQ(run(buf, "ok %S", kEuro), -1);
  EXPECT_STREQ(buf, "ok ");
}

// Real handles of code sets other than UTF-8, and the default handle: %S and %C come out in
// the handle's bytes; what the code set lacks is its substitute.
TEST(Printf, WideArgumentsInOtherCodeSets) {
  ruvtest::ProcessStateGuard state;  // the conversions start the library
  setenv("RUVDIR", ZEL_DATA_DIR, 1);  // the generated tables
  ruv_cs_t *latin1 = ruv_cs_new("ISO8859-1");
  ASSERT_NE(latin1, nullptr) << "code-set tables under RUVDIR";
  const wide kCafe[] = {'c', 'a', 'f', 0xe9, 0};
  const wide kEuro[] = {'x', 0x20ac, 'y', 0};
  char buf[64];
  struct Case { const char *format; const wide *arg; const char *want; } const kCases[] = {
      {"%S|", kCafe, "caf\xe9|"}, {"%.3S|", kCafe, "caf|"}, {"%6S|", kCafe, "  caf\xe9|"}, {"%-5S|", kEuro, "x?y  |"},
  };
  for (const auto &c : kCases) {
    const int n = ruv_sprintf(latin1, 0, buf, c.format, c.arg);
    EXPECT_STREQ(buf, c.want) << c.format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << c.format;
  }
  EXPECT_EQ(ruv_sprintf(latin1, 0, buf, "%C%2C", 0xfc, 0xdf), 3);
  EXPECT_STREQ(buf, "\xfc \xdf");

  // NULL is the default handle, whichever it is.
  ruv_cs_t *before = ruv_get_def_cs();
  ruv_set_def_cs(latin1);
  EXPECT_EQ(ruv_sprintf(nullptr, 0, buf, "%S %C", kCafe, 0xe9), 6);
  EXPECT_STREQ(buf, "caf\xe9 \xe9");
  ruv_set_def_cs(before);

  // A double-byte code set: whole characters only.
  ruv_cs_t *sjis = ruv_cs_new("SHIFT_JIS");
  ASSERT_NE(sjis, nullptr);
  const wide kNihon[] = {0x65e5, 0x672c, 0};
  EXPECT_EQ(ruv_sprintf(sjis, 0, buf, "%S", kNihon), 4);
  EXPECT_STREQ(buf, "\x93\xfa\x96\x7b");
  EXPECT_EQ(ruv_sprintf(sjis, 0, buf, "%.3S|%C|%.1S|", kNihon, 0x672c, kNihon), 7);
  EXPECT_STREQ(buf, "\x93\xfa|\x96\x7b||");
  ruv_cs_free(sjis);
  ruv_cs_free(latin1);
}

// In a stateful code set every %C starts and ends in the initial shift state, as %S does:
// the text is the same on every call and leaves no shift state open behind it.
TEST(Printf, WideCharacterInAStatefulCodeSetStandsAlone) {
  ruvtest::ProcessStateGuard state;
  setenv("RUVDIR", ZEL_DATA_DIR, 1);  // the generated tables
  ruv_cs_t *cs = ruv_cs_new("IBM939");
  ASSERT_NE(cs, nullptr);
  char buf[32];
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(ruv_sprintf(cs, 0, buf, "%C", 0x3042), 4);
    EXPECT_EQ(std::string(buf, 4), "\x0e\x44\x81\x0f");
  }
  ASSERT_EQ(ruv_sprintf(cs, 0, buf, "%C%C|", 0x3042, 'A'), 6);
  EXPECT_EQ(std::string(buf, 6), "\x0e\x44\x81\x0f\xc1|");  // the format's own text is not converted
  ruv_cs_free(cs);
}

TEST(Printf, GroupingInLocalesBuiltWithLocaledef) {
  zeltest::TempDir dir;
  const std::string cmd = "localedef -i en_US -f ISO-8859-1 '" + dir.file("en_US.ISO-8859-1") +
                          "' >/dev/null 2>&1 && localedef -i de_DE -f ISO-8859-1 '" + dir.file("de_DE.ISO-8859-1") +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build the locales";
  zeltest::EnvGuard env;
  env.set("LOCPATH", dir.path());
  struct Case { const char *locale, *format; double v; const char *want; } const kCases[] = {
      {"en_US.ISO-8859-1", "%'d", 1234567, "1,234,567"}, {"en_US.ISO-8859-1", "%'d", -1234, "-1,234"},
      {"en_US.ISO-8859-1", "%'d", 123, "123"}, {"en_US.ISO-8859-1", "%'x", 1234567, "12d687"},
      {"en_US.ISO-8859-1", "%'u", 1234567, "1,234,567"}, {"en_US.ISO-8859-1", "%'12d|", 1234567, "   1,234,567|"},
      {"en_US.ISO-8859-1", "%'.2f", 1234567.891, "1,234,567.89"}, {"en_US.ISO-8859-1", "%'e", 1234567.0, "1.234567e+06"},
      {"en_US.ISO-8859-1", "%'g", 1234567.0, "1.23457e+06"}, {"en_US.ISO-8859-1", "%'g", 123456.0, "123,456"},
      {"en_US.ISO-8859-1", "%'.0f", 1e40, "10,000,000,000,000,000,303,786,028,427,003,670,000,000"},
      {"de_DE.ISO-8859-1", "%'d", 1234567, "1.234.567"}, {"de_DE.ISO-8859-1", "%'.2f", 1234567.891, "1.234.567,89"},
      {"de_DE.ISO-8859-1", "%.1f", 0.25, "0,3"}, {"C", "%'d", 1234567, "1234567"},
  };
  for (const auto &c : kCases) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, c.locale), nullptr) << c.locale;
    std::string got = std::strchr(c.format, 'f') || std::strchr(c.format, 'e') || std::strchr(c.format, 'g')
                          ? fmt(c.format, c.v)
                          : fmt(c.format, static_cast<int>(c.v));
    EXPECT_EQ(got, c.want) << c.locale << " " << c.format;
  }
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Printf, StreamOutputIsComplete) {
  zeltest::TempDir dir;
  const std::string path = dir.file("out.txt");
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string longText(1500, 'x');
  EXPECT_EQ(ruv_fprintf(nullptr, 0, f, "%s|%600d|%s", longText.c_str(), 7, "end"), 1500 + 1 + 600 + 1 + 3);
  std::fclose(f);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), longText + "|" + std::string(599, ' ') + "7|end");
}

TEST(Printf, StreamWriteErrorGivesMinusOne) {
  FILE *f = std::fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(ruv_fprintf(nullptr, 0, f, "%s", "some text"), -1);
  EXPECT_EQ(ruv_fprintf(nullptr, 0, nullptr, "x"), -1);
  std::fclose(f);
}

}  // namespace
