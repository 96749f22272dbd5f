// Properties files: the line parser's cases, reading files of any line length, rewriting
// through a temporary file and appending, look-up and removal, and the line rewriter.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zel_tempdir.h"
#include "qel_props.h"
#include "qel_proptext.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Walks the list by passing each entry back to getNext, with null to start and null marking the
// end. The texts are copied in list order with duplicates kept, so a test can compare a repeated
// key such as a=1 and a=2.
Entries entriesOf(PropList *list) {
  Entries out;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    const PropEntry *p = static_cast<const PropEntry *>(e);
    out.emplace_back(p->key, p->value);
  }
  return out;
}

// With entry false, key and value are not compared; rc 0 then means an accepted line that holds
// nothing, such as a blank or a comment.
struct ParseCase {
  const char *line;
  int rc;
  bool entry;
  const char *key, *value;
};

}  // namespace

// Status 3 marks a malformed line. A comment is cut off before the search for "=", so "text
// without equals # comment" gives 0 while the same text without the comment gives 3. The first "="
// splits the line: "key=a=b" gives the value "a=b".
TEST(QelProps, ParselnCases) {
  const ParseCase kCases[] = {
      {"", 0, false, nullptr, nullptr},
      {"   \t ", 0, false, nullptr, nullptr},
      {"# only a comment", 0, false, nullptr, nullptr},
      {"text without equals # comment", 0, false, nullptr, nullptr},
      {"text without equals", 3, false, nullptr, nullptr},
      {"key = \"a b\" # note", 0, true, "key", "a b"},
      {"key=\"open", 3, false, nullptr, nullptr},
      {"key=close\"", 3, false, nullptr, nullptr},
      {"key=", 0, true, "key", ""},
      {"=value", 0, true, "", "value"},
      {"key=a=b", 0, true, "key", "a=b"},
      {"key=\"\"", 0, true, "key", ""},
      {"key=a\"b", 0, true, "key", "a\"b"},
      {"  key  =  \t value \t ", 0, true, "key", "value"},
      {"key=value#comment", 0, true, "key", "value"},
      {"\xC2\xA0key\xC2\xA0=\xE2\x80\x83value\xC2\xA0", 0, true, "key", "value"},  // NBSP, em space
      {"path=/opt/caf\xE9 ", 0, true, "path", "/opt/caf\xE9"},  // Latin-1 byte kept as it is
  };
  for (const ParseCase &c : kCases) {
    // parseln takes a writable buffer, so the literal is copied. The copy has to live until the
    // checks are done, since key and value may point into it.
    std::string line = c.line;
    char *key = nullptr;
    char *value = nullptr;
    EXPECT_EQ(parseln(line.data(), &key, &value), c.rc) << c.line;
    if (c.entry) {
      ASSERT_NE(key, nullptr) << c.line;
      EXPECT_STREQ(key, c.key) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    } else {
      EXPECT_EQ(key, nullptr) << c.line;
    }
  }
  // A null line counts as an empty one: the status is 0 and the null output pointers are not
  // written.
  EXPECT_EQ(parseln(nullptr, nullptr, nullptr), 0);
}

// Unlike parseln, the strict form answers 3 for empty, blank and commented lines. It does not
// match quotes in pairs: " k = \"v " gives "v", where parseln refuses "key=\"open".
TEST(QelProps, ParselnStrictRefusesCommentsAndKeepsQuotesUnchecked) {
  struct Case {
    const char *line;
    int rc;
    const char *key, *value;
  };
  const Case kCases[] = {{"", 3, nullptr, nullptr},          {"a=b#c", 3, nullptr, nullptr},
                         {"   ", 3, nullptr, nullptr},       {"novalue", 3, nullptr, nullptr},
                         {" k = \"v ", 0, "k", "v"},         {"k=a=b", 0, "k", "a=b"}};
  for (const Case &c : kCases) {
    std::string line = c.line;
    char *key = nullptr;
    char *value = nullptr;
    EXPECT_EQ(parselnStrict(line.data(), &key, &value), c.rc) << c.line;
    if (c.rc == 0) {
      EXPECT_STREQ(key, c.key) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    }
  }
}

