// Printing engine: a differential table against the C library's snprintf where both must agree,
// the toolkit's own deviations, positional arguments, refused formats, "%n", typed value cells,
// the parsed lists themselves and the date stamp formats of the formatters.
#include "vlg_print.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ruv_cs.h"
#include "zel_envguard.h"

namespace {

std::string text(const CxStringBuff &b) { return b.data ? std::string(b.data, static_cast<size_t>(b.length)) : ""; }

// Formats with the engine into a fresh buffer; the result count goes to *count.
template <class... A>
std::string toolkit(int *count, const char *format, A... args) {
  CxStringBuff b{};
  *count = CxStringBuffPrintf(nullptr, &b, format, args...);
  std::string out = text(b);
  CxStringBuffDiscard(&b);
  return out;
}

template <class... A>
std::string toolkit(const char *format, A... args) {
  int ignored;
  return toolkit(&ignored, format, args...);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class... A>
std::string libc(const char *format, A... args) {
  char out[512];
  const int n = std::snprintf(out, sizeof out, format, args...);
  return n >= 0 ? std::string(out, static_cast<size_t>(n)) : "<error>";
}
#pragma GCC diagnostic pop

template <class... A>
void expectSameAsLibc(const char *format, A... args) {
  int count = -1;
  const std::string want = libc(format, args...);
  EXPECT_EQ(toolkit(&count, format, args...), want) << format;
  EXPECT_EQ(count, static_cast<int>(want.size())) << format;
}

template <class T>
struct Row {
  const char *format;
  T value;
};

TEST(CxStringBuffPrintf, AgreesWithTheCLibrary) {
  const Row<int> kInts[] = {
      {"%d", 0},       {"%d", 42},       {"%d", -42},      {"%i", INT_MIN},    {"%d", INT_MAX},
      {"%5d", 42},     {"%-5d|", 42},    {"%05d", -42},    {"%+d", 5},         {"% d", 5},
      {"% d", -5},     {"%+u", 5},       {"%.3d", 7},      {"%08.3d", 7},      {"%-08d|", 7},
      {"%x", 255},     {"%X", 255},      {"%#x", 255},     {"%#X", 255},       {"%#x", 0},
      {"%#o", 8},      {"%#o", 0},       {"%o", 8},        {"%#.3o", 8},       {"%#08x", 255},
      {"%u", -1},      {"%x", -1},       {"%.0d", 1},      {"%.0x", 0},        {"%'d", 1234567},
      {"%c", 'x'},     {"%-5c|", 'x'},   {"%3c", 'y'},     {"[%%]%d", 1},      {"%10.5d|", -12},
      {"%+.2d", 0},    {"%+05d", 3},     {"%-+6d|", 3},    {"% 05d", 3},       {"%hx", 0xffff},
  };
  for (const auto &r : kInts) expectSameAsLibc(r.format, r.value);

  const Row<long long> kLongLongs[] = {{"%lld", LLONG_MIN}, {"%lld", LLONG_MAX}, {"%llx", -1LL},
                                       {"%20lld|", -7},     {"%qd", -9}};
  for (const auto &r : kLongLongs) expectSameAsLibc(r.format, r.value);
  const Row<long> kLongs[] = {{"%ld", LONG_MIN}, {"%lu", -1L}, {"%lx", 0x123456789abL}, {"%jd", INT64_MIN}};
  for (const auto &r : kLongs) expectSameAsLibc(r.format, r.value);
  const Row<size_t> kSizes[] = {{"%zu", SIZE_MAX}, {"%zx", 0x1ffffffffULL}, {"%zd", 5}, {"%tx", 255}};
  for (const auto &r : kSizes) expectSameAsLibc(r.format, r.value);

  const Row<double> kDoubles[] = {
      {"%f", 0.5},         {"%f", 3.14159},       {"%f", -2.5e-5},     {"%f", 1e10},       {"%.2f", 0.009},
      {"%.2f", 0.0009},    {"%.2f", 1.005},       {"%.1f", 0.96},      {"%.1f", 9.96},     {"%.2f", 0.0096},
      {"%#.0f", 2},        {"%.0f", 7.4},         {"%e", 0.0},         {"%e", 12345.678},  {"%E", 12345.678},
      {"%.0e", 5},         {"%#.0e", 5},          {"%e", 1e-300},      {"%e", 1e300},      {"%.3e", -0.00012345},
      {"%g", 100000},      {"%g", 1000000},       {"%g", 0.0001},      {"%g", 0.00001},    {"%g", 0.0},
      {"%g", 123456789},   {"%#g", 1},            {"%G", 1e-10},       {"%g", 0.1},        {"%.3g", 3.14159},
      {"%10.3f|", 3.14159}, {"%-10.2e|", 3.14159}, {"%+f", 1.5},        {"% f", 1.5},       {"%010.3f", -3.14159},
      {"%+010.2e", 31.4},  {"%.10g", 1.0 / 3},    {"%.17g", 0.1},      {"%f", 1e20},       {"%.3f", 1e-10},
      {"%f", 1e33},        {"%g", DBL_MIN},       {"%.20f", 0.1},      {"%#g", 123456.0},  {"%#.3g", 0.0001},
      {"%e", 9.9999999e99}, {"%.1e", 9.96},       {"%'.2f", 1234.5},   {"%5.1f|", -0.04},
  };
  for (const auto &r : kDoubles) expectSameAsLibc(r.format, r.value);
  const Row<long double> kLongDoubles[] = {{"%Lf", 1.25L}, {"%.25Le", 1.0L / 3}, {"%Lg", 1e4000L}};
  for (const auto &r : kLongDoubles) expectSameAsLibc(r.format, r.value);

  const Row<const char *> kStrings[] = {{"%s", "abc"},   {"%5s", "ab"},  {"%-5s|", "ab"}, {"%.3s", "abcdef"},
                                        {"%.0s", "abc"}, {"%05s", "ab"}, {"%s", ""},      {"<%10.2s>", "xyz"}};
  for (const auto &r : kStrings) expectSameAsLibc(r.format, r.value);
}

TEST(CxStringBuffPrintf, AgreesWithTheCLibraryOnSeveralArguments) {
  expectSameAsLibc("%s:%d: %s", "file.cpp", 120, "message text");
  expectSameAsLibc("%2$s %1$s", "a", "b");
  expectSameAsLibc("%1$*2$d|", 42, 5);
  expectSameAsLibc("%*d|%-*d|", 5, 42, 4, 7);
  expectSameAsLibc("%.*f", 2, 3.14159);
  expectSameAsLibc("%.*s", 3, "abcdef");
  expectSameAsLibc("%.*d", -1, 42);  // a negative precision from an argument counts as none
  expectSameAsLibc("%.*f", -3, 2.5);
  expectSameAsLibc("%3$s %1$s %2$s", "x", "y", "z");
  expectSameAsLibc("%1$d %1$x %1$o", 64);  // one position read by three conversions
  expectSameAsLibc("thread %lu pid %d level %s: %5.1f%% done", 140234UL, 311, "INFO", 99.5);
  expectSameAsLibc("%c%c%c", 'a', 'b', 'c');
  expectSameAsLibc("%hhu %hd %hu", 255, -1, 65535);
  // More items and positions than the driver holds in place: the lists move to the heap.
  expectSameAsLibc("%15$d %14$d %13$d %12$d %11$d %10$d %9$d %8$d %7$d %6$d %5$d %4$d %3$d %2$d %1$s", "one", 2, 3,
                   4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  expectSameAsLibc("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
}

// The date stamp of the basic formatter: milliseconds, then the offset from UTC in hours and
// minutes.
TEST(CxStringBuffPrintf, DateStampFormats) {
  struct Case {
    int millis, hours, minutes;
    const char *want;
  } const kCases[] = {{45, 1, 0, ".045+01:00"}, {5, -3, 30, ".005-03:30"}, {999, 0, 0, ".999+00:00"},
                      {0, -2, 30, ".000-02:30"}, {120, 13, 45, ".120+13:45"}};
  const char *kFormat = ".%03.3d%+02.2d:%02.2d";
  for (const auto &c : kCases) {
    EXPECT_EQ(toolkit(kFormat, c.millis, c.hours, c.minutes), c.want);
    expectSameAsLibc(kFormat, c.millis, c.hours, c.minutes);
  }
  expectSameAsLibc("%04d-%02d-%02d %02d:%02d:%02d", 2026, 12, 15, 7, 23, 37);
}

// Where the toolkit deliberately differs from the C library.
TEST(CxStringBuffPrintf, DeliberateDeviationsFromTheCLibrary) {
  struct Case {
    std::string got;
    const char *want;
  } const kCases[] = {
      {toolkit("%.2f", 0.125), "0.13"},  // half up on the digit string; the C library rounds to even
      {toolkit("%.0f", 0.5), "1"},
      {toolkit("%.0f", 2.5), "3"},
      {toolkit("%.1f", 0.25), "0.3"},
      {toolkit("%.40f", 0.05), "0.0500000000000000027755575615628913500000"},  // 34 digits, then zeros
      {toolkit("%f", -0.0), "0.000000"},  // only values below zero get a sign
      {toolkit("%p", reinterpret_cast<void *>(0xabcdef)), "abcdef"},
      {toolkit("%#p", reinterpret_cast<void *>(0xabcdef)), "0xabcdef"},
      {toolkit("%p", static_cast<void *>(nullptr)), "0"},
      {toolkit("[%5.0d]", 0), "[]"},  // no padding either
      {toolkit("%hhd", 300), "300"},   // promoted values are not narrowed
      {toolkit("%hd", 65537), "65537"},
      {toolkit("%*d|", -5, 42), "42|"},  // a negative width gives no padding
      {toolkit("%1$s %s", "a", "b"), "a a"},  // the unpositioned conversion takes position 0
      {toolkit("%2$s-%1$s", "a", "b"), "b-a"},
      {toolkit("%2$s %s %s", "a", "b"), "b a b"},
      {toolkit("%s%%", "100"), "100%"},
      {toolkit("%lld", 1LL << 40), "1099511627776"},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST(CxStringBuffPrintf, InvalidFormatAppendsNothing) {
  const char *kFormats[] = {"abc%y",   "abc%",     "%5",   "%ld%",  "%5$", "%q",  "%hy",  "%I32d",
                            "%*5d",    "%1$*5d",   "%F%k", "x%0$d", "%-",   "%lz", "%99999999999d",
                            "%.99999999999d", "%4097$d", "%.*4097$d"};
  for (const char *f : kFormats) {
    CxStringBuff b{};
    ASSERT_EQ(CxStringBuffAppendStr(&b, "keep"), 1);
    EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, f, 1, 2, 3), 0) << f;
    EXPECT_EQ(text(b), "keep") << f;
    CxStringBuffDiscard(&b);
  }
  // Accepted forms that look close to refused ones.
  EXPECT_EQ(toolkit("%I64d", 5LL), "5");
  EXPECT_EQ(toolkit("%4096$d", 1), "");  // position 4096 is allowed but the others have no kind
  EXPECT_EQ(toolkit("%.d|%.d|%.00f", 5, 0, 2.5), "5||3");  // as in C: a lone period is precision 0
}

// A later use of a position sets the kind its value is taken as; a format in which another
// conversion would read that value as a different type is invalid (no string from an int).
TEST(CxStringBuffPrintf, ConflictingUsesOfAPositionAreInvalid) {
  struct Case {
    const char *format;
  } const kInvalid[] = {{"%1$s %d"}, {"%1$s %1$d"}, {"%1$f %1$d"}, {"%1$S %1$s"}, {"%1$s %*2$d"}, {"%1$d %1$s"}};
  for (const auto &c : kInvalid) {
    CxStringBuff b{};
    ASSERT_EQ(CxStringBuffAppendStr(&b, "keep"), 1);
    EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, c.format, 42, 7), 0) << c.format;
    EXPECT_EQ(text(b), "keep") << c.format;
    CxStringBuffDiscard(&b);
  }
  const CxPrintfArgValue cells[2] = {{.i = 42}, {.i = 7}};
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPrintfA(nullptr, &b, "%1$s %d", cells), 0);
  EXPECT_EQ(b.length, 0);
  // Kinds of one family go together: integers of any width, %p with a string.
  EXPECT_EQ(toolkit("%1$hd %1$lx %1$d", 255), "255 ff 255");
  const std::string p = toolkit("%1$p|%1$s", "a");
  EXPECT_EQ(p.substr(p.size() - 2), "|a") << p;
  CxStringBuffDiscard(&b);
}

TEST(CxStringBuffPrintf, FailuresAndPartialOutput) {
  int count = -1;
  // An unused position cannot be taken: nothing at all.
  EXPECT_EQ(toolkit(&count, "x%3$d", 1, 2, 3), "");
  EXPECT_EQ(count, 0);
  // %n stops the output and is never written through.
  int sink = 77;
  EXPECT_EQ(toolkit(&count, "ab%ncd", &sink), "ab");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sink, 77);
  // A NULL string is an error: the text before it stays.
  EXPECT_EQ(toolkit(&count, "x%sy", static_cast<const char *>(nullptr)), "x");
  EXPECT_EQ(count, 1);
  // Hexadecimal floating conversions write only sign and padding, then stop.
  EXPECT_EQ(toolkit(&count, "<%+4a>", 1.0), "<   +");
  EXPECT_EQ(count, 5);
  // Empty and NULL formats, NULL buffers.
  EXPECT_EQ(toolkit(&count, ""), "");
  EXPECT_EQ(count, 0);
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, nullptr), 0);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(CxStringBuffPrintf(nullptr, nullptr, "%d", 1), 0);
  // The count is what this call appended, behind text already there.
  ASSERT_EQ(CxStringBuffAppendStr(&b, "pre "), 1);
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, "%d-%s", 12, "ab"), 5);
  EXPECT_EQ(text(b), "pre 12-ab");
  CxStringBuffDiscard(&b);
}

