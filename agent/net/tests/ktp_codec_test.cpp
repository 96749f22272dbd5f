// KTP text codec: buffer growth, line framing over plain and buffered streams, escaping round
// trips and malformed entities, the tokenizer, rows and number lists, tags and the control line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ktp_codec.h"
#include "net_owners.h"
#include "net_test_support.h"

using nettest::ReplyStream;
using zeltest::ScriptedStream;

using namespace netown;

namespace {


// The result of appendString is not checked here, so callers must pass a unit above zero: with a
// unit of 0 the append fails and the buffer stays empty.
BufferPtr bufferWith(int unit, const std::string &text) {
  BufferPtr b(newStringBuffer(unit));
  appendString(b.get(), text.data(), static_cast<int>(text.size()));
  return b;
}

// The length comes from getSize and not from the terminator, so a wrong size shows up in the
// comparison even when the text before the NUL is right.
std::string content(StringBuffer *b) { return std::string(getString(b), static_cast<size_t>(getSize(b))); }

// Twelve bytes are needed and four are there, so the missing eight are covered by two units of 4
// in one step: capacity 12, units 3. The terminator at data[12] lies beyond the capacity, which
// therefore does not count it.
TEST(StringBufferTest, GrowsOnceByTheUnitsTheRestNeeds) {
  BufferPtr b(newStringBuffer(4));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(appendString(b.get(), "ab", 2), 2);
  EXPECT_EQ(b->capacity, 4);
  EXPECT_EQ(appendString(b.get(), "0123456789", 10), 10);
  EXPECT_EQ(b->capacity, 12);
  EXPECT_EQ(b->units, 3);
  EXPECT_EQ(content(b.get()), "ab0123456789");
  EXPECT_EQ(b->cursor, b->data + 12);
  EXPECT_EQ(b->data[12], '\0');

  // The length argument decides, not the text: "x" with length 0 adds nothing. A reset then
  // empties the content but keeps the grown capacity for the next use.
  EXPECT_EQ(appendString(b.get(), "x", 0), 0);
  EXPECT_EQ(getSize(b.get()), 12);
  resetBuffer(b.get());
  EXPECT_EQ(getSize(b.get()), 0);
  EXPECT_EQ(b->capacity, 12);
  EXPECT_STREQ(getString(b.get()), "");
  EXPECT_EQ(appendStringNullTerminated(b.get(), "text"), 4);
}

TEST(StringBufferTest, GrowthPastThirtyTwoBitsFailsKeepingWhatFitted) {
  // A unit of 0 is accepted at creation and fails only when the first byte needs room, whereas a
  // negative unit is refused at creation.
  BufferPtr none(newStringBuffer(0));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(appendString(none.get(), "a", 1), -3);
  EXPECT_EQ(getSize(none.get()), 0);

  // A unit of 2^30 already used once: one more unit would make the capacity 2^31.
  BufferPtr b(newStringBuffer(4));
  ASSERT_NE(b, nullptr);
  // The unit is overwritten after creation, so the buffer really holds 4 bytes and the overflow is
  // reached without allocating a gigabyte.
  b->growthUnit = 1 << 30;
  ASSERT_EQ(appendString(b.get(), "abc", 3), 3);
  // After "abc" one byte is free: x goes in and y would need the growth that fails. A caller that
  // gets -3 must not assume that nothing was appended.
  EXPECT_EQ(appendString(b.get(), "xy", 2), -3);
  EXPECT_EQ(content(b.get()), "abcx");
  EXPECT_EQ(b->capacity, 4);
  EXPECT_EQ(newStringBuffer(-1), nullptr);
}

TEST(FetchLineTest, OnlyCrLfEndsALine) {
  struct Case {
    std::vector<ScriptedStream::Piece> chunks;
    std::vector<std::pair<int, std::string>> lines;  // result and content of each call
  };
  // A CR at the end of one piece cannot be judged until the next piece arrives: "a\r" then "\nb"
  // gives the line "a". When the stream ends or fails, the stream's code is returned and the bytes
  // read so far stay in the buffer, as "b" with -6 or "ab" with -3.
  const Case kCases[] = {
      {{"one\r\ntwo\r\n"}, {{1, "one"}, {1, "two"}, {-6, ""}}},
      {{"a\nb\r\n"}, {{1, "a\nb"}}},
      {{"a\rb\r\n"}, {{1, "a\rb"}}},
      {{"a\r", "\nb"}, {{1, "a"}, {-6, "b"}}},
      {{"<response:0,0,0:OK>"}, {{-6, "<response:0,0,0:OK>"}}},
      {{"ab", ScriptedStream::failure(-3)}, {{-3, "ab"}}},
      {{"\r\n\r\n"}, {{1, ""}, {1, ""}}},
  };
  for (const Case &c : kCases) {
    ScriptedStream s;
    s.pieces.assign(c.chunks.begin(), c.chunks.end());
    BufferPtr b(newStringBuffer(2));
    // One buffer serves all calls of a case, so fetchLine has to start each line empty; otherwise
    // the second result would be "onetwo".
    for (const auto &[want, text] : c.lines) {
      EXPECT_EQ(fetchLine(&s.stream, b.get()), want) << c.chunks[0].bytes;
      EXPECT_EQ(content(b.get()), text) << c.chunks[0].bytes;
    }
  }
}

// Over a buffered stream the runs are taken from the buffer: the same lines, and the bytes
// after the line stay for the next reader, also when CR LF straddles a refill.
TEST(FetchLineTest, BufferedRunsConsumeTheSameBytes) {
  // With 4095 bytes before it, the first CR is byte 4096, the last one of a full 4096-byte buffer,
  // and its LF comes with the next refill. In blocks of 7 it is the second line's CR LF that is
  // split, after byte 4109.
  std::string first(4095, 'x');
  std::string text = first + "\r\n" + "second\rline\r\n" + "tail";
  for (int unit : {4096, 7, 1}) {
    ReplyStream below(text);
    BufferedStream *buffered = initBufferStream(unit, 1, &below.stream);
    ASSERT_NE(buffered, nullptr);
    // Only the read function is set, so fetchLine must get by without the other stream operations.
    Stream s{buffered, nullptr, bufferedStreamRead, nullptr, nullptr, nullptr};
    BufferPtr b(newStringBuffer(64));
    EXPECT_EQ(fetchLine(&s, b.get()), 1);
    EXPECT_EQ(content(b.get()), first) << unit;
    EXPECT_EQ(fetchLine(&s, b.get()), 1);
    EXPECT_EQ(content(b.get()), "second\rline") << unit;
    char rest[8] = {};
    // Reading from the buffered stream itself, past fetchLine, shows that the four bytes after the
    // second line were not swallowed.
    EXPECT_EQ(readBufferStr(buffered, rest, 4, 0), 4);
    EXPECT_STREQ(rest, "tail");
    closeBufferedStream(buffered);
  }
}

// The buffer cannot grow, and this is reported as 0 rather than the append's -3, which a caller
// would take for a failure of the stream.
TEST(FetchLineTest, AFullBufferGivesZero) {
  ReplyStream s("abcdef\r\n");
  BufferPtr b(newStringBuffer(0));
  EXPECT_EQ(fetchLine(&s.stream, b.get()), 0);
}

TEST(EscapeTest, WritersEscapeEveryTableByteAndRoundTrip) {
  struct Case {
    const char *in;
    const char *written;
  };
  // Bytes above 0x7f pass unchanged. Empty and null texts have entities of their own, so the
  // reader can tell them apart.
  const Case kCases[] = {
      {"a|b<c>d&e", "a&vbar;b&lt;c&gt;d&amp;e"},
      {"cr\rlf\n", "cr&cr;lf&lf;"},
      {"\xe9t\xe9", "\xe9t\xe9"},
      {"", "&es;"},
      {nullptr, "&nil;"},
  };
  for (const Case &c : kCases) {
    ScriptedStream s;
    int n = writeChunkEncoded(&s.stream, c.in);
    EXPECT_EQ(s.written, c.written);
    EXPECT_EQ(n, static_cast<int>(s.written.size()));
    char out[64];
    EXPECT_EQ(escape(c.in, out, sizeof out), 0);
    EXPECT_STREQ(out, c.written);

    // Decoding works through the pointer, which may be changed, so the field is a writable copy.
    // Null and empty both decode to length 0; only p becoming null marks the null value.
    std::string field = c.written;
    char *p = field.data();
    int length = decodeKtpToken(&p, static_cast<int>(field.size()));
    if (c.in == nullptr) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(length, 0);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(p, static_cast<size_t>(length)), c.in);
    }
  }
  char small[5];
  // "a|" becomes "a&vbar;", 7 characters and a terminator, which do not fit into 5 bytes. The
  // output is then left empty instead of being cut in the middle of an entity.
  EXPECT_EQ(escape("a|", small, sizeof small), 1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(escape("a", nullptr, 4), 1);

  ScriptedStream line;
  // Twelve is 3 for "k=v", 6 for "&vbar;", 1 for "w" and 2 for CR LF; the count is of bytes
  // written, not of input characters.
  EXPECT_EQ(writeLineEncoded(&line.stream, "k=v|w"), 12);
  EXPECT_EQ(line.written, "k=v&vbar;w\r\n");
  ScriptedStream plain;
  EXPECT_EQ(writeLine(&plain.stream, "a|b"), 5);
  EXPECT_EQ(plain.written, "a|b\r\n");
  nettest::LimitedSink failing(2);
  EXPECT_EQ(writeLineEncoded(&failing.stream, "abcd"), -3);
  EXPECT_EQ(writeLine(&failing.stream, "xy"), -3);
}

