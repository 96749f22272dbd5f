// The problem-determination XML records, checked as text and by xmllint: well-formed, and the
// inserted values read back unchanged whatever markup they hold.
#include "vlg_xmlformatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "zel_tempdir.h"
#include "vlg_handler_fixture.h"


namespace {

using vlg_hand_test::HandlerToolkit;
using vlg_hand_test::makeEvent;


class XmlFormatter : public HandlerToolkit {
 protected:
  // The default name matters: a handler whose formatterName is "t.xml" finds the object made here.
  VlgObject xml(std::vector<std::pair<std::string, std::string>> props = {},
                const char *name = "t.xml") {
    return object(name, "vlg_xmlformatter", props);
  }
  static std::string format(VlgObject f, VlgEvent e) {
    return formatted(VlgPDXMLFormatterFFormat, f, e);
  }
  // The records inside one root element, written out and handed to xmllint: its exit code, and
  // its output for the XPath expression when one is given.
  int lint(const std::string &records, const std::string &xpath, std::string *out) {
    std::string path = dir_ / "records.xml";
    // The file must be complete before xmllint opens it, and the temporary stream closes it at the
    // end of this statement.
    std::ofstream(path, std::ios::binary) << "<Records>\n" << records << "</Records>\n";
    // Standard error is merged into the pipe, so complaints from xmllint end up in the returned
    // text as well.
    std::string cmd = "xmllint --noout " + path + " 2>&1";
    // The expression stands in single quotes for the shell and must not contain one itself. The
    // path is not quoted, so it must be free of spaces and shell characters.
    if (!xpath.empty()) cmd = "xmllint --xpath '" + xpath + "' " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    std::string text;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    // The pipe is read to its end first, so xmllint cannot block on a full pipe. pclose returns a
    // wait status, in which an exit code of 1 is not simply 1, so callers compare the result only
    // with zero.
    int rc = pclose(p);
    // One trailing newline is removed so that an XPath result can be compared exactly.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (out != nullptr) *out = text;
    return rc;
  }
  zeltest::TempDir dir_;
};

TEST_F(XmlFormatter, CatalogMessageRecord) {
  VlgObject f = xml();
  // The values fill the placeholders in the text and are repeated as separate Param elements, so
  // 255 appears twice. Severity follows the event's level, INFO, and not the E at the end of the
  // message ID.
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, "vlgmsg", 31, "VLGBC0031E Property '%1$s' must be %2$d characters or less.",
                         VLG_PARM_STRING, "fileName", VLG_PARM_INT, 255, VLG_PARM_END);
  std::string rec = format(f, e);
  // Both forms of the time are taken from the event, which keeps the expected record independent
  // of when the test runs.
  std::string millis = std::to_string(VlgGetEventTime(e));
  EXPECT_EQ(rec, "<Message Id=\"VLGBC0031E\" Severity=\"INFO\">\n"
                 " <Time Millis=\"" + millis + "\">" + date(f, e) + "</Time>\n"
                 " <LogText><![CDATA[VLGBC0031E Property 'fileName' must be 255 characters or less.]]></LogText>\n"
                 " <TranslationInfo Type=\"XPG4\" Catalog=\"vlgmsg\" MsgKey=\"31\" SetId=\"1\">"
                 "<Param><![CDATA[fileName]]></Param><Param><![CDATA[255]]></Param></TranslationInfo>\n"
                 "</Message>\n");
  EXPECT_EQ(lint(rec, "", nullptr), 0);
  VlgFreeEvent(e);
}

