// String buffer: growth by doubling and its limits, hand-over of the text, numbers, UTF-8 code
// points, insertion, wide strings and whole-contents conversion through real code-set tables.
#include "cx_strbuff.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "bry_memory.h"
#include "ruv_conv.h"
#include "ruv_cs.h"
#include "zel_envguard.h"

namespace {

std::string text(const CxStringBuff &b) { return b.data ? std::string(b.data, static_cast<size_t>(b.length)) : ""; }

// A buffer that frees itself.
struct Buff {
  CxStringBuff b{};
  ~Buff() { CxStringBuffDiscard(&b); }
  CxStringBuff *operator&() { return &b; }
};

TEST(CxStringBuff, GrowsByDoublingFrom1024) {
  Buff b;
  ASSERT_EQ(CxStringBuffAppendChar(&b, 'x'), 1);
  EXPECT_EQ(b.b.capacity, 1024);
  EXPECT_EQ(CxStringBuffAppendStr(&b, std::string(1022, 'y').c_str()), 1);
  EXPECT_EQ(b.b.length, 1023);
  EXPECT_EQ(b.b.capacity, 1024);
  EXPECT_EQ(CxStringBuffAppendChar(&b, 'z'), 1);
  EXPECT_EQ(b.b.capacity, 2048);
  EXPECT_EQ(b.b.data[1024], '\0');
  // A large request doubles as often as needed in one step.
  ASSERT_EQ(cxStringBuffHasCapacity(&b, 10000), 1);
  EXPECT_EQ(b.b.capacity, 16384);
}

TEST(CxStringBuff, GrowthThatWouldPassInt32FailsAndKeepsTheText) {
  Buff b;
  ASSERT_EQ(CxStringBuffAppendStr(&b, "keep"), 1);
  EXPECT_EQ(cxStringBuffHasCapacity(&b, INT32_MAX), 0);
  EXPECT_EQ(cxStringBuffHasCapacity(&b, INT32_MAX - 4), 0);
  EXPECT_EQ(cxStringBuffHasCapacity(&b, -1), 0);
  EXPECT_EQ(text(b.b), "keep");
  EXPECT_EQ(b.b.capacity, 1024);
  EXPECT_EQ(cxStringBuffHasCapacity(nullptr, 1), 0);
}

TEST(CxStringBuff, AccessTakeRestartPack) {
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPeekStr(&b), nullptr);
  EXPECT_EQ(CxStringBuffCopyStr(&b), nullptr);
  EXPECT_EQ(CxStringBuffTakeStr(&b), nullptr);  // never received text: NULL, still usable
  ASSERT_EQ(CxStringBuffAppendStr(&b, "abc"), 1);
  char *copy = CxStringBuffCopyStr(&b);
  EXPECT_STREQ(copy, "abc");
  EXPECT_NE(copy, CxStringBuffPeekStr(&b));
  BryMemoryFree(copy);

  CxStringBuffRestart(&b);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.capacity, 1024);
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "");
  ASSERT_EQ(CxStringBuffAppendStr(&b, "hello"), 1);
  EXPECT_EQ(CxStringBuffPack(&b), 1);
  EXPECT_EQ(b.capacity, 6);
  EXPECT_EQ(CxStringBuffPack(&b), 0);  // already packed
  EXPECT_STREQ(b.data, "hello");
  ASSERT_EQ(CxStringBuffAppendChar(&b, '!'), 1);  // grows again from the packed size
  EXPECT_STREQ(b.data, "hello!");

  char *taken = CxStringBuffTakeStr(&b);
  EXPECT_STREQ(taken, "hello!");
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.data, nullptr);
  BryMemoryFree(taken);

  ASSERT_EQ(CxStringBuffAppendChar(&b, 'q'), 1);
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffPack(&b), 1);  // empty: discarded
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(CxStringBuffPack(nullptr), 0);
  CxStringBuffRestart(nullptr);
  CxStringBuffDiscard(nullptr);
}

TEST(CxStringBuff, AppendsStringsAndBytes) {
  Buff b;
  EXPECT_EQ(CxStringBuffAppendStr(&b, nullptr), 0);
  EXPECT_EQ(CxStringBuffAppendStrN(&b, nullptr, 3), 0);
  EXPECT_EQ(CxStringBuffAppendStrN(&b, "abcdef", 3), 1);
  EXPECT_EQ(CxStringBuffAppendStrN(&b, "gh", 10), 1);  // stops at the NUL
  EXPECT_EQ(CxStringBuffAppendStrN(&b, "ij", -1), 1);
  EXPECT_EQ(CxStringBuffAppendStrN(&b, "kl", -2), 0);
  EXPECT_EQ(CxStringBuffAppendChar(&b, '\0'), 1);  // a NUL byte is text like any other
  EXPECT_EQ(CxStringBuffAppendChar(&b, '\xff'), 1);
  EXPECT_EQ(text(b.b), std::string("abcghij\0\xff", 9));
  EXPECT_EQ(CxStringBuffAppendChar(nullptr, 'x'), 0);
}

