// A toolkit with the real handler and formatter classes for the handler and formatter tests:
// the basic logger, the console, standard-error and file handlers, the basic, XML and
// trace-line formatters, and a self-log sink that records the toolkit's own reports.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "vlg_apilock.h"
#include "vlg_basiclogger.h"
#include "vlg_bind.h"
#include "vlg_class.h"
#include "vlg_class_intl.h"
#include "vlg_consolehandler.h"
#include "vlg_date.h"
#include "vlg_event.h"
#include "vlg_filehandler.h"
#include "vlg_formatter.h"
#include "vlg_handler.h"
#include "vlg_level.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"
#include "vlg_selflog_intl.h"
#include "vlg_tracefmt.h"
#include "vlg_xmlformatter.h"

namespace vlg_hand_test {

struct Report {
  int level;
  int key;
  std::string text;
};
inline std::vector<Report> gReports;

inline void sink(const char *, int level, int key, const char *defaultText, VlgParmList parms) {
  char *text = VlgAprintf(defaultText, parms);
  gReports.push_back({level, key, text != nullptr ? text : (defaultText ? defaultText : "")});
  BryMemoryFree(text);
}

inline void setCfg(const char *name, const char *prop, const char *value) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  VlgSetObjCfgProp(cfg, prop, value);
  VlgReleaseObjCfg(cfg);
}

// A new event (release with VlgFreeEvent): level, catalog message or trace text, typed items.
inline VlgEvent makeEvent(int level, const char *catalog, int key, const char *text, ...) {
  va_list ap;
  va_start(ap, text);
  VlgEvent e = VlgVaAllocEvent(level, catalog, 1, key, text, ap);
  va_end(ap);
  return e;
}

class HandlerToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    VlgAddLoggerClass("vlg_basiclogger", nullptr, nullptr, nullptr, VlgBasicLoggerFCfgChange,
                      nullptr);
    VlgAddFormatterClass("vlg_basicformatter", nullptr, nullptr, nullptr,
                         VlgBasicFormatterFCfgChange, VlgBasicFormatterFFormat,
                         VlgBasicFormatterFGetHeader, VlgBasicFormatterFGetTrailer,
                         vlgIntlBindI18Msg);
    VlgAddFormatterClass("vlg_xmlformatter", nullptr, VlgPDXMLFormatterFAllocVars,
                         VlgPDXMLFormatterFFreeVars, VlgPDXMLFormatterFCfgChange,
                         VlgPDXMLFormatterFFormat, VlgPDXMLFormatterFGetHeader,
                         VlgPDXMLFormatterFGetTrailer, vlgIntlBindI18Msg);
    VlgAddFormatterClass("vlg_orvtraceformatter", nullptr, nullptr, nullptr, nullptr,
                         VlgOrvTraceFormatterFFormat, VlgBasicFormatterFGetHeader,
                         VlgBasicFormatterFGetTrailer, vlgIntlBindI18Msg);
    VlgAddHandlerClass("vlg_consolehandler", nullptr, VlgConsoleHandlerFAllocVars,
                       VlgConsoleHandlerFFreeVars, VlgBasicHandlerFCfgChange,
                       VlgConsoleHandlerFProcess, VlgConsoleHandlerFOpen, VlgConsoleHandlerFClose);
    VlgAddHandlerClass("vlg_stderrhandler", nullptr, VlgConsoleHandlerFAllocVars,
                       VlgConsoleHandlerFFreeVars, VlgBasicHandlerFCfgChange,
                       VlgStderrHandlerFProcess, VlgConsoleHandlerFOpen, VlgConsoleHandlerFClose);
    VlgAddHandlerClass("vlg_filehandler", nullptr, VlgFileHandlerFAllocVars,
                       VlgFileHandlerFFreeVars, VlgFileHandlerFCfgChange, VlgFileHandlerFProcess,
                       VlgFileHandlerFOpen, VlgFileHandlerFClose);
    ASSERT_EQ(vlgInitLogMgr(), 1);
    previousSink_ = vlgIntlSetSelfLogSink(sink);
  }

  void TearDown() override {
    for (VlgObject o : objects_) VlgReleaseObject(o);
    objects_.clear();
    ASSERT_EQ(vlgAPIMutexLock(), 1);
    EXPECT_EQ(vlgIntlDestroyObjInstances(), 0) << "an object was not released";
    vlgToolkitFreeObjInstances();
    vlgCloseLogMgr();
    for (auto *n = VLG_TK_CLASSES != nullptr ? VLG_TK_CLASSES->first : nullptr; n != nullptr;
         n = n->next)
      vlgFreeObjClass(n->value);
    vlgToolkitFreeClassRegistry();
    vlgIntlSetSelfLogSink(previousSink_);
    vlgAPIMutexUnlock();
  }

  // The object of that name and class, configured first with the (property, value) pairs;
  // released at the end of the test.
  VlgObject object(const char *name, const char *cls,
                   std::vector<std::pair<std::string, std::string>> props = {}) {
    setCfg(name, "className", cls);
    for (const auto &[k, v] : props) setCfg(name, k.c_str(), v.c_str());
    VlgObject o = VlgGetObject(name, nullptr);
    EXPECT_NE(o, nullptr) << name;
    if (o != nullptr) objects_.push_back(o);
    return o;
  }

  // Runs one class operation under the API lock, as the toolkit does.
  template <class F>
  static void underLock(F f) {
    ASSERT_EQ(vlgAPIMutexLock(), 1);
    f();
    vlgAPIMutexUnlock();
  }

  // The record op(f, e) makes under the API lock, as a handler asks for it; "<none>" for NULL.
  static std::string formatted(VlgFFormatOp op, VlgObject f, VlgEvent e) {
    char *text = nullptr;
    underLock([&] { text = op(f, e); });
    std::string out = text != nullptr ? text : "<none>";
    BryMemoryFree(text);
    return out;
  }

  // The event's time in f's date pattern (NULL: the default pattern), to build expected records.
  static std::string date(VlgObject f, VlgEvent e) {
    char *d = VlgBasicFormatterFormatDate(f, VlgGetEventTime(e));
    std::string out = d;
    BryMemoryFree(d);
    return out;
  }

  static std::vector<int> reportedKeys() {
    std::vector<int> keys;
    for (const auto &r : gReports) keys.push_back(r.key);
    return keys;
  }

  std::vector<VlgObject> objects_;
  VlgSelfLogSink previousSink_ = nullptr;
};

}  // namespace vlg_hand_test