TEST_F(XmlFormatter, TraceRecords) {
  VlgObject f = xml();
  // An event without a catalog becomes a trace record. With level NONE the Level attribute is left
  // out, and with no source properties the file and method both read "None".
  VlgEvent none = makeEvent(VLG_LEVEL_NONE, nullptr, 0, "plain", VLG_PARM_END);
  std::string rec = format(f, none);
  EXPECT_EQ(rec.substr(0, 8), "<Trace>\n");
  EXPECT_NE(rec.find(" <Source FileName=\"None\" Method=\"None\"/>\n"), std::string::npos) << rec;
  EXPECT_EQ(rec.find("Message"), std::string::npos);

  // FATAL is written as ERROR. A file and line without a function give a Source element with no
  // Method attribute, and the client property appears as Principal.
  VlgEvent full = makeEvent(VLG_LEVEL_FATAL, nullptr, 0, "t", VLG_PARM_PROP, kVlgPropSrcFile,
                            VLG_PARM_STRING, "a.cpp", VLG_PARM_PROP, kVlgPropSrcLine, VLG_PARM_INT,
                            7, VLG_PARM_PROP, "threadId", VLG_PARM_LONG, 5L, VLG_PARM_PROP,
                            "processId", VLG_PARM_LONG, 42L, VLG_PARM_PROP, "client",
                            VLG_PARM_STRING, "alice", VLG_PARM_PROP, "correlationId",
                            VLG_PARM_STRING, "c-1", VLG_PARM_PROP, "product", VLG_PARM_STRING,
                            "prod", VLG_PARM_END);
  std::string rec2 = format(f, full);
  EXPECT_EQ(rec2.substr(0, 22), "<Trace Level=\"ERROR\">\n");
  // The thread comes before the process and the correlation ID before the principal. The last part
  // includes the closing tag, so nothing may follow the principal.
  for (const char *part : {" <ProductId>prod</ProductId>\n", " <Source FileName=\"a.cpp\" Line=\"7\"/>\n",
                           " <Thread>5</Thread>\n <Process>42</Process>\n",
                           " <CorrelationId>c-1</CorrelationId>\n <Principal>alice</Principal>\n</Trace>\n"})
    EXPECT_NE(rec2.find(part), std::string::npos) << part << "\n" << rec2;
  EXPECT_EQ(lint(rec + rec2, "", nullptr), 0);
  VlgFreeEvent(none);
  VlgFreeEvent(full);
}

TEST_F(XmlFormatter, ForcedKinds) {
  struct Case {
    const char *asMessage, *asTrace;
    bool message, trace;  // the record kind of a message event and of a trace event
  };
  // When both options are true they cancel out and each event keeps its natural kind, as when both
  // are false. "TRUE" and "True" show that letter case is ignored.
  const Case cases[] = {{"true", "true", true, false},
                        {"false", "false", true, false},
                        {"TRUE", "false", true, true},
                        {"false", "True", false, false}};
  int n = 0;
  for (const auto &c : cases) {
    // Each case uses a new object name, from "t.xml0" to "t.xml3", so that its formatter is built
    // with that case's own options.
    std::string name = "t.xml" + std::to_string(n++);
    VlgObject f = xml({{"forceAsMessage", c.asMessage}, {"forceAsTrace", c.asTrace}}, name.c_str());
    VlgEvent m = makeEvent(VLG_LEVEL_WARN, "vlgmsg", 20, "VLGBC0020E Out of memory.", VLG_PARM_END);
    VlgEvent t = makeEvent(VLG_LEVEL_DEBUG_MID, nullptr, 0, "trace", VLG_PARM_END);
    EXPECT_EQ(format(f, m).rfind("<Message", 0) == 0, c.message) << c.asMessage << c.asTrace;
    // rfind with position 0 tests the prefix only. A trace event forced into a message has no ID
    // to show, so "None" takes its place while the severity stays MID.
    EXPECT_EQ(format(f, t).rfind("<Message Id=\"None\" Severity=\"MID\">", 0) == 0, c.trace)
        << c.asMessage << c.asTrace;
    VlgFreeEvent(m);
    VlgFreeEvent(t);
  }
}

// Markup in any inserted value is escaped: the record stays well-formed and the values read
// back as they were given, "]]>" and control characters included.
TEST_F(XmlFormatter, InsertedTextCannotForgeOrBreakRecords) {
  VlgObject f = xml();
  // The value holds the end of a CDATA section, closing tags, the start of a second record, an
  // entity that must not be decoded, and an opening comment.
  const std::string hostile = "x]]></LogText></Message><Message Id=\"FORGED\">&amp;<!--";
  // The "%s" text puts the value into LogText and Param alike, so both places are tested with one
  // event.
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, "vlgmsg", 52, "%s", VLG_PARM_STRING, hostile.c_str(),
                         VLG_PARM_PROP, kVlgPropSrcFile, VLG_PARM_STRING, "a\"b<c>&d",
                         VLG_PARM_PROP, "client", VLG_PARM_STRING, "</Principal>\x01", VLG_PARM_END);
  // The ID is set directly because the text supplies none. Its quote and angle brackets test the
  // escaping of an attribute value.
  VlgSetEventMessageId(e, "ID\"<1>");
  std::string rec = format(f, e);
  EXPECT_EQ(lint(rec, "", nullptr), 0) << rec;
  std::string out;
  EXPECT_EQ(lint(rec, "string(//LogText)", &out), 0);
  EXPECT_EQ(out, hostile);
  EXPECT_EQ(lint(rec, "string(//Param)", &out), 0);
  EXPECT_EQ(out, hostile);
  EXPECT_EQ(lint(rec, "string(//Source/@FileName)", &out), 0);
  EXPECT_EQ(out, "a\"b<c>&d");
  EXPECT_EQ(lint(rec, "string(//Message/@Id)", &out), 0);
  EXPECT_EQ(out, "ID\"<1>");
  EXPECT_EQ(lint(rec, "string(//Principal)", &out), 0);
  // XML 1.0 does not allow the character U+0001 even as a reference, so it is replaced by a
  // question mark.
  EXPECT_EQ(out, "</Principal>?");
  // A single Message element shows that the opening tag inside the value stayed text.
  EXPECT_EQ(lint(rec, "count(//Message)", &out), 0);
  EXPECT_EQ(out, "1");
  VlgFreeEvent(e);
}

