// KTP service bodies: the service table, every body writer byte for byte, and the reply readers
// of services 3, 8, 12, 23 and 26 on good replies and on the layouts they must refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ktp_bodies.h"
#include "net_owners.h"
#include "net_test_support.h"

using nettest::ReplyStream;
using zeltest::ScriptedStream;
using zeltest::TempDir;

using namespace netown;

namespace {


// The length comes from the buffer's own size, so a size that does not match the text fails the
// comparison.
std::string content(StringBuffer *b) { return std::string(getString(b), static_cast<size_t>(getSize(b))); }

PropsPtr props(const std::vector<std::pair<std::string, std::string>> &pairs) {
  // The list is filled through its address before PropsPtr takes it over, so the pointer that gets
  // owned is the one left by the last addition.
  PropList *list = createList(sizeof(PropEntry));
  for (const auto &[k, v] : pairs) addPropToList(&list, k.c_str(), v.c_str());
  return PropsPtr(list);
}

std::vector<std::pair<std::string, std::string>> pairsOf(PropList *list) {
  std::vector<std::pair<std::string, std::string>> out;
  // A null entry asks for the first element, and null comes back after the last. The pairs keep
  // the list's order, so comparing them checks the order as well as the contents.
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    auto *p = static_cast<PropEntry *>(e);
    out.emplace_back(p->key, p->value);
  }
  return out;
}

// The reader's first line already read into the buffer, as service execution leaves it.
struct Reply {
  ReplyStream stream;
  BufferPtr buffer{newStringBuffer(64)};
  // The readers of services 3, 12 and 23 expect their first line in the buffer already. Those of 8
  // and 26 fetch it themselves, so their tests pass false.
  explicit Reply(const std::string &text, bool readFirst = true) : stream(text) {
    if (readFirst) fetchLine(&stream.stream, buffer.get());
  }
  // The next line the caller would read (the control line).
  std::string nextLine() {
    // A reader that stopped too early or read one line too many is found out here, because
    // something other than the control line appears.
    fetchLine(&stream.stream, buffer.get());
    return content(buffer.get());
  }
};

TEST(ServiceTableTest, SlotsByServiceId) {
  struct Row {
    int id;
    const char *name;
    KtpSendFunction send;
    KtpReceiveFunction receive;
  };
  const Row kRows[] = {
      {0, "", nullptr, nullptr},
      {1, "Ping", nullptr, nullptr},
      {2, "Plugin", sendGenericData, nullptr},
      {3, "Download Catalog", sendDownloadCatalogData, receiveDownloadCatalogData},
      {4, "Send Parameters", nullptr, nullptr},
      {8, "Download Parameters", nullptr, receiveGenericData},
      {9, "Download System Info", nullptr, nullptr},
      {10, "Download Division Info", nullptr, nullptr},
      {12, "SelfUpdate", sendSelfUpdateData, receiveSelfUpdateData},
      {19, "Upload Inventory", sendUploadInventoryData, nullptr},
      {20, "Upload HW Scan", sendUploadHwScanData, nullptr},
      {22, "Upload Remote Inventory", nullptr, nullptr},
      {23, "Download Remote Inventory", sendDownloadRemoteInventoryData, receiveDownloadRemoteInventoryData},
      {25, "Upload Data", nullptr, nullptr},
      {26, "Download File", sendGenericData, receiveDownloadFileData},
  };
  for (const Row &r : kRows) {
    // Both variables start with a real function, so an empty slot passes only if null was actually
    // stored. The return value is still 0 then: a known service without a body function is not an
    // error.
    KtpSendFunction send = sendUploadHwScanData;
    KtpReceiveFunction receive = receiveGenericData;
    EXPECT_EQ(getSendFunction(r.id, &send), 0);
    EXPECT_EQ(getReceiveFunction(r.id, &receive), 0);
    EXPECT_EQ(send, r.send) << r.id;
    EXPECT_EQ(receive, r.receive) << r.id;
    EXPECT_STREQ(servicesNames[r.id], r.name);
  }
  KtpSendFunction send;
  // Ids 0 to 26 have slots, and the first number on either side is refused.
  EXPECT_EQ(getSendFunction(27, &send), -1);
  EXPECT_EQ(getSendFunction(-1, &send), -1);
  ASSERT_EQ(setSendFunction(1, sendGenericData), 0);
  getSendFunction(1, &send);
  EXPECT_EQ(send, sendGenericData);
  // The table is shared by the whole test program, so the slot gets its null back.
  setSendFunction(1, nullptr);
  EXPECT_EQ(setReceiveFunction(27, nullptr), -1);
}