// Trimming works in place and only at the two ends, so the blank inside "a b" stays.
TEST(QelProps, TrimStringCountsUnicodeWhiteSpace) {
  struct Case {
    const char *in, *want;
  };
  const Case kCases[] = {{"  a b  ", "a b"},
                         {"\t\r\n", ""},
                         {"\xE3\x80\x80x\xE2\x80\xA8", "x"},     // ideographic space, line separator
                         {"\xFF\xFE a \xFF", "\xFF\xFE a \xFF"},  // bytes that are no UTF-8 stay
                         {" \xC3", "\xC3"},                       // a cut character at the end
                         {"", ""}};
  for (const Case &c : kCases) {
    std::string s = c.in;
    trimString(s.data());
    EXPECT_STREQ(s.c_str(), c.want) << c.in;
  }
  std::string any = "\"\t x \"\" ";
  // The second argument is a set of characters, taken off in whatever order they come. Here a
  // quote, a tab and a blank go in front, and a blank, two quotes and a blank behind, which leaves
  // "x".
  trim_any_of(any.data(), "\" \t");
  EXPECT_STREQ(any.c_str(), "x");
}

TEST(QelProps, CreatePropListReadsFilesAndRejectsBadOnes) {
  zeltest::TempDir dir;
  // A non-null marker that is never dereferenced: finding null afterwards proves that a failed
  // call clears the output pointer.
  PropList *list = reinterpret_cast<PropList *>(1);
  EXPECT_EQ(createPropList(dir.file("missing").c_str(), &list), 2);
  EXPECT_EQ(list, nullptr);
  // The statuses tell the causes apart: 2 for a missing file, 4 for a null path, 6 for something
  // that cannot be read as a file.
  EXPECT_EQ(createPropList(nullptr, &list), 4);
  EXPECT_EQ(createPropList(dir.path().c_str(), &list), 6);  // a directory opens but cannot be read
  EXPECT_EQ(list, nullptr);

  zeltest::writeFile(dir.file("empty"), "");
  // An empty file is no error: it gives a list without entries, which still has to be deleted.
  ASSERT_EQ(createPropList(dir.file("empty").c_str(), &list), 0);
  EXPECT_EQ(entries(list), 0u);
  deletePropList(list);

  std::string longValue(2000, 'v');
  // One file joins several edge cases: a blank line and a comment first, a value of 2000
  // characters, a CRLF ending whose carriage return must not end up in "2", and a last line
  // without a newline.
  zeltest::writeFile(dir.file("p"), "\n# header\na = 1\nlong=" + longValue + "\na=2\r\nlast=x");
  ASSERT_EQ(createPropList(dir.file("p").c_str(), &list), 0);
  Entries want = {{"a", "1"}, {"long", longValue}, {"a", "2"}, {"last", "x"}};
  EXPECT_EQ(entriesOf(list), want);
  // Look-up is case-sensitive and gives the first of two equal keys. Removal takes out just that
  // first entry, so the next look-up of "a" finds "2".
  EXPECT_STREQ(getPropValue(list, "a"), "1");
  EXPECT_EQ(getPropValue(list, "A"), nullptr);
  EXPECT_EQ(getPropValueNoTrace(list, "none"), nullptr);
  EXPECT_EQ(rmPropEntry(list, "a"), 0);
  EXPECT_STREQ(getPropValue(list, "a"), "2");
  EXPECT_EQ(rmPropEntry(list, "none"), 1);
  EXPECT_EQ(rmPropEntry(nullptr, "a"), 1);
  deletePropList(list);

  // Malformed files are refused whole: a line without "=", an unmatched quote, a NUL byte
  // inside a line (which must never join the line to the next one).
  using namespace std::string_literals;
  // The text is a std::string built from "s" literals, because a plain C string would end at the
  // first NUL. The "nul" case is split after \0 since the compiler would otherwise read \07 as one
  // octal escape.
  struct Bad {
    const char *name;
    std::string text;
  } const kBad[] = {
      {"bad", "a=1\nno equals here\nb=2\n"},
      {"quote", "a=\"1\n"},
      {"nul", "server=12\0" "7.0.0.1\nscanGroup=G\0H\norganization=\0\n"s},
      {"nul at the end", "a=1\0\nb=2\n"s},
      {"nul in the last line", "a=1\nb=2\0x"s},
  };
  for (const Bad &b : kBad) {
    zeltest::writeFile(dir.file("bad"), b.text);
    // The marker is set again each round. Most of these texts begin with a good line, so a null
    // list also shows that entries already read are not handed out.
    list = reinterpret_cast<PropList *>(1);
    EXPECT_EQ(createPropList(dir.file("bad").c_str(), &list), 1) << b.name;
    EXPECT_EQ(list, nullptr) << b.name;
  }

  // Anything but a regular file is refused at once, a FIFO without a writer too.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, which would hang the test.
  // /dev/null would read as an empty file, so status 6 shows that the kind of file decides, not
  // its content.
  for (const std::string &special : {dir.file("fifo"), std::string("/dev/null")}) {
    list = reinterpret_cast<PropList *>(1);
    EXPECT_EQ(createPropList(special.c_str(), &list), 6) << special;
    EXPECT_EQ(list, nullptr) << special;
  }
}

