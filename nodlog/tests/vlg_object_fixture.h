// A toolkit with classes of its own for the object-model tests: the basic logger, a recording
// handler that keeps every event it is given, a pass-through filter with a level threshold and
// an empty formatter standing in for the basic formatter. The error logger is a basic logger
// whose only listener records the toolkit's own reports. Everything is torn down after the test.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "vlg_apilock.h"
#include "vlg_basiclogger.h"
#include "vlg_class.h"
#include "vlg_class_intl.h"
#include "vlg_event.h"
#include "vlg_level.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

namespace vlg_test {

// What one handler saw of one event.
struct Seen {
  std::string handler;
  int level = 0;
  int isMessage = 0;
  std::string catalog;
  int set = 0;
  int key = 0;
  std::string text;
  std::vector<std::string> parms;  // "marker:value"
  // Holds only the properties that were found, so an absent name means the event did not have it.
  std::map<std::string, std::string> props;
};

// These records are inline variables, so all sources that include this header share one set. SetUp
// clears them rather than TearDown, because closing handlers during teardown can still add
// entries.
inline std::vector<Seen> gSeen;
inline std::vector<std::string> gClosed;                                   // FClose, by name
inline std::vector<std::pair<std::string, std::string>> gCfgChanges;  // (object, property)
// Goes up in allocVars and down in freeVars; TearDown expects it back at 0.
inline int gVarsAlive = 0;

// Writes the marker as a number in front of the value, so a test checks type and content in one
// string, for example "507:app.log".
inline std::string parmText(const VlgParm *p) {
  std::string v;
  switch (p->marker) {
    case VLG_PARM_BOOL:
    // The byte is printed as a number, so the character 'x' becomes 120.
    case VLG_PARM_CHAR: v = std::to_string(p->value.byteValue); break;
    case VLG_PARM_INT: v = std::to_string(p->value.intValue); break;
    case VLG_PARM_LONG: v = std::to_string(p->value.longValue); break;
    case VLG_PARM_FLOAT: v = std::to_string(p->value.floatValue); break;
    case VLG_PARM_DOUBLE: v = std::to_string(p->value.doubleValue); break;
    // Any remaining marker is read through stringValue, so it must be one whose value is a string
    // pointer; null becomes "(null)".
    default: v = p->value.stringValue != nullptr ? p->value.stringValue : "(null)";
  }
  return std::to_string(p->marker) + ":" + v;
}

// Copies what it reads into strings of its own, so a record stays usable once the event is gone.
// The event must have a message; its catalog, text and parameter list may each be null.
inline Seen describe(const char *handler, VlgEvent e) {
  Seen s;
  s.handler = handler;
  s.level = VlgGetEventLevel(e);
  s.isMessage = VlgGetEventIsMessage(e);
  VlgI18Msg m = vlgGetEventMsg(e);
  s.catalog = m->catalog != nullptr ? m->catalog : "";
  s.set = m->set;
  s.key = m->key;
  s.text = m->defaultText != nullptr ? m->defaultText : "";
  for (auto *l = m->parms != nullptr ? m->parms->first : nullptr; l != nullptr; l = l->next)
    s.parms.push_back(parmText(l->element));
  // Only these five names are looked up. A test that needs another property must add it here
  // first.
  for (const char *name : {kVlgPropSrcFile, kVlgPropSrcLine, kVlgPropSrcFunction, "tag", "flag"}) {
    uint8_t found = 0;
    // The value is the caller's to free, and the record takes its own copy before that happens.
    char *v = VlgGetEventProp(e, name, &found);
    if (found != 0) s.props[name] = v;
    BryMemoryFree(v);
  }
  return s;
}

inline void recorderProcess(VlgObject handler, VlgEvent event) {
  if (handler->enabled == 0) return;
  gSeen.push_back(describe(handler->name, event));
}
inline void recorderClose(VlgObject handler) { gClosed.emplace_back(handler->name); }
inline void recorderCfgChange(VlgObject object, const char *name) {
  gCfgChanges.emplace_back(object->name, name);
  // Recording comes on top of the basic handling. Without this call the recorder would swallow
  // changes to the common properties.
  VlgBasicObjectFCfgChange(object, name);
}
inline void *allocVars() {
  ++gVarsAlive;
  return new int(7);
}
inline void freeVars(void *vars) {
  --gVarsAlive;
  delete static_cast<int *>(vars);
}

// Passes what reaches its level (its "level" property) on to its own listeners.
inline int filterIsLoggable(VlgObject filter, VlgEvent event) {
  // The threshold is inclusive: with the level at ERROR an error event passes and a warning does
  // not.
  return VlgGetEventLevel(event) >= filter->level ? 1 : 0;
}
inline void filterProcess(VlgObject filter, VlgEvent event) {
  if (filter->enabled != 0 && filterIsLoggable(filter, event) != 0)
    filter->cls->filter.fLog(filter, event);
}
inline void filterCfgChange(VlgObject filter, const char *name) {
  // The level is kept in the object as a number, so events are compared without reading the
  // property again. Other names go on to the basic handling.
  if (std::string(name) == "level") {
    char *v = vlgIntlGetObjProp(filter, name, nullptr);
    filter->level = VlgGetLevelFromString(v);
    BryMemoryFree(v);
    return;
  }
  VlgBasicObjectFCfgChange(filter, name);
}

// Writes to the configuration tree, not to an object, so it can run before the object exists. The
// configuration reference is released again here.
inline void setCfg(const char *name, const char *prop, const char *value) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  VlgSetObjCfgProp(cfg, prop, value);
  VlgReleaseObjCfg(cfg);
}