TEST(BodyWriterTest, GenericAndSelfUpdateLinesAreEscaped) {
  // The three values cover the separator, the markup characters and a line far beyond the length
  // limit.
  PropsPtr list = props({{"name", "a|b"}, {"path", "<x>&y"}, {"long", std::string(2000, 'z')}});
  ScriptedStream s;
  EXPECT_EQ(sendGenericData(&s.stream, list.get()), KTP_OK);
  // The long line is cut to 1023 characters, 5 for "long=" and 1018 of the value. The line end is
  // still added after the cut, so the next pair would start on its own line.
  EXPECT_EQ(s.written, "name=a&vbar;b\r\npath=&lt;x&gt;&amp;y\r\nlong=" + std::string(1018, 'z') + "\r\n");

  SelfUpdateRequest request{list.get()};
  ScriptedStream again;
  EXPECT_EQ(sendSelfUpdateData(&again.stream, &request), KTP_OK);
  EXPECT_EQ(again.written, s.written);

  PropsPtr empty = props({});
  ScriptedStream none;
  // An empty list is a valid body of no bytes.
  EXPECT_EQ(sendGenericData(&none.stream, empty.get()), KTP_OK);
  EXPECT_EQ(none.written, "");
  // The first line is 15 bytes long with its escape and line end, so the sink gives out in the
  // middle of it.
  nettest::LimitedSink failing(10);
  EXPECT_EQ(sendGenericData(&failing.stream, list.get()), KTP_IO_ERROR);
}

TEST(BodyWriterTest, TableBodies) {
  // The bar in the name is written as it is, because this body has one value per line. The table
  // rows below do escape it, since there it separates columns.
  CatalogRequest catalog{"SunOS|x", 5, 1700000000000LL};
  ScriptedStream c;
  EXPECT_EQ(sendDownloadCatalogData(&c.stream, &catalog), KTP_OK);
  EXPECT_EQ(c.written, "SunOS|x\r\n5\r\n1700000000000\r\n");

  List *records = createList(sizeof(InventoryRecord));
  // The first number is the largest unsigned 64-bit value, which would come out as -1 if it were
  // printed as signed.
  InventoryRecord r1{18446744073709551615ULL, "pkg|1", 7, 1, 9, -2};
  // The fourth member decides whether the name and the number after it are sent. With 0 both
  // become &nil; even though they hold values, and the member itself is never written.
  InventoryRecord r2{2, "hidden", 8, 0, 3, 4};
  append(records, &r1);
  append(records, &r2);
  InventoryUpload upload{{1, -2, 3}, records};
  ScriptedStream inv;
  EXPECT_EQ(sendUploadInventoryData(&inv.stream, &upload), KTP_OK);
  EXPECT_EQ(inv.written, "1\r\n-2\r\n3\r\n<inventory_records>\r\n18446744073709551615|pkg&vbar;1|7|9|-2\r\n"
                         "2|&nil;|&nil;|3|4\r\n</inventory_records>\r\n");
  deleteList(records);

  // The negative value shows that the single line of this body is signed.
  qel_int64 hw = -42;
  ScriptedStream h;
  EXPECT_EQ(sendUploadHwScanData(&h.stream, &hw), KTP_OK);
  EXPECT_EQ(h.written, "-42\r\n");

  ListPtr items(createList(sizeof(RemoteInventoryItem)));
  RemoteInventoryItem item{"host|a", "/opt/<x>", 3};
  append(items.get(), &item);
  ScriptedStream ri;
  EXPECT_EQ(sendDownloadRemoteInventoryData(&ri.stream, items.get()), KTP_OK);
  EXPECT_EQ(ri.written, "<remoteInventories>\r\nhost&vbar;a|/opt/&lt;x&gt;|3\r\n</remoteInventories>\r\n");
  // The opening line takes 21 bytes, so the sink fails four bytes into the row and the error has
  // to come back from there.
  nettest::LimitedSink failing(25);  // inside the row
  EXPECT_EQ(sendDownloadRemoteInventoryData(&failing.stream, items.get()), KTP_IO_ERROR);
}