TEST(EscapeTest, MalformedFieldsAreRefused) {
  // Entity names are case-sensitive and must match in full up to the semicolon, and "&es;" is
  // valid only as the whole field.
  for (const char *bad : {"&LT;", "&vbarx;", "a&", "&lt", "&;", "&xx;", "&es;x", "a&amp"}) {
    std::string field = bad;
    char *p = field.data();
    EXPECT_EQ(decodeKtpToken(&p, static_cast<int>(field.size())), -1) << bad;
  }
  BufferPtr b = bufferWith(16, "x&lt;&gt;y");
  EXPECT_EQ(decodeKtpBuffer(b.get()), 4);
  EXPECT_EQ(content(b.get()), "x<>y");
  BufferPtr nil = bufferWith(16, "&nil;");
  // A null field gives length 0, like an empty one, so a buffer caller can tell it only from an
  // error, which is -1.
  EXPECT_EQ(decodeKtpBuffer(nil.get()), 0);
  EXPECT_EQ(getSize(nil.get()), 0);
  BufferPtr bad = bufferWith(16, "&bad;");
  EXPECT_EQ(decodeKtpBuffer(bad.get()), -1);

  ReplyStream s("a&amp;b\r\n&oops;\r\n");
  BufferPtr line(newStringBuffer(8));
  EXPECT_EQ(readLineEncoded(&s.stream, line.get()), 1);
  EXPECT_EQ(content(line.get()), "a&b");
  // A line that was read but cannot be decoded gives 0, distinct from the negative codes of the
  // stream.
  EXPECT_EQ(readLineEncoded(&s.stream, line.get()), 0);
}