TEST(CxStringBuffPrintf, LongOutputGrowsTheBuffer) {
  const std::string big(3000, 'q');
  EXPECT_EQ(toolkit("[%s|%2000d]", big.c_str(), 7), "[" + big + "|" + std::string(1999, ' ') + "7]");
  // A width the 32-bit buffer cannot hold is a failed append, not a wrap.
  int count = -1;
  EXPECT_EQ(toolkit(&count, "ab%2147483647d", 1), "ab");
  EXPECT_EQ(count, 2);
}

TEST(CxStringBuffPrintf, WideCharactersAndStrings) {
  const wide kCafe[] = {'c', 'a', 'f', 0xE9, 0};
  const wide kKanji[] = {0x65E5, 0x672C, 0};  // three UTF-8 bytes each
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "%S|%ls|%.4S|%-6ls|%C|%3lc|%lc", kCafe, kKanji, kKanji, kCafe, 0x20AC,
                               'x', 0xE9),
            34);
  EXPECT_EQ(text(b), "caf\xc3\xa9|\xe6\x97\xa5\xe6\x9c\xac|\xe6\x97\xa5|caf\xc3\xa9 |\xe2\x82\xac|  x|\xc3\xa9");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "[%6S]", kKanji), 8);
  EXPECT_EQ(text(b), "[\xe6\x97\xa5\xe6\x9c\xac]");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "[%8S][%.0S][%3.0S]", kKanji, kKanji, kKanji), 17);
  EXPECT_EQ(text(b), "[  \xe6\x97\xa5\xe6\x9c\xac][][   ]");
  // A unit that cannot be encoded (a lone leading surrogate) appends nothing for its conversion.
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "a%5lcb", 0xD800), 1);
  EXPECT_EQ(text(b), "a");
  const wide kBroken[] = {'o', 'k', 0xD800, 0};
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "a%10Sb", kBroken), 1);
  EXPECT_EQ(text(b), "a");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "a%Sb", static_cast<const wide *>(nullptr)), 1);
  CxStringBuffDiscard(&b);
}