// The last argument of writeProps picks the mode: 1 replaces the file, 0 appends to it.
TEST(QelProps, WritePropsRewritesThroughATemporaryFileAndAppends) {
  zeltest::TempDir dir;
  std::string path = dir.file("out.properties");
  PropList *list = createList(sizeof(PropEntry));
  ASSERT_EQ(addPropToList(&list, "k1", "v 1"), 0);
  ASSERT_EQ(addPropToList(&list, "k2", "#x"), 0);
  EXPECT_EQ(addPropToList(&list, nullptr, "v"), 4);

  zeltest::writeFile(path, "old content\n");
  // Rewriting puts a new file in place of the old one, so the mode has to be carried over. 0640 is
  // set explicitly to make the later comparison independent of the umask.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(writeProps(path.c_str(), list, 1), 0);
  // Each write starts with an empty line, and values go out without quotes. Appending therefore
  // adds a second block with its own empty line.
  EXPECT_EQ(zeltest::readFile(path), "\nk1=v 1\nk2=#x\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(writeProps(path.c_str(), list, 0), 0);
  EXPECT_EQ(zeltest::readFile(path), "\nk1=v 1\nk2=#x\n\nk1=v 1\nk2=#x\n");
  // Only the file itself is left in the directory: the temporary file was renamed.
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  EXPECT_EQ(writeProps(dir.file("no/such/dir").c_str(), list, 1), 6);
  EXPECT_EQ(writeProps(dir.file("no/such/dir").c_str(), list, 0), 6);
  EXPECT_EQ(writeProps(nullptr, list, 1), 4);
  // /dev/full can be opened but refuses data with "no space left", so this checks that a failed
  // write is reported and not just a failed open. Append mode is used because it writes to the
  // device itself.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(writeProps("/dev/full", list, 0), 6);
  }
  deletePropList(list);
}

TEST(QelProps, UpdatelnReplacesValuesAndKeepsComments) {
  zeltest::TempDir dir;
  PropList *list = createList(sizeof(PropEntry));
  ASSERT_EQ(addPropToList(&list, "a", "new"), 0);
  ASSERT_EQ(addPropToList(&list, "b", "2"), 0);
  std::string path = dir.file("out");
  FILE *out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::string l1 = "plain line";
  std::string l2 = " a = old   # keep me ";
  std::string l3 = "b=1";
  std::string l4 = "c=3";
  std::string l5 = " = x";
  EXPECT_EQ(updateln(l1.data(), list, out), 0);
  EXPECT_EQ(updateln(l2.data(), list, out), 0);
  EXPECT_EQ(updateln(l3.data(), list, out), 0);
  EXPECT_EQ(updateln(l4.data(), list, out), 0);
  EXPECT_EQ(updateln(l5.data(), list, out), 1);
  // Closing flushes the buffered output, so it must come before the file is read back.
  std::fclose(out);
  // " a = old   # keep me " loses its outer blanks and keeps one before the comment. "c=3" has no
  // entry in the list and is dropped with status 0; " = x" has no key, gives 1 and writes nothing.
  EXPECT_EQ(zeltest::readFile(path), "plain line\na=new # keep me\nb=2\n");
  EXPECT_EQ(entries(list), 0u);  // every used entry left the list
  deletePropList(list);
}