TEST(TokenizerTest, DelimiterIsAWholeText) {
  char text[] = "a//b/c//";
  char *save = nullptr;
  EXPECT_STREQ(ktpstrtok(text, "//", &save), "a");
  // The single slash stays in the token because "//" is matched as a unit, unlike strtok, which
  // treats each character as a delimiter.
  EXPECT_STREQ(ktpstrtok(nullptr, "//", &save), "b/c");
  EXPECT_EQ(ktpstrtok(nullptr, "//", &save), nullptr);  // empty rest
  char rest[] = "x,y";
  EXPECT_STREQ(ktpstrtok(rest, ",", &save), "x");
  // A loop that stops at null has not yet seen the last field and must take it from the save
  // pointer, or "y" is lost.
  EXPECT_EQ(ktpstrtok(nullptr, ",", &save), nullptr);
  EXPECT_STREQ(save, "y");  // the last token stays in the save pointer
  char whole[] = "all of it";
  EXPECT_STREQ(ktpstrtok(whole, "", &save), "all of it");
  EXPECT_EQ(ktpstrtok(nullptr, "", &save), nullptr);
  char *none = nullptr;
  EXPECT_EQ(ktpstrtok(nullptr, ",", &none), nullptr);
}

TEST(TokenizerTest, RowsSplitAtTheSeparator) {
  struct Case {
    const char *row;
    int ok;
    std::vector<std::string> fields;
  };
  // Empty fields are refused at the start, in the middle and at the end. The writers send an empty
  // value as "&es;", so it still fills its place in a row.
  const Case kCases[] = {
      {"a|bb|c", 1, {"a", "bb", "c"}}, {"single", 1, {"single"}}, {"|a|b", 0, {}},
      {"a|b|", 0, {}},                 {"a||b", 0, {}},           {"", 0, {}},
  };
  for (const Case &c : kCases) {
    BufferPtr b = bufferWith(8, c.row);
    List *list = createList(sizeof(char *));
    EXPECT_EQ(tokenizeBuffer(b.get(), '|', list), c.ok) << c.row;
    if (c.ok == 1) {
      std::vector<std::string> got;
      // The list holds char pointers and getNext returns the address of the element, hence the
      // extra dereference.
      for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) got.emplace_back(*static_cast<char **>(e));
      EXPECT_EQ(got, c.fields) << c.row;
    }
    deleteList(list);
  }
}