// In a stateful code set every %C and %S starts and ends in the initial shift state: the text
// is the same on every call, and a precision leaves room for the closing shift.
TEST(CxStringBuffPrintf, WideTextInAStatefulCodeSetStandsAlone) {
  zeltest::TablesEnv tables;
  ruv_cs_t *cs = ruv_cs_new("IBM939");
  ASSERT_NE(cs, nullptr);
  const wide kA[] = {0x3042, 0x3044, 0};  // two double-byte characters
  const std::string kSo = "\x0e", kSi = "\x0f", kA1 = "\x44\x81", kA2 = "\x44\x82";
  struct Case {
    const char *format;
    std::string want;
  } const kCases[] = {
      {"%C", kSo + kA1 + kSi},
      {"%S", kSo + kA1 + kA2 + kSi},
      {"%.5S", kSo + kA1 + kSi},  // SO, one character and SI fill five bytes; the second would not fit
      {"%.3S", ""},
  };
  for (const auto &c : kCases)
    for (int round = 0; round < 2; round++) {
      CxStringBuff b{};
      if (c.format[1] == 'C') CxStringBuffPrintf(cs, &b, c.format, 0x3042);
      else CxStringBuffPrintf(cs, &b, c.format, kA);
      EXPECT_EQ(text(b), c.want) << c.format << " round " << round;
      CxStringBuffDiscard(&b);
    }
  ruv_cs_free(cs);
}

