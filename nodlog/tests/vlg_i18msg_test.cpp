// Translatable message records and their typed parameters; parameters as text; binding without
// a catalog; printing UTF-8 text in the local code set.
#include "vlg_i18msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bry_memory.h"
#include "vlg_bind.h"

namespace {

// Takes ownership of the text and frees it. Null becomes "<null>", so an unexpected null shows up
// as a failed comparison instead of a crash.
std::string take(char *text) {
  std::string out = text != nullptr ? text : "<null>";
  BryMemoryFree(text);
  return out;
}

// Value initialization zeroes the whole record, so a string parameter left unset holds a null
// pointer; the "(null)" case below relies on this.
VlgParm parm(int marker) {
  VlgParm p{};
  p.marker = marker;
  return p;
}

}  // namespace

TEST(I18Msg, RecordsCopyDeeplyAndKeepParametersInOrder) {
  VlgI18Msg m = VlgAllocI18Msg("vlgmsg", 1, 61, "default");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->parms, nullptr) << "created on the first add";
  EXPECT_EQ(VlgAddI18MsgParmString(m, "one"), 1);
  EXPECT_EQ(VlgAddI18MsgParmLong(m, -5000000000LL), 1);
  // A null string still takes a place in the list, so the copy has three parameters; adding to a
  // null record fails with 0.
  EXPECT_EQ(VlgAddI18MsgParmString(m, nullptr), 1);
  EXPECT_EQ(VlgAddI18MsgParmBool(nullptr, 1), 0);
  // The address of m serves only as a distinct non-null pointer. The test compares it and never
  // reads a locale through it; the copy must carry the same pointer.
  ruv_loc_t *locale = reinterpret_cast<ruv_loc_t *>(&m);
  EXPECT_EQ(vlgSetI18MsgLocale(m, locale), locale);
  VlgI18Msg c = VlgCopyI18Msg(m);
  ASSERT_NE(c, nullptr);
  // The original is changed after copying. If the two shared storage, the copy would show "other"
  // instead of "vlgmsg".
  VlgSetI18MsgCat(m, "other");
  VlgSetI18MsgTxt(m, nullptr);
  VlgSetI18MsgSet(m, 4);
  VlgSetI18MsgKey(m, 9);
  EXPECT_STREQ(c->catalog, "vlgmsg");
  EXPECT_STREQ(c->defaultText, "default");
  EXPECT_EQ(c->set, 1);
  EXPECT_EQ(c->key, 61);
  EXPECT_EQ(c->locale, locale);
  ASSERT_EQ(c->parms->count, 3);
  EXPECT_STREQ(VlgParmListGetIndex(c->parms, 0)->value.stringValue, "one");
  EXPECT_EQ(VlgParmListGetIndex(c->parms, 1)->value.longValue, -5000000000LL);
  EXPECT_EQ(VlgParmListGetIndex(c->parms, 2)->value.stringValue, nullptr);
  EXPECT_STREQ(m->catalog, "other");
  EXPECT_EQ(m->defaultText, nullptr);
  VlgFreeI18Msg(m);
  VlgFreeI18Msg(c);
  EXPECT_EQ(VlgCopyI18Msg(nullptr), nullptr);
}

TEST(I18Msg, ParametersAsTextWithoutFormat) {
  struct Case { VlgParm p; const char *want; };
  // The values are filled in by index below, so rows and assignments must be kept in step.
  Case cases[] = {{parm(VLG_PARM_BOOL), "true"},   {parm(VLG_PARM_BOOL), "false"},
                  {parm(VLG_PARM_INT), "-42"},     {parm(VLG_PARM_LONG), "12884901893"},
                  {parm(VLG_PARM_FLOAT), "0.500000"}, {parm(VLG_PARM_DOUBLE), "2.250000"},
                  {parm(VLG_PARM_CHAR), "x"},      {parm(VLG_PARM_STRING), "(null)"}};
  cases[0].p.value.byteValue = 1;
  // A byte of 2 prints as "false", so a non-zero value is not enough for "true".
  cases[1].p.value.byteValue = 2;
  cases[2].p.value.intValue = -42;
  // This is 3 times 2^32 plus 5; cut to 32 bits it would print as 5.
  cases[3].p.value.longValue = 12884901893LL;
  cases[4].p.value.floatValue = 0.5f;
  cases[5].p.value.doubleValue = 2.25;
  cases[6].p.value.byteValue = 'x';
  for (const auto &c : cases) EXPECT_EQ(take(vlgParmToUTF8Str(nullptr, &c.p)), c.want) << c.want;
  EXPECT_EQ(vlgParmToLocalStr(nullptr, nullptr), nullptr);
}

TEST(I18Msg, BindingWithoutCatalogOrDirectivesAndTheFallBack) {
  VlgI18Msg plain = vlgIntlAllocI18Msg(nullptr, 0, 0, "just text");
  EXPECT_EQ(take(vlgIntlBindI18Msg(plain)), "just text");
  VlgI18Msg missing = vlgIntlAllocI18Msg(nullptr, 0, 0, "%1$s and %2$s");
  // The format needs two parameters and gets one, so the text comes back whole with its
  // directives, not half filled.
  vlgIntlAddI18MsgParmString(missing, "only one");
  EXPECT_EQ(take(vlgIntlBindI18Msg(missing)), "%1$s and %2$s") << "too few parameters";
  VlgI18Msg none = vlgIntlAllocI18Msg("cat", 1, 2, nullptr);
  EXPECT_EQ(vlgIntlBindI18Msg(none), nullptr);
  EXPECT_EQ(vlgIntlBindI18Msg(nullptr), nullptr);
  EXPECT_EQ(VlgAprintf(nullptr, nullptr), nullptr);
  vlgIntlFreeI18Msg(plain);
  vlgIntlFreeI18Msg(missing);
  vlgIntlFreeI18Msg(none);
}

TEST(I18Msg, PrintingInTheLocalCodeSetIsCutToWhatFits) {
  std::string longText(5000, 'a');
  // The buffer is larger than the input, so the cut at 4095 comes from the print function. Its
  // zero fill also ends the string.
  char out[8192] = {};
  FILE *stream = fmemopen(out, sizeof out, "w");
  ASSERT_NE(stream, nullptr);
  vlgI18PrintUTF8AsLocal(stream, longText.c_str());
  vlgI18PrintUTF8AsLocal(stream, nullptr);
  // Closing flushes the stream into the buffer and must come before the buffer is read. The null
  // print before it adds nothing.
  std::fclose(stream);
  EXPECT_EQ(std::string(out).size(), 4095u);
}