TEST(TokenizerTest, NumberLists) {
  struct Case {
    const char *text;
    int ok;
    std::vector<qel_int64> values;
  };
  // A single blank is a valid empty list while an empty text is an error. Numbers read before a
  // bad token stay in the list, so "1 x 3" fails with 1 already added; a double blank fails in the
  // same way.
  const Case kCases[] = {
      {" ", 1, {}},
      {"1 -2 9000000000", 1, {1, -2, 9000000000LL}},
      {"7", 1, {7}},
      {"1 x 3", 0, {1}},
      {"1  2", 0, {1}},
      {"", 0, {}},
  };
  for (const Case &c : kCases) {
    std::string text = c.text;
    List *list = createList(sizeof(qel_int64));
    EXPECT_EQ(readQelInt64List(text.data(), list), c.ok) << c.text;
    std::vector<qel_int64> got;
    for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) got.push_back(*static_cast<qel_int64 *>(e));
    EXPECT_EQ(got, c.values) << c.text;
    deleteList(list);
  }
  char ints[] = "3 4";
  // The element size must match the reader: int here, qel_int64 for the lists above.
  List *list = createList(sizeof(int));
  EXPECT_EQ(readIntList(ints, list), 1);
  EXPECT_EQ(entries(list), 2u);
  EXPECT_EQ(*static_cast<int *>(getNext(list, getNext(list, nullptr))), 4);
  deleteList(list);
}

TEST(TagTest, TagsAndTableLines) {
  struct Case {
    const char *line;
    int tag, endTag, startFiles, endFiles, isTrue;
  };
  // A tag needs at least one character between the brackets, and an end tag needs one after the
  // slash, so "</>" counts as a tag but not as an end tag. A trailing blank is enough to make a
  // line no tag at all.
  const Case kCases[] = {
      {"<files>", 1, 0, 1, 0, 0}, {"</files>", 1, 1, 0, 1, 0}, {"<>", 0, 0, 0, 0, 0},
      {"<a>", 1, 0, 0, 0, 0},     {"</>", 1, 0, 0, 0, 0},      {"</a>", 1, 1, 0, 0, 0},
      {"true", 0, 0, 0, 0, 1},    {"<files", 0, 0, 0, 0, 0},   {"<files> ", 0, 0, 0, 0, 0},
  };
  for (const Case &c : kCases) {
    BufferPtr b = bufferWith(4, c.line);
    EXPECT_EQ(isTag(b.get()), c.tag) << c.line;
    EXPECT_EQ(isEndTableTag(b.get()), c.endTag) << c.line;
    EXPECT_EQ(parseStartTable(b.get(), "files"), c.startFiles) << c.line;
    EXPECT_EQ(parseEndTable(b.get(), "files"), c.endFiles) << c.line;
    EXPECT_EQ(isTrueTag(b.get()), c.isTrue) << c.line;
  }
}

TEST(ControlLineTest, ParsesTheResponseLine) {
  struct Case {
    std::string line;
    int ok;
    int success, code;
    qel_int64 value;
    std::string message;
  };
  const std::string longMessage(300, 'm');
  // A first number of 0 means success; the second is the code and the third the value. A
  // 300-character message is cut to 255, but a second colon in the message refuses the whole line.
  const Case kCases[] = {
      {"<response:0,0,0:OK>", 1, 1, 0, 0, "OK"},
      {"<response:3,12,1700000000123:time not in sync>", 1, 0, 12, 1700000000123LL, "time not in sync"},
      {"<response:0,0,0:>", 1, 1, 0, 0, ""},
      {"<response:0,0,0:" + longMessage + ">", 1, 1, 0, 0, longMessage.substr(0, 255)},
      {"<response:0,0,0:a:b>", 0, 0, 0, 0, ""},
      {"<response:0,0:OK>", 0, 0, 0, 0, ""},
      {"<response:0,0,0,0:OK>", 0, 0, 0, 0, ""},
      {"<answer:0,0,0:OK>", 0, 0, 0, 0, ""},
      {"<response:x,0,0:OK>", 0, 0, 0, 0, ""},
      {"<response:0,0,0>", 0, 0, 0, 0, ""},
      {"response:0,0,0:OK", 0, 0, 0, 0, ""},
  };
  for (const Case &c : kCases) {
    BufferPtr b = bufferWith(16, c.line);
    ServiceControlData d{};
    // These values are set beforehand to show what the parser touches: a refused line still sets
    // value to 0, while code keeps its -5. An accepted line also clears the old redirect path.
    d.value = 99;
    d.code = -5;
    std::strcpy(d.redirectPath, "old");
    EXPECT_EQ(parseServiceControlData(b.get(), &d), c.ok) << c.line;
    EXPECT_EQ(d.value, c.value) << c.line;
    if (c.ok == 1) {
      EXPECT_EQ(d.ok, c.success) << c.line;
      EXPECT_EQ(d.code, c.code) << c.line;
      EXPECT_EQ(d.message, c.message) << c.line;
      EXPECT_STREQ(d.redirectPath, "");
    } else {
      EXPECT_EQ(d.code, -5) << c.line;  // untouched apart from the value
    }
    EXPECT_EQ(content(b.get()), c.line);  // the caller's line is not cut
  }
}

}  // namespace
