// Toolkit open and close: the built-in classes, the error logger and its standard-error
// handler, a properties file that configures objects (and one that is malformed), classes
// registered before the open, and reopening after a close.
#include "vlg_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "zel_tempdir.h"
#include "vlg_apilock.h"
#include "vlg_class.h"
#include "vlg_class_intl.h"
#include "vlg_formatter.h"
#include "vlg_log.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

namespace {

// Walks the linked list from its head. A null iterator stands for an empty group and gives an
// empty vector.
std::vector<std::string> names(VlgStringGroupIter it) {
  std::vector<std::string> out;
  for (; it != nullptr; it = it->next) out.emplace_back(it->element);
  return out;
}


class Toolkit : public ::testing::Test {
 protected:
  // Runs after each test, whether it left the toolkit open or closed, because closing a closed
  // toolkit only hands the argument back. The class and instance tables must be null here, or
  // state would leak into the next test in the same process.
  void TearDown() override {
    EXPECT_EQ(VlgCloseToolkit(3), 3);
    EXPECT_EQ(VlgIsToolkitOpen(), 0);
    EXPECT_EQ(VLG_TK_CLASSES, nullptr);
    EXPECT_EQ(VLG_TK_INSTANCES, nullptr);
  }
  void write(const std::string &path, const std::string &text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the toolkit reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  zeltest::TempDir dir_;
};

TEST_F(Toolkit, OpensOnceWithTheBuiltInClasses) {
  EXPECT_EQ(VlgCloseToolkit(7), 7);  // never opened
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  EXPECT_EQ(VlgIsToolkitOpen(), 1);
  EXPECT_EQ(VlgOpenToolkit("/no/such/file"), 1);  // already open: the file is not read
  // The lists are compared in full, so both the order of registration and the absence of extra
  // classes are checked.
  EXPECT_EQ(names(VlgGetLoggerClasses()),
            (std::vector<std::string>{"vlg_basiclogger", "vlg_pdlogger"}));
  EXPECT_EQ(names(VlgGetFilterClasses()),
            (std::vector<std::string>{"vlg_levelfilter", "vlg_msgidfilter"}));
  EXPECT_EQ(names(VlgGetHandlerClasses()),
            (std::vector<std::string>{"vlg_consolehandler", "vlg_stderrhandler", "vlg_filehandler",
                                      "vlg_multiproc_filehandler", "vlg_ffdc_trigger_handler",
                                      "vlg_ffdc_filecopy_handler"}));
  EXPECT_EQ(names(VlgGetFormatterClasses()),
            (std::vector<std::string>{"vlg_basicformatter", "vlg_xmlformatter",
                                      "vlg_orvtraceformatter"}));
  // No properties file was loaded, so the class argument decides what "some.filter" becomes. With
  // a null class an unconfigured name yields no object.
  VlgObject level = VlgGetObject("some.filter", "vlg_levelfilter");
  char *desc = VlgGetObjectDesc(level);
  EXPECT_STREQ(desc, "Filters messages by level");
  // The description is the caller's to free, and the object reference is given back separately.
  BryMemoryFree(desc);
  VlgReleaseObject(level);
}

TEST_F(Toolkit, ErrorLoggerWritesToStandardError) {
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  // The capture starts after the open, so it holds only what the failed lookup writes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(VlgGetObject("no.class.here", nullptr), nullptr);  // self-logs key 63
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VLGBC0063W"), std::string::npos) << err;
  EXPECT_NE(err.find("no.class.here"), std::string::npos) << err;
}

TEST_F(Toolkit, MalformedFileLeavesTheToolkitClosed) {
  const std::string path = dir_ / "bad.properties";
  // The doubled backslash is C++ escaping: the file itself holds a single backslash followed by q,
  // and that makes the open fail.
  write(path, "nodlog.errorLogger.level=\\q\n");
  // The error is written during the open, so the capture has to begin before it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(VlgOpenToolkit(path.c_str()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VLG0051E The log manager could not read the properties file " + path + "."),
            std::string::npos)
      << err;
  EXPECT_EQ(VlgIsToolkitOpen(), 0);
  // A failed open must also undo the class registration, not only report itself as closed.
  EXPECT_EQ(VLG_TK_CLASSES, nullptr);
}

TEST_F(Toolkit, PropertiesFileConfiguresTheErrorLoggerAndAChain) {
  const std::string log = dir_ / "app.log";
  const std::string path = dir_ / "zellog.properties";
  // The sections form a chain by name: app passes events to appfilter, appfilter to appfile, and
  // appfile formats them with appfmt. The first line changes the level of the error logger, which
  // exists without being given a class here.
  write(path,
        "nodlog.errorLogger.level=ERROR\n"
        "app.className=vlg_pdlogger\n"
        "app.listenerNames=appfilter\n"
        "app.product=agent\n"
        "appfilter.className=vlg_msgidfilter\n"
        "appfilter.listenerNames=appfile\n"
        "appfile.className=vlg_filehandler\n"
        "appfile.fileName=" + log + "\n"
        "appfile.formatterName=appfmt\n"
        "appfmt.className=vlg_basicformatter\n");
  ASSERT_EQ(VlgOpenToolkit(path.c_str()), 1);
  VlgObject errorLogger = VlgGetObject("nodlog.errorLogger", nullptr);
  ASSERT_NE(errorLogger, nullptr);
  // The word ERROR in the file has been turned into the numeric level 6000.
  EXPECT_EQ(errorLogger->level, 6000);
  VlgReleaseObject(errorLogger);

  VlgObject app = VlgGetObject("app", nullptr);
  ASSERT_NE(app, nullptr);
  // The appfilter section sets only a class and a listener, so the filter works with its defaults.
  // Of the two messages, the one whose ID ends in E reaches the file and the one ending in W does
  // not.
  VlgLogError(app, "zelagt", 2, 1, "KARAG071E kept", VLG_PARM_END);
  VlgLogWarn(app, "zelagt", 2, 1, "KARAG072W blocked by the filter", VLG_PARM_END);
  VlgReleaseObject(app);

  const std::string more = dir_ / "more.properties";
  write(more, "extra.className=vlg_basiclogger\n");
  // More properties can be loaded while the toolkit is open. A missing file gives 0, whereas a
  // null path counts as success with nothing to load.
  EXPECT_EQ(VlgLoadAdditionalProperties(more.c_str()), 1);
  EXPECT_EQ(VlgLoadAdditionalProperties((dir_ / "missing").c_str()), 0);
  EXPECT_EQ(VlgLoadAdditionalProperties(nullptr), 1);
  EXPECT_EQ(VlgCloseToolkit(0), 0);  // closes the file
  std::string text = zeltest::readFile(log);
  EXPECT_NE(text.find("KARAG071E kept"), std::string::npos) << text;
  EXPECT_EQ(text.find("KARAG072W"), std::string::npos) << text;
}

char *noFormat(VlgObject, VlgEvent) { return nullptr; }

void noProcess(VlgObject, VlgEvent) {}

// The first registration registers the built-in classes, so a class of the program's own comes
// after them in its kind's list, and the open adds nothing more.
TEST_F(Toolkit, ClassesRegisteredBeforeOpenComeAfterTheBuiltInOnes) {
  VlgAddFormatterClass("agent_formatter", nullptr, nullptr, nullptr, nullptr, noFormat, nullptr,
                       nullptr, nullptr);
  VlgAddHandlerClass("agent_handler", nullptr, nullptr, nullptr, nullptr, noProcess, nullptr,
                     nullptr);
  const std::vector<std::string> formatters = {"vlg_basicformatter", "vlg_xmlformatter",
                                               "vlg_orvtraceformatter", "agent_formatter"};
  const std::vector<std::string> handlers = {
      "vlg_consolehandler",       "vlg_stderrhandler",        "vlg_filehandler",
      "vlg_multiproc_filehandler", "vlg_ffdc_trigger_handler", "vlg_ffdc_filecopy_handler",
      "agent_handler"};
  EXPECT_EQ(names(VlgGetFormatterClasses()), formatters);
  EXPECT_EQ(names(VlgGetHandlerClasses()), handlers);
  // The lists are read before and after the open. If the open registered the built-in classes
  // again, the second reading would show them twice or in another order.
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  EXPECT_EQ(names(VlgGetFormatterClasses()), formatters);
  EXPECT_EQ(names(VlgGetHandlerClasses()), handlers);
  EXPECT_EQ(names(VlgGetLoggerClasses()),
            (std::vector<std::string>{"vlg_basiclogger", "vlg_pdlogger"}));
}

// Registered before the open, a class named like a built-in one meets the built-in one already
// registered and is refused, as any name registered twice, whatever its kind.
TEST_F(Toolkit, AClassNamedLikeABuiltInOneIsRefused) {
  // The first call repeats a name within its own kind. The second offers a formatter's name as a
  // logger, which shows that class names are unique across kinds.
  VlgAddFormatterClass("vlg_basicformatter", nullptr, nullptr, nullptr, nullptr, noFormat, nullptr,
                       nullptr, nullptr);
  VlgAddLoggerClass("vlg_xmlformatter", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  EXPECT_EQ(names(VlgGetFormatterClasses()),
            (std::vector<std::string>{"vlg_basicformatter", "vlg_xmlformatter",
                                      "vlg_orvtraceformatter"}));
  EXPECT_EQ(names(VlgGetLoggerClasses()),
            (std::vector<std::string>{"vlg_basiclogger", "vlg_pdlogger"}));
  // The class definitions are looked up with the API mutex held, and the test stops here if the
  // lock cannot be taken.
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  VlgObjClass basic = vlgToolkitGetClassDef("vlg_basicformatter");
  VlgObjClass xml = vlgToolkitGetClassDef("vlg_xmlformatter");
  vlgAPIMutexUnlock();
  ASSERT_NE(basic, nullptr);
  // The definition still has the built-in format function, so the refused registration did not
  // overwrite it with noFormat.
  EXPECT_EQ(basic->formatter.fFormat, VlgBasicFormatterFFormat);
  ASSERT_NE(xml, nullptr);
  // The name still belongs to a formatter, so the refused logger class did not replace it.
  EXPECT_EQ(xml->kind, VLG_KIND_FORMATTER);
}

TEST_F(Toolkit, ReopenAfterCloseStartsAfresh) {
  // The extensions are added while the toolkit is still closed, and the flag stays set across the
  // later close and reopen.
  VlgInitFFDCExtensions();
  EXPECT_EQ(VLG_FFDC_ISADDED, 1);
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_NE(vlgFFDCLogger(), nullptr);
  vlgAPIMutexUnlock();
  // Closing frees the logger obtained above, so a pointer remembered from the first open must not
  // be used after this line.
  EXPECT_EQ(VlgCloseToolkit(1), 1);
  ASSERT_EQ(VlgOpenToolkit(nullptr), 1);
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  VlgObject logger = vlgFFDCLogger();  // a new object, not the one freed at the close
  ASSERT_NE(logger, nullptr);
  // Comparing addresses with the first logger would prove nothing, since freed memory can be
  // handed out again. The test instead requires the logger to be the current error log.
  EXPECT_EQ(logger, VLG_TK_ERROR_LOG);
  vlgAPIMutexUnlock();
  VlgInitFFDCExtensions();  // once per process: nothing more
}

}  // namespace