TEST(GenericReplyTest, PairsUntilTheControlLine) {
  struct Case {
    std::string reply;
    int result;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string left;  // what the buffer holds afterwards
  };
  // Blanks around the key and value and the quotes are removed, and &nil; and &es; both end up as
  // empty text. A control line is recognised before the search for "=", so the one containing a=b
  // is not taken for a pair. Pairs read before a bad line stay in the list, so a caller must look
  // at the result before using them.
  const Case kCases[] = {
      {"a=1\r\n b = \"two words\" \r\n<response:0,0,0:OK>", KTP_OK, {{"a", "1"}, {"b", "two words"}},
       "<response:0,0,0:OK>"},
      {"<response:0,0,0:OK>\r\n", KTP_OK, {}, "<response:0,0,0:OK>"},
      {"a=1\r\n<response:0,0,0:a=b>", KTP_OK, {{"a", "1"}}, "<response:0,0,0:a=b>"},
      {"k=a&vbar;b\r\nn=&nil;\r\ne=&es;\r\n<response:0,0,0:OK>", KTP_OK, {{"k", "a|b"}, {"n", ""}, {"e", ""}},
       "<response:0,0,0:OK>"},
      {"a=1\r\nb#=2\r\n<response:0,0,0:OK>", KTP_DATA_FORMAT_ERROR, {{"a", "1"}}, "b#=2"},
      {"a=1\r\nnot a pair\r\n", KTP_DATA_FORMAT_ERROR, {{"a", "1"}}, "not a pair"},
      {"k=&bad;\r\n<response:0,0,0:OK>", KTP_DATA_FORMAT_ERROR, {}, "k=&bad;"},
      {"a=1\r\n", KTP_DATA_FORMAT_ERROR, {{"a", "1"}}, ""},
  };
  for (const Case &c : kCases) {
    Reply r(c.reply, false);
    PropsPtr out = props({});
    EXPECT_EQ(receiveGenericData(&r.stream.stream, out.get(), r.buffer.get()), c.result) << c.reply;
    EXPECT_EQ(pairsOf(out.get()), c.pairs) << c.reply;
    EXPECT_EQ(content(r.buffer.get()), c.left) << c.reply;
  }
  ReplyStream s("a=1\r\n");
  PropsPtr out = props({});
  // The buffer is how the caller gets the control line, so a null one is refused.
  EXPECT_EQ(receiveGenericData(&s.stream, out.get(), nullptr), KTP_INTERNAL_ERROR);
}