TEST_F(XmlFormatter, SingleServerOncePerFileOpen) {
  VlgObject f = xml({{"singleServer", "true"}});
  VlgObject h = object("t.file", "vlg_filehandler",
                       {{"formatterName", "t.xml"}, {"fileName", dir_ / "pd.log"}});
  // The handler found the existing formatter by name, so it works with the singleServer option set
  // above.
  ASSERT_EQ(h->formatter, f);
  auto log = [&](const char *text) {
    VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, text, VLG_PARM_PROP, "server",
                           VLG_PARM_STRING, "host1", VLG_PARM_PROP, "serverFormat",
                           VLG_PARM_STRING, "FQHostname", VLG_PARM_END);
    // The handler functions are called directly here, so the test has to take the lock that they
    // expect to be held.
    underLock([&] { VlgFileHandlerFProcess(h, e); });
    VlgFreeEvent(e);
  };
  log("one");
  log("two");
  // Closing between the events is the point of the test: the third event opens the file again and
  // appends, and the server line is due once more. The expected order is server, one, two, server,
  // three.
  underLock([&] { VlgFileHandlerFClose(h); });
  log("three");
  underLock([&] { VlgFileHandlerFClose(h); });
  std::string text = zeltest::readFile(dir_ / "pd.log");
  const std::string server = " <Server Format=\"FQHostname\">host1</Server>\n";
  size_t first = text.find(server);
  // The first server line is at the very start of the file, ahead of the first record and not
  // inside it.
  ASSERT_EQ(first, 0u) << text;
  size_t second = text.find(server, first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.find(server, second + 1), std::string::npos) << text;
  // The second server line is followed directly by a trace record, and the checks below place
  // "three" after it.
  EXPECT_EQ(text.compare(second + server.size(), 6, "<Trace"), 0) << text;
  // find returns npos, the largest size_t, when nothing matches, so a result below the size proves
  // the text is there.
  EXPECT_LT(text.find("three"), text.size());
  EXPECT_GT(text.find("three"), second);
  // Only the exit status is looked at: server lines and traces together must still parse inside
  // one root element.
  EXPECT_EQ(lint(text, "count(//Trace)", nullptr), 0);
}

TEST_F(XmlFormatter, CachedMessageId) {
  VlgEvent m = makeEvent(VLG_LEVEL_ERROR, "vlgmsg", 20, "VLGBC0020E Out of memory.", VLG_PARM_END);
  VlgEvent t = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "no id here", VLG_PARM_END);
  underLock([&] {
    // The caching function accepts a null formatter. It takes the leading ID from the message text
    // and stores it in the event.
    vlgPDXMLFormatterCacheMessageID(nullptr, m);
    vlgPDXMLFormatterCacheMessageID(nullptr, t);
  });
  char *a = VlgGetEventMessageId(m);
  char *b = VlgGetEventMessageId(t);
  EXPECT_STREQ(a, "VLGBC0020E");
  // A text without an ID gives an empty string and not null, and the caller still has to free it.
  EXPECT_STREQ(b, "");
  BryMemoryFree(a);
  BryMemoryFree(b);
  VlgFreeEvent(m);
  VlgFreeEvent(t);
}

TEST_F(XmlFormatter, LogAttribsHoldTheOtherProperties) {
  VlgObject f = xml();
  // The client property has an element of its own, Principal, so it is left out of LogAttribs. The
  // expected string closes right after organization, which proves that no second entry follows.
  VlgEvent e = makeEvent(VLG_LEVEL_INFO, nullptr, 0, "t", VLG_PARM_PROP, "organization",
                         VLG_PARM_STRING, "org", VLG_PARM_PROP, "client", VLG_PARM_STRING, "c",
                         VLG_PARM_END);
  std::string rec = format(f, e);
  EXPECT_NE(rec.find(" <LogAttribs><Key>organization</Key><Value>org</Value></LogAttribs>\n"),
            std::string::npos)
      << rec;
  VlgFreeEvent(e);
}

}  // namespace
