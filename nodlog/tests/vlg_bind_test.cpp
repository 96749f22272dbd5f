// Formatting typed parameters into message texts: positions, the type check of every
// directive against its parameter, missing parameters and the binder's fall-back.
#include "vlg_bind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bry_memory.h"
#include "vlg_bind_intl.h"
#include "vlg_msgtable.h"

namespace {

std::string take(char *text) {
  std::string out = text != nullptr ? text : "<null>";
  BryMemoryFree(text);
  return out;
}

// A message without catalog: text with the parameters described by a marker string
// ("s" string, "S" NULL string, "i" int, "l" long, "d" double, "f" float, "c" char, "b" bool).
VlgI18Msg message(const char *text, const char *kinds) {
  VlgI18Msg m = vlgIntlAllocI18Msg(nullptr, 0, 0, text);
  int n = 0;
  for (const char *k = kinds; *k != '\0'; ++k, ++n) {
    std::string word = "p" + std::to_string(n + 1);
    switch (*k) {
      case 's': vlgIntlAddI18MsgParmString(m, word.c_str()); break;
      case 'S': vlgIntlAddI18MsgParmString(m, nullptr); break;
      case 'i': vlgIntlAddI18MsgParmInt(m, -(n + 1)); break;
      case 'l': vlgIntlAddI18MsgParmLong(m, 5000000000LL + n); break;
      case 'd': vlgIntlAddI18MsgParmDouble(m, 2.5); break;
      case 'f': vlgIntlAddI18MsgParmFloat(m, 0.25f); break;
      case 'c': vlgIntlAddI18MsgParmChar(m, 'x'); break;
      case 'b': vlgIntlAddI18MsgParmBool(m, 1); break;
    }
  }
  return m;
}

}  // namespace

TEST(Bind, FormatsTable) {
  struct Case { const char *text, *kinds, *want; };
  const Case kCases[] = {
      {"%s and %d", "si", "p1 and -2"},
      {"%2$s before %1$s", "ss", "p2 before p1"},
      {"%1$s, %2$d, %3$ld", "sil", "p1, -2, 5000000002"},
      {"%ld bytes", "i", "-1 bytes"},               // 32-bit counts under %ld
      {"%u", "i", "4294967295"},                    // as printf sees an int
      {"[%*d]", "ii", "[-2]"},                      // a negative width left-justifies
      {"%.2f|%g|%e", "dfd", "2.50|0.25|2.500000e+00"},
      {"%c%c", "cb", "x\x01"},
      {"%2$s", "is", "p2"},                         // an unused slot takes anything
      {"%s is %s, still here", "Ss", "(null) is p2, still here"},
      {"100%%", "", "100%"},
      {"", "", ""},
      {"no directives", "sss", "no directives"},
      {"%5s|%-4d|%x|%lu", "siil", "   p1|-2  |fffffffd|5000000003"},
      // Refused: the binder then falls back to the unformatted text.
      {"%s and %s", "s", "%s and %s"},              // too few parameters
      {"%s", "i", "%s"},                            // a number under %s never crashes
      {"%d", "s", "%d"},
      {"%f", "i", "%f"},
      {"%d", "d", "%d"},
      {"%*d", "di", "%*d"},
      {"%n", "i", "%n"},
      {"%p", "i", "%p"},
      {"%1$", "s", "%1$"},                          // not parseable
      {"%d then %s", "ii", "%d then %s"},           // refused after output: no partial text
  };
  for (const auto &c : kCases) {
    VlgI18Msg m = message(c.text, c.kinds);
    EXPECT_EQ(take(vlgIntlBindI18Msg(m)), c.want) << c.text << " / " << c.kinds;
    vlgIntlFreeI18Msg(m);
  }
}

// Formats without positions take a single pass; whatever it gives, the two phases must agree.
TEST(Bind, OnePassAgreesWithTheTwoPhases) {
  const char *const formats[] = {
      "%s and %d", "%5s|%-4d|%x|%lu", "%c%c%c", "%+d % d %05d %-5d|", "%o %X %#x %#o", "%ld %li %lx",
      "%.3s|%10.2s|%-6s|", "%e %g %.1f %10.3E", "%hd %hhd %hu", "%s %s %s %s %s %s %s %s %s",
      "%d%%%s", "%'d", "%S", "%p", "%n", "%*d", "%.*s", "%d %1$d", "100%%", "%", "%l", "%qd", "%zd", "%jd",
      "%5000d", "%-5000s|", "%.5000f", "%5000d then %y",  // large fields are left to the two phases
  };
  const char *const kinds[] = {"", "i", "s", "S", "l", "d", "f", "c", "b", "si", "is", "siil", "ccc",
                               "iiii", "lll", "sss", "ddd", "dfdd", "sssssssss", "iss"};
  for (const char *f : formats) {
    for (const char *k : kinds) {
      VlgI18Msg m = message(f, k);
      EXPECT_EQ(take(vlgIntlFormatParms(f, m->parms)), take(vlgIntlFormatParmsInTwoPhases(f, m->parms)))
          << f << " / " << k;
      vlgIntlFreeI18Msg(m);
    }
  }
}

TEST(Bind, TraceFormatsAndToolkitMessages) {
  VlgI18Msg trace = vlgIntlAllocI18Msg(nullptr, 0, 0, "step %d");
  EXPECT_EQ(take(vlgIntlBindI18Msg(trace)), "step %d") << "no parameter list at all";
  vlgIntlAddI18MsgParmInt(trace, 7);
  EXPECT_EQ(take(VlgBindI18Msg(trace)), "step 7");
  vlgIntlFreeI18Msg(trace);
  VlgI18Msg m = vlgIntlAllocI18Msg("vlgmsg", kVlgMessageSet, 61, kVlgMessages[61]);
  for (const char *s : {"obj", "vlg_basiclogger", "vlg_filehandler"}) vlgIntlAddI18MsgParmString(m, s);
  EXPECT_EQ(take(vlgIntlBindI18Msg(m)),
            "VLGBC0061W Object 'obj' exists but is of class 'vlg_basiclogger' instead of  "
            "'vlg_filehandler' .");
  vlgIntlFreeI18Msg(m);
}

TEST(Bind, OneParameterWithAFormat) {
  VlgParm p{};
  p.marker = VLG_PARM_INT;
  p.value.intValue = 42;
  EXPECT_EQ(take(vlgParmToUTF8Str("%05d", &p)), "00042");
  EXPECT_EQ(take(vlgParmToUTF8Str("%s", &p)), "<null>");
  p.marker = VLG_PARM_FLOAT;
  p.value.floatValue = 1.5f;
  EXPECT_EQ(take(vlgParmToLocalStr("%.1f", &p)), "1.5");
}