TEST(CxStringBuffPrintfA, ValuesFromCells) {
  CxPrintfArgValue cells[5];
  cells[0].p = "name";
  cells[1].i = -7;
  cells[2].f = 2.5L;
  cells[3].u = UINT64_MAX;
  cells[4].i = 6;
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPrintfA(nullptr, &b, "%3$.2f %1$s=%2$d %4$llu %5$*2$d|", cells), 36);
  EXPECT_EQ(text(b), "2.50 name=-7 18446744073709551615 6|");
  // The cells hold 64-bit values: a d conversion shows what the cell holds.
  CxStringBuffRestart(&b);
  cells[0].i = INT64_MIN;
  EXPECT_EQ(CxStringBuffPrintfA(nullptr, &b, "%d", cells), 20);
  EXPECT_EQ(text(b), "-9223372036854775808");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPrintfA(nullptr, &b, "%2$d", cells), 0);  // position 1 has no kind
  EXPECT_EQ(CxStringBuffPrintfA(nullptr, &b, "%d", nullptr), 0);
  EXPECT_EQ(text(b), "");
  CxStringBuffDiscard(&b);
}

// The engine's phases driven one by one, as the message binder drives them.
std::string twoPhases(int *count, const char *format, ...) {
  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  CxStringBuff b{};
  *count = 0;
  int error = CxPrintfProcessFmts(format, &fl, &al);
  if (error == 0) {
    va_list args;
    va_start(args, format);
    cxPrintfCollectArgs(args, &al, &error);
    va_end(args);
  }
  if (error == 0) *count = cxPrintfEmitAll(nullptr, &b, &fl, &al, &error);
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
  std::string out = b.data ? std::string(b.data, static_cast<size_t>(b.length)) : "<unallocated>";
  CxStringBuffDiscard(&b);
  return out;
}