TEST(CxStringBuff, DecimalNumbers) {
  struct Case {
    int64_t v;
    const char *want;
  } const kSigned[] = {{0, "0"}, {-42, "-42"}, {7, "7"}, {INT64_MAX, "9223372036854775807"},
                       {INT64_MIN, "-9223372036854775808"}};
  for (const auto &c : kSigned) {
    Buff b;
    ASSERT_EQ(CxStringBuffAppendInt64(&b, c.v), 1);
    EXPECT_EQ(text(b.b), c.want);
  }
  Buff b;
  EXPECT_EQ(CxStringBuffAppendInt32(&b, INT32_MIN), 1);
  EXPECT_EQ(CxStringBuffAppendChar(&b, ' '), 1);
  EXPECT_EQ(CxStringBuffAppendUInt64(&b, UINT64_MAX), 1);
  EXPECT_EQ(CxStringBuffAppendChar(&b, ' '), 1);
  EXPECT_EQ(CxStringBuffAppendUInt64(&b, 0), 1);
  EXPECT_EQ(text(b.b), "-2147483648 18446744073709551615 0");
  EXPECT_EQ(CxStringBuffAppendUInt64(nullptr, 1), 0);

  Buff e;
  ASSERT_EQ(CxStringBuffAppendEBCDICInt64(&e, -1209), 1);
  EXPECT_EQ(text(e.b), "\x60\xf1\xf2\xf0\xf9");
}

// When the room for the digits cannot be made, the unsigned form fails as a whole too.
TEST(CxStringBuff, NumberThatDoesNotFitLeavesTheBufferUnchanged) {
  // A buffer record whose capacity is at the 32-bit limit cannot grow any further.
  char block[8] = "abc";
  CxStringBuff b{INT32_MAX - 2, 4, block};  // only growth is attempted, never a write
  EXPECT_EQ(CxStringBuffAppendUInt64(&b, 12345), 0);
  EXPECT_EQ(CxStringBuffAppendInt64(&b, -1), 0);
  EXPECT_EQ(b.length, INT32_MAX - 2);
  EXPECT_EQ(b.capacity, 4);
  EXPECT_EQ(b.data, block);
}

TEST(CxStringBuff, CodePointsAsUTF8) {
  struct Case {
    int32_t c;
    const char *want;
  } const kCases[] = {
      {0x41, "A"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD800, "\xed\xa0\x80"},  // surrogates are encoded like any value
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x1FFFFF, "\xf7\xbf\xbf\xbf"},
      {0x200000, "\xf8\x88\x80\x80\x80"},
      {0x4000000, "\xfc\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xfd\xbf\xbf\xbf\xbf\xbf"},
      {-1, "\x7f"},  // negative values keep their low seven bits
  };
  for (const auto &c : kCases) {
    Buff b;
    ASSERT_EQ(CxStringBuffAppendUTF32Char(&b, c.c), 1) << c.c;
    EXPECT_EQ(text(b.b), c.want) << std::hex << c.c;
  }
  Buff b;
  ASSERT_EQ(CxStringBuffAppendUCS2Char(&b, 0xFFFF), 1);
  EXPECT_EQ(text(b.b), "\xef\xbf\xbf");
}

TEST(CxStringBuff, InsertStr) {
  Buff b;
  EXPECT_EQ(CxStringBuffInsertStr(&b, "mid", 0), 1);  // into an empty buffer
  EXPECT_EQ(CxStringBuffInsertStr(&b, "<", 0), 1);
  EXPECT_EQ(CxStringBuffInsertStr(&b, ">", b.b.length), 1);  // at the end: appends
  EXPECT_EQ(CxStringBuffInsertStr(&b, "-", 2), 1);
  EXPECT_EQ(text(b.b), "<m-id>");
  EXPECT_EQ(CxStringBuffInsertStr(&b, "x", b.b.length + 1), 0);
  EXPECT_EQ(CxStringBuffInsertStr(&b, "x", -1), 0);
  EXPECT_EQ(CxStringBuffInsertStr(&b, nullptr, 0), 0);
  EXPECT_EQ(text(b.b), "<m-id>");
  EXPECT_EQ(b.b.data[b.b.length], '\0');
}