class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    gClosed.clear();
    gCfgChanges.clear();
    gVarsAlive = 0;
    // Classes are registered before any look-up, since an object can only be created from a known
    // class. TearDown frees them, so each test registers them anew.
    VlgAddLoggerClass("vlg_basiclogger", nullptr, nullptr, nullptr, VlgBasicLoggerFCfgChange, nullptr);
    VlgAddFormatterClass("vlg_basicformatter", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    VlgAddHandlerClass("test_recorder", nullptr, allocVars, freeVars, recorderCfgChange,
                       recorderProcess, nullptr, recorderClose);
    VlgAddFilterClass("test_filter", nullptr, nullptr, nullptr, filterCfgChange, filterProcess,
                      filterIsLoggable, nullptr);
    ASSERT_EQ(vlgInitLogMgr(), 1);
    setCfg("nodlog.errorLogger", "className", "vlg_basiclogger");
    setCfg("nodlog.errorLogger", "listenerNames", "test.errors");
    setCfg("test.errors", "className", "test_recorder");
    // With a null class the class name comes from the configuration, so the settings above must
    // already be in place.
    errorLogger_ = VlgGetObject("nodlog.errorLogger", nullptr);
    ASSERT_NE(errorLogger_, nullptr);
    VLG_TK_ERROR_LOG = errorLogger_;
    VLG_TK_ISOPEN = 1;
    // Drops the changes caused by the setup itself, so a test sees only its own.
    gCfgChanges.clear();
  }

  void TearDown() override {
    // The toolkit is marked closed and its error logger unset before the reference is released, so
    // nothing can report through a logger that is going away.
    VLG_TK_ISOPEN = 0;
    VLG_TK_ERROR_LOG = nullptr;
    VlgReleaseObject(errorLogger_);
    ASSERT_EQ(vlgAPIMutexLock(), 1);
    EXPECT_EQ(vlgIntlDestroyObjInstances(), 0) << "an object was not released";
    vlgToolkitFreeObjInstances();
    vlgCloseLogMgr();
    // Classes go after the objects that point to them. The loop frees only the values; the list
    // nodes stay readable until the registry itself is freed.
    for (auto *n = VLG_TK_CLASSES != nullptr ? VLG_TK_CLASSES->first : nullptr; n != nullptr; n = n->next)
      vlgFreeObjClass(n->value);
    vlgToolkitFreeClassRegistry();
    vlgAPIMutexUnlock();
    EXPECT_EQ(gVarsAlive, 0);
  }

  // What the toolkit reported about itself (the events its error logger's handler saw).
  static std::vector<int> reportedKeys() {
    std::vector<int> keys;
    // Recorders share one list, so entries are picked by handler name; the order of arrival is
    // kept.
    for (const auto &s : gSeen)
      if (s.handler == "test.errors") keys.push_back(s.key);
    return keys;
  }
  static std::vector<Seen> seenBy(const std::string &handler) {
    std::vector<Seen> out;
    for (const auto &s : gSeen)
      if (s.handler == handler) out.push_back(s);
    return out;
  }

  VlgObject errorLogger_ = nullptr;
};

}  // namespace vlg_test