// Formats without positions take a single pass in the driver: it must give what the phases give,
// also where the phases refuse or stop.
TEST(CxStringBuffPrintf, SinglePassAgreesWithThePhases) {
  int sink = 0;
  const char *null = nullptr;
  auto check = [](const char *format, auto... args) {
    int phases = -1, driver = -1;
    const std::string want = twoPhases(&phases, format, args...);
    CxStringBuff b{};
    driver = CxStringBuffPrintf(nullptr, &b, format, args...);
    EXPECT_EQ(b.data ? std::string(b.data, static_cast<size_t>(b.length)) : "<unallocated>", want) << format;
    EXPECT_EQ(driver, phases) << format;
    CxStringBuffDiscard(&b);
  };
  check("plain text only");
  check("%d|%5s|%-*d|%.*f|%c%%", -3, "ab", 4, 9, 2, 1.005, 'z');
  check("%s then %s", "text", null);       // stops at the NULL string
  check("ab%ncd", &sink);                  // stops at %n
  check("ab%n%y", &sink);                  // refused as a whole, although %n comes first
  check("ab%s%y", null);
  check("%d %2$d", 1, 2);                  // a position after sequential conversions
  check("x%y");                            // nothing appended, nothing allocated
  check("%+.3e %'g %#o %#X %lu", 2.5, 1e6, 8, 255, 7UL);
}