TEST(CxStringBuff, AppendWStrNEncodesWholeCharacters) {
  const wide kAccents[] = {0xE9, 0xE8, 0xEA, 0};  // two UTF-8 bytes each
  Buff b;
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, kAccents, 3), 1);
  EXPECT_EQ(text(b.b), "\xc3\xa9");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, kAccents, -1), 1);
  EXPECT_EQ(text(b.b), "\xc3\xa9\xc3\xa8\xc3\xaa");
  CxStringBuffRestart(&b);
  const wide kCafe[] = {'c', 'a', 'f', 0xE9, 0};
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, kCafe, 4), 1);  // the 2-byte character would pass 4
  EXPECT_EQ(text(b.b), "caf");
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, kCafe, 0), 1);
  EXPECT_EQ(text(b.b), "caf");
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, nullptr, -1), 0);
  // A lone leading surrogate cannot be encoded: what came before it stays.
  const wide kBroken[] = {'o', 'k', 0xD800, 'x', 0};
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, utf8_cs, kBroken, -1), 0);
  EXPECT_EQ(text(b.b), "ok");
}

TEST(CxStringBuff, WholeContentsConversion) {
  Buff b;
  // UTF-8 to UTF-8 re-encodes: an overlong form is shortened, an invalid byte becomes '?'.
  ASSERT_EQ(CxStringBuffAppendStr(&b, "caf\xc3\xa9 \xc1\x81\xff"), 1);
  ASSERT_EQ(CxStringBuffChangeToUTF8(utf8_cs, &b), 1);
  EXPECT_EQ(text(b.b), "caf\xc3\xa9 A?");
  EXPECT_EQ(b.b.data[b.b.length], '\0');
  ASSERT_EQ(CxStringBuffChangeFromUTF8(utf8_cs, &b), 1);
  EXPECT_EQ(text(b.b), "caf\xc3\xa9 A?");
  // Larger than one block: the work buffer is sized from the length.
  const std::string big(5000, 'x');
  CxStringBuffRestart(&b);
  ASSERT_EQ(CxStringBuffAppendStr(&b, big.c_str()), 1);
  ASSERT_EQ(CxStringBuffChangeToUTF8(os_cs, &b), 1);
  EXPECT_EQ(text(b.b), big);
  EXPECT_GE(b.b.capacity, 15001);
  // An unallocated buffer converts to an empty one.
  Buff empty;
  EXPECT_EQ(CxStringBuffChangeFromUTF8(utf8_cs, &empty), 1);
  EXPECT_EQ(text(empty.b), "");
  EXPECT_EQ(CxStringBuffChangeToUTF8(utf8_cs, nullptr), 0);
}

// A code-set handle from the generated tables, released at the end of the test; NULL when
// the i18n library has no converter for its table type yet (it then copies bytes).
struct TableHandle {
  TableHandle(const char *name, const char *probe, const char *probeUtf8) : cs(ruv_cs_new(name)) {
    char out[16] = {};
    if (cs != nullptr && (ruv_to_utf8(cs, probe, -1, out, sizeof out) < 0 || std::string(out) != probeUtf8)) {
      ruv_cs_free(cs);
      cs = nullptr;
    }
  }
  ~TableHandle() { ruv_cs_free(cs); }
  ruv_cs_t *cs;
};

TEST(CxStringBuff, ConversionsThroughCodeSetTables) {
  zeltest::TablesEnv tables;
  TableHandle latin1("ISO-8859-1", "\xe9", "\xc3\xa9");
  TableHandle sjis("SHIFT_JIS", "\x93\xfa", "\xe6\x97\xa5");
  if (latin1.cs == nullptr || sjis.cs == nullptr) GTEST_SKIP() << "no table converters in the i18n library";
  Buff b;
  ASSERT_EQ(CxStringBuffAppendStr(&b, "caf\xe9 \xa4"), 1);
  ASSERT_EQ(CxStringBuffChangeToUTF8(latin1.cs, &b), 1);
  EXPECT_EQ(text(b.b), "caf\xc3\xa9 \xc2\xa4");
  ASSERT_EQ(CxStringBuffChangeFromUTF8(latin1.cs, &b), 1);
  EXPECT_EQ(text(b.b), "caf\xe9 \xa4");
  CxStringBuffRestart(&b);
  ASSERT_EQ(CxStringBuffAppendStr(&b, "\xe2\x82\xac!"), 1);  // not in Latin-1
  ASSERT_EQ(CxStringBuffChangeFromUTF8(latin1.cs, &b), 1);
  EXPECT_EQ(text(b.b), "?!");
  // Three characters of two bytes each: a maximum of 3 bytes takes one.
  const wide kJapanese[] = {0x65E5, 0x672C, 0x8A9E, 0};
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, sjis.cs, kJapanese, 3), 1);
  EXPECT_EQ(text(b.b), "\x93\xfa");
  CxStringBuffRestart(&b);
  EXPECT_EQ(CxStringBuffAppendWStrN(&b, sjis.cs, kJapanese, -1), 1);
  EXPECT_EQ(text(b.b), "\x93\xfa\x96\x7b\x8c\xea");
}

}  // namespace
