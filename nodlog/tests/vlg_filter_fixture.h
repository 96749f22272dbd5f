// The object-model test toolkit with the filter and problem-determination logger classes
// registered, the XML formatter class they hold, events built with a chosen time, and objects
// held until the end of the test.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <vector>

#include "vlg_apilock.h"
#include "vlg_filter.h"
#include "vlg_levelfilter.h"
#include "vlg_msgidfilter.h"
#include "vlg_object_fixture.h"
#include "vlg_pdlogger.h"
#include "vlg_xmlformatter.h"
#include "vlg_bind.h"

namespace vlg_test {

// The leading fields of the event record, to place an event at a chosen time: the event
// module stamps the clock at creation and has no setter.
struct EventTimePrefix {
  uint8_t isMessage;
  uint64_t time;
};

inline VlgEvent timedEvent(int level, uint64_t timeMs, const char *defText, ...) {
  va_list ap;
  va_start(ap, defText);
  VlgEvent e = VlgVaAllocEvent(level, "vlgtest", 1, 1, defText, ap);
  va_end(ap);
  if (e != nullptr) reinterpret_cast<EventTimePrefix *>(e)->time = timeMs;
  return e;
}

class FilterToolkit : public Toolkit {
 protected:
  void SetUp() override {
    Toolkit::SetUp();
    VlgAddFormatterClass("vlg_xmlformatter", nullptr, VlgPDXMLFormatterFAllocVars,
                         VlgPDXMLFormatterFFreeVars, VlgPDXMLFormatterFCfgChange,
                         VlgPDXMLFormatterFFormat, VlgPDXMLFormatterFGetHeader,
                         VlgPDXMLFormatterFGetTrailer, vlgIntlBindI18Msg);
    VlgAddFilterClass("vlg_levelfilter", nullptr, nullptr, nullptr, VlgLevelFilterFCfgChange,
                      VlgBasicFilterFProcess, VlgLevelFilterFIsLoggable, nullptr);
    VlgAddFilterClass("vlg_msgidfilter", nullptr, VlgMsgIdFilterFAllocVars,
                      VlgMsgIdFilterFFreeVars, VlgMsgIdFilterFCfgChange, VlgBasicFilterFProcess,
                      VlgMsgIdFilterFIsLoggable, nullptr);
    VlgAddLoggerClass("vlg_pdlogger", nullptr, VlgPDLoggerFAllocVars, VlgPDLoggerFFreeVars,
                      VlgPDLoggerFCfgChange, VlgPDLoggerFLog);
  }
  void TearDown() override {
    for (VlgObject o : held_) VlgReleaseObject(o);
    Toolkit::TearDown();
  }

  // o, released at the end of the test.
  VlgObject hold(VlgObject o) {
    held_.push_back(o);
    return o;
  }

  // What op(object, event) says under the API lock, as the toolkit asks it, of an event at
  // level and time timeMs with that default text.
  static int askAt(int (*op)(VlgObject, VlgEvent), VlgObject object, int level, uint64_t timeMs,
                   const char *text) {
    VlgEvent e = timedEvent(level, timeMs, text, VLG_PARM_END);
    EXPECT_EQ(vlgAPIMutexLock(), 1);
    int r = op(object, e);
    vlgAPIMutexUnlock();
    VlgFreeEvent(e);
    return r;
  }

  std::vector<VlgObject> held_;
};

}  // namespace vlg_test