TEST(DownloadFileTest, SavesLinesUpToTheControlLine) {
  struct Case {
    std::string reply;
    std::string file;
    std::string left;
  };
  // Each CRLF becomes a single LF, while a lone LF or CR inside a line is kept. Text without a
  // line end is not saved but left in the buffer. The result is KTP_OK even without a control
  // line, so the caller has to check what the buffer holds.
  const Case kCases[] = {
      {"line 1\r\n\r\nlast\r\n<response:0,0,0:OK>", "line 1\n\nlast\n", "<response:0,0,0:OK>"},
      {"bare\nlf\r\ncr\rx\r\n<response:0,0,0:OK>\r\n", "bare\nlf\ncr\rx\n", "<response:0,0,0:OK>"},
      {"done\r\nunfinished", "done\n", "unfinished"},
      {"", "", ""},
  };
  TempDir dir;
  for (const Case &c : kCases) {
    std::string path = dir.file("catalog.dat");
    // The earlier content is longer than any case writes, so leftovers would show if the file were
    // overwritten without being shortened.
    zeltest::writeFile(path, "old content that is longer than the new one");
    PropsPtr out = props({{"FileVersion", "1"}, {"fileDestinationPath", path}});
    Reply r(c.reply, false);
    EXPECT_EQ(receiveDownloadFileData(&r.stream.stream, out.get(), r.buffer.get()), KTP_OK) << c.reply;
    EXPECT_EQ(zeltest::readFile(path), c.file) << c.reply;
    EXPECT_EQ(content(r.buffer.get()), c.left) << c.reply;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  // After four downloads to the same name the directory holds just that file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

  Reply missing("x\r\n", false);
  PropsPtr noPath = props({{"FileVersion", "1"}});
  // A property list without fileDestinationPath and a directory that does not exist are both
  // internal errors, since the reply itself is not to blame.
  EXPECT_EQ(receiveDownloadFileData(&missing.stream.stream, noPath.get(), missing.buffer.get()), KTP_INTERNAL_ERROR);
  PropsPtr badDir = props({{"fileDestinationPath", dir.file("no/such/dir/f")}});
  EXPECT_EQ(receiveDownloadFileData(&missing.stream.stream, badDir.get(), missing.buffer.get()), KTP_INTERNAL_ERROR);
  EXPECT_EQ(qelWriteStreamToFile(dir.file("f").c_str(), &missing.stream.stream, nullptr), KTP_INTERNAL_ERROR);
}

TEST(SelfUpdateReplyTest, BodyOrOnlyTheControlLine) {
  ListPtr files(createList(256));
  SelfUpdateReply reply{};
  reply.installFiles = files.get();
  // Old text is planted to show that a reply without a body clears the field.
  std::strcpy(reply.firstText, "stale");
  // The control line is already in the buffer as the first line. The reader has to recognise it
  // there, hand it over in controlLine and treat the missing body as success.
  Reply only("<response:0,0,0:no update>\r\n");
  EXPECT_EQ(receiveSelfUpdateData(&only.stream.stream, &reply, only.buffer.get()), KTP_OK);
  EXPECT_STREQ(reply.firstText, "");
  EXPECT_STREQ(reply.controlLine, "<response:0,0,0:no update>");

  // The script travels on one line with its line ends written as &lf;, which the reader turns back
  // into real ones.
  Reply full("-i &lt;args&gt;\r\n<files>\r\nagent.tar\r\nlib&vbar;x.so\r\n</files>\r\nsetup.sh\r\n#!/bin/sh&lf;exit 0\r\n"
             "<response:0,0,0:OK>");
  EXPECT_EQ(receiveSelfUpdateData(&full.stream.stream, &reply, full.buffer.get()), KTP_OK);
  EXPECT_STREQ(reply.firstText, "-i <args>");
  // The record is used a second time, so the control line from the first reply must be gone.
  EXPECT_STREQ(reply.controlLine, "");
  ASSERT_EQ(entries(files.get()), 2u);
  EXPECT_STREQ(static_cast<char *>(getNext(files.get(), getNext(files.get(), nullptr))), "lib|x.so");
  EXPECT_STREQ(reply.fileName, "setup.sh");
  EXPECT_STREQ(reply.fileContent, "#!/bin/sh\nexit 0");
  EXPECT_EQ(full.nextLine(), "<response:0,0,0:OK>");

  // The five texts fail on a missing opening tag, a list that is never closed, an unknown escape
  // in the first line, another in a file name, and missing lines after the list.
  for (const char *bad : {"text\r\nfiles\r\n", "text\r\n<files>\r\na\r\n", "&x;\r\n<files>\r\n</files>\r\na\r\nb\r\n",
                          "text\r\n<files>\r\n&bad;\r\n</files>\r\na\r\nb\r\n", "text\r\n<files>\r\n</files>\r\n"}) {
    ListPtr l(createList(256));
    SelfUpdateReply r{};
    r.installFiles = l.get();
    Reply in(bad);
    EXPECT_EQ(receiveSelfUpdateData(&in.stream.stream, &r, in.buffer.get()), KTP_DATA_FORMAT_ERROR) << bad;
  }
}

// A component row is an id and three numbers. A file row has eight columns, the last a list of
// numbers separated by blanks, where a single blank means an empty list. The number 77 follows the
// tables on a line of its own.
const char kCatalog[] =
    "4\r\n1700000000500\r\n<components>\r\n11|1|2|3\r\n12|4|5|6\r\n</components>\r\n<files>\r\n"
    "21|lib&vbar;a.so|900|7|8|opt text|alloc text|1 2\r\n22|b|901|9|10|&nil;|&nil;| \r\n</files>\r\n77\r\n"
    "<response:0,0,0:OK>";

TEST(CatalogReplyTest, TablesIntoTheRecord) {
  CatalogReply reply{};
  // The record goes in with the timestamp the agent already has. The reply is accepted because its
  // own is 500 higher, and that one then takes its place.
  reply.timestamp = 1700000000000LL;
  Reply in(kCatalog);
  ASSERT_EQ(receiveDownloadCatalogData(&in.stream.stream, &reply, in.buffer.get()), KTP_OK);
  EXPECT_EQ(reply.firstNumber, 4);
  EXPECT_EQ(reply.timestamp, 1700000000500LL);
  EXPECT_EQ(reply.finalValue, 77);
  EXPECT_EQ(reply.count, 2);
  ASSERT_EQ(entries(reply.components), 2u);
  auto *c = static_cast<CatalogComponent *>(getNext(reply.components, getNext(reply.components, nullptr)));
  EXPECT_EQ(c->id, 12);
  EXPECT_EQ(c->values[2], 6);
  ASSERT_EQ(entries(reply.files), 2u);
  auto *f1 = static_cast<CatalogFile *>(getNext(reply.files, nullptr));
  auto *f2 = static_cast<CatalogFile *>(getNext(reply.files, f1));
  EXPECT_EQ(f1->id, 21);
  EXPECT_STREQ(f1->name, "lib|a.so");
  EXPECT_EQ(f1->value, 900);
  EXPECT_EQ(f1->numbers[1], 8);
  EXPECT_STREQ(f1->optionalText, "opt text");
  EXPECT_EQ(f1->optionalTextSet, 1);
  EXPECT_STREQ(f1->allocatedText, "alloc text");
  ASSERT_EQ(entries(f1->values), 2u);
  EXPECT_EQ(*static_cast<qel_int64 *>(getNext(f1->values, getNext(f1->values, nullptr))), 2);
  // A &nil; column gives empty text with its flag at 0 in the fixed field, and a null pointer in
  // the allocated one. The flag is what tells an absent text from an empty one.
  EXPECT_STREQ(f2->optionalText, "");
  EXPECT_EQ(f2->optionalTextSet, 0);
  EXPECT_EQ(f2->allocatedText, nullptr);
  EXPECT_EQ(entries(f2->values), 0u);
  EXPECT_EQ(in.nextLine(), "<response:0,0,0:OK>");

  // Written back as a catalog file and read again, it gives the same record.
  TempDir dir;
  ASSERT_EQ(sendCatalogToFile(dir.file("cat").c_str(), &reply), KTP_OK);
  std::string text = zeltest::readFile(dir.file("cat")), crlf;
  // The file is written with plain line feeds, so they are widened to CRLF before the comparison.
  // The control line belongs to the reply and not to the catalog, so it is added by hand.
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(crlf + "<response:0,0,0:OK>", kCatalog);
  freeCatalogReplyLists(&reply);
}

TEST(CatalogReplyTest, RefusedLayouts) {
  struct Case {
    std::string reply;
    int result;
  };
  const std::string head = "4\r\n1700000000500\r\n";
  // An equal timestamp is refused like an older one. The second case has no tables at all and
  // still gives KTP_CATALOG_NOT_NEWER, so the timestamp is judged before they are read. The others
  // break one rule each, such as the column count, an empty or non-numeric column, the tag, an
  // escape, the final number or the closing tag.
  const Case kCases[] = {
      {"4\r\n1700000000000\r\n<components>\r\n</components>\r\n", KTP_CATALOG_NOT_NEWER},
      {"4\r\n1600000000000\r\n", KTP_CATALOG_NOT_NEWER},
      {"x\r\n1700000000500\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n1|2|3\r\n</components>\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n1||2|3\r\n</components>\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n1|2|3|x\r\n</components>\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<parts>\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n</components>\r\n<files>\r\n1|n|2|3|4|5|6\r\n</files>\r\n0\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n</components>\r\n<files>\r\n1|n|2|3|4|5|6|1 x\r\n</files>\r\n0\r\n",
       KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n</components>\r\n<files>\r\n1|&q;|2|3|4|5|6|1\r\n</files>\r\n0\r\n",
       KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n</components>\r\n<files>\r\n</files>\r\n", KTP_DATA_FORMAT_ERROR},
      {head + "<components>\r\n1|2|3|4\r\n", KTP_DATA_FORMAT_ERROR},
  };
  for (const Case &c : kCases) {
    CatalogReply reply{};
    // The odd starting value shows whether a refused catalog has touched the record.
    reply.firstNumber = -9;
    reply.timestamp = 1700000000000LL;
    Reply in(c.reply);
    EXPECT_EQ(receiveDownloadCatalogData(&in.stream.stream, &reply, in.buffer.get()), c.result) << c.reply;
    // Only this refusal promises an unchanged record. After a format error the record may be
    // partly filled, so nothing is claimed about it here.
    if (c.result == KTP_CATALOG_NOT_NEWER) {
      EXPECT_EQ(reply.timestamp, 1700000000000LL);
      EXPECT_EQ(reply.firstNumber, -9);
      EXPECT_EQ(reply.components, nullptr);
    }
    // Needed after failures too, since lists may have been created before the bad row. It also has
    // to accept a record whose lists are still null.
    freeCatalogReplyLists(&reply);
  }
}

TEST(RemoteInventoryReplyTest, RowsKeptAsReceived) {
  ListPtr files(createList(sizeof(RemoteInventoryFile)));
  // The list is created with this size, so a change in the record's layout is caught here before
  // any row is read.
  ASSERT_EQ(sizeof(RemoteInventoryFile), 2308u);
  Reply in("<inventoryFiles>\r\nf&amp;1|/a/b|/c|4294967297\r\nf2|x|y|-1\r\n</inventoryFiles>\r\n<response:0,0,0:OK>");
  EXPECT_EQ(receiveDownloadRemoteInventoryData(&in.stream.stream, files.get(), in.buffer.get()), KTP_OK);
  ASSERT_EQ(entries(files.get()), 2u);
  auto *f = static_cast<RemoteInventoryFile *>(getNext(files.get(), nullptr));
  // Escapes stay as they came, unlike in the catalog, where lib&vbar;a.so is decoded.
  EXPECT_STREQ(f->first, "f&amp;1");
  EXPECT_STREQ(f->second, "/a/b");
  EXPECT_STREQ(f->third, "/c");
  // 4294967297 is 2^32 + 1, and the 32 bits that are kept hold 1.
  EXPECT_EQ(f->fourth, 1);
  EXPECT_EQ(static_cast<RemoteInventoryFile *>(getNext(files.get(), f))->fourth, -1);
  EXPECT_EQ(in.nextLine(), "<response:0,0,0:OK>");

  // These cover the wrong table tag, a row with three columns, a last column that is not a number,
  // and a table that is never closed.
  for (const char *bad : {"<files>\r\n</files>\r\n", "<inventoryFiles>\r\na|b|c\r\n</inventoryFiles>\r\n",
                          "<inventoryFiles>\r\na|b|c|x\r\n", "<inventoryFiles>\r\na|b|c|1\r\n"}) {
    ListPtr l(createList(sizeof(RemoteInventoryFile)));
    Reply r(bad);
    EXPECT_EQ(receiveDownloadRemoteInventoryData(&r.stream.stream, l.get(), r.buffer.get()), KTP_DATA_FORMAT_ERROR)
        << bad;
  }
}

TEST(ServiceFileHeaderTest, SubjectVersionAndService) {
  struct Case {
    const char *text;
    int result;
  };
  // Lines that can be read but do not match give 5, while an unreadable escape or number is a
  // format error. The second line may hold anything.
  const Case kCases[] = {
      {"QELAdmin\r\nskipped\r\n2.2\r\n26\r\n", KTP_OK},
      {"QELAgent\r\nskipped\r\n2.2\r\n26\r\n", 5},
      {"QELAdmin\r\nskipped\r\n2.3\r\n26\r\n", 5},
      {"QELAdmin\r\nskipped\r\n2.2\r\n8\r\n", 5},
      {"QELAdmin\r\nskipped\r\n2.2\r\nx\r\n", KTP_DATA_FORMAT_ERROR},
      {"QELAdmin\r\nskipped\r\n", 5},  // the missing line is judged as an empty one
      {"&bad;\r\n", KTP_DATA_FORMAT_ERROR},
  };
  for (const Case &c : kCases) {
    ReplyStream s(c.text);
    BufferPtr b(newStringBuffer(16));
    EXPECT_EQ(parseAndCheckHeader(&s.stream, b.get(), DOWNLOAD_SERVICE_KTPVERSION_H, SERVICE_DOWNLOAD_FILE), c.result)
        << c.text;
  }
  ReplyStream s("QELAdmin\r\n");
  EXPECT_EQ(parseAndCheckHeader(&s.stream, nullptr, "2.2", 26), KTP_INTERNAL_ERROR);
}

TEST(BodyHelpersTest, NullableStringsAndTrim) {
  char target[4];
  // Starting at 7, the flag shows that both calls really write it, 1 for a text and 0 for null.
  char flag = 7;
  setNullableString("abcdef", target, sizeof target, &flag);
  // Three characters and the NUL fill the field, and the rest is dropped without an error.
  EXPECT_STREQ(target, "abc");
  EXPECT_EQ(flag, 1);
  setNullableString(nullptr, target, sizeof target, &flag);
  EXPECT_STREQ(target, "");
  EXPECT_EQ(flag, 0);
  // The pointer starts out as something other than null, so the check below proves that a null
  // source is stored and not just skipped.
  char *copy = reinterpret_cast<char *>(1);
  EXPECT_EQ(allocateAndSetNullableString(nullptr, &copy), KTP_OK);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(allocateAndSetNullableString("x", &copy), KTP_OK);
  EXPECT_STREQ(copy, "x");
  std::free(copy);
  // The ends mix ASCII blanks with U+2003 and U+00A0 in UTF-8. The multi-byte spaces have to go as
  // whole characters, because a byte left behind would break the text.
  char text[] = " \t\xe2\x80\x83 trimmed \xc2\xa0";
  trim_string(text);
  EXPECT_STREQ(text, "trimmed");
}

}  // namespace