// The two lists as the message binder sees them.
TEST(CxPrintfProcessFmts, ListsOfAFormat) {
  const char *format = "a%%b%-*.*ld:%3$#'x%2$hhu%1$*4$s";
  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  ASSERT_EQ(CxPrintfProcessFmts(format, &fl, &al), 0);
  ASSERT_EQ(fl.count, 8);
  EXPECT_EQ(fl.positionalUsed, 1);
  EXPECT_EQ(fl.nextIndex, 3);
  struct TextWant {
    int item;
    const char *text;
  } const kTexts[] = {{0, "a"}, {1, "%"}, {2, "b"}, {4, ":"}};
  for (const auto &t : kTexts) {
    ASSERT_EQ(fl.items[t.item].kind, CX_PRINTF_ITEM_TEXT) << t.item;
    EXPECT_EQ(std::string(fl.items[t.item].text.first, fl.items[t.item].text.last + 1), t.text);
  }
  const CxPrintfConvItem &c = fl.items[3].conv;
  EXPECT_EQ(c.kind, CX_PRINTF_ITEM_CONV);
  EXPECT_EQ(c.widthArgIndex, 0);
  EXPECT_EQ(c.precArgIndex, 1);
  EXPECT_EQ(c.argIndex, 2);
  EXPECT_EQ(c.flags, CX_PRINTF_FLAG_MINUS);
  EXPECT_EQ(c.width, -1);
  EXPECT_EQ(c.precision, -1);
  EXPECT_EQ(c.lengthModifier, CX_PRINTF_LEN_L);
  EXPECT_EQ(c.conversion, 'd');
  const CxPrintfConvItem &x = fl.items[5].conv;
  EXPECT_EQ(x.argIndex, 2);
  EXPECT_EQ(x.flags, CX_PRINTF_FLAG_ALT | CX_PRINTF_FLAG_GROUP);
  EXPECT_EQ(x.argKind, CX_PRINTF_ARG_UINT);
  // Later conversions override a position's kind: 0 was a width, then a string.
  ASSERT_EQ(al.count, 4);
  const uint8_t kKinds[] = {CX_PRINTF_ARG_STRING, CX_PRINTF_ARG_UCHAR, CX_PRINTF_ARG_UINT, CX_PRINTF_ARG_INT};
  for (int i = 0; i < 4; i++) EXPECT_EQ(al.items[i].kind, kKinds[i]) << i;
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
  EXPECT_EQ(fl.items, nullptr);
  EXPECT_EQ(al.count, 0);

  EXPECT_EQ(CxPrintfProcessFmts("%d", nullptr, &al), 0);
  EXPECT_EQ(CxPrintfProcessFmts(nullptr, &fl, &al), 0);
  EXPECT_EQ(fl.count, 0);
  EXPECT_EQ(CxPrintfProcessFmts("ok %y", &fl, &al), 1);
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
}

TEST(CxPrintfProcessFmts, ArgumentKindsByConversionAndModifier) {
  struct Case {
    const char *format;
    uint8_t kind;
  } const kCases[] = {
      {"%d", 10},  {"%hd", 11},  {"%hhd", 40}, {"%ld", 12}, {"%lld", 13}, {"%I64d", 13}, {"%qd", 13},
      {"%jd", 14}, {"%td", 90},  {"%zd", 80},  {"%Zd", 80}, {"%Ld", 10},  {"%u", 20},    {"%hx", 21},
      {"%hhX", 41}, {"%lo", 22}, {"%llu", 23}, {"%ju", 24}, {"%tu", 90},  {"%zx", 81},   {"%f", 30},
      {"%Lg", 31}, {"%lE", 30},  {"%a", 30},   {"%c", 10},  {"%lc", 42},  {"%C", 42},    {"%s", 70},
      {"%ls", 71}, {"%S", 71},   {"%p", 50},   {"%n", 60},  {"%hn", 61},  {"%hhn", 70},  {"%ln", 62},
      {"%lln", 63}, {"%qn", 62}, {"%zn", 60},
  };
  for (const auto &c : kCases) {
    CxPrintfFmtList fl{};
    CxPrintfArgList al{};
    ASSERT_EQ(CxPrintfProcessFmts(c.format, &fl, &al), 0) << c.format;
    ASSERT_EQ(al.count, 1) << c.format;
    EXPECT_EQ(al.items[0].kind, c.kind) << c.format;
    cxPrintfFmtListDiscard(&fl);
    cxPrintfArgListDiscard(&al);
  }
}

// Lists filled by a caller of its own: a width position beyond the argument list stops emission.
TEST(CxPrintfEmitAll, PositionsOutsideTheArgumentList) {
  CxPrintfFmtList fl{};
  CxPrintfArgList al{};
  ASSERT_EQ(CxPrintfProcessFmts("v=%*d", &fl, &al), 0);
  al.items[0].value.i = 4;
  al.items[1].value.i = 9;
  CxStringBuff b{};
  int error = -1;
  EXPECT_EQ(cxPrintfEmitAll(nullptr, &b, &fl, &al, &error), 6);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(text(b), "v=   9");
  fl.items[1].conv.widthArgIndex = 5;
  CxStringBuffRestart(&b);
  EXPECT_EQ(cxPrintfEmitAll(nullptr, &b, &fl, &al, &error), 2);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(text(b), "v=");
  EXPECT_EQ(cxPrintfEmitAll(nullptr, nullptr, &fl, &al, &error), 0);
  EXPECT_EQ(error, 1);
  CxStringBuffDiscard(&b);
  cxPrintfFmtListDiscard(&fl);
  cxPrintfArgListDiscard(&al);
}

}  // namespace
