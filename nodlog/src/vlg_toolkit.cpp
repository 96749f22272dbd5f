// Opening and closing the toolkit.
#include "vlg_toolkit.h"

#include <cstdio>

#include "bry_memory.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "vlg_apilock.h"
#include "vlg_bind.h"
#include "vlg_class.h"
#include "vlg_class_intl.h"
#include "vlg_handler.h"
#include "vlg_i18msg.h"
#include "vlg_logmgr.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_propreader.h"
#include "vlg_registry.h"
#include "vlg_toolkit_intl.h"

namespace {

constexpr const char *kErrorLoggerName = "nodlog.errorLogger";
constexpr const char *kStderrHandlerName = "nodlog.stderrHandler";
constexpr const char *kDefaultFormatterName = "nodlog.defaultFormatter";

// The error logger of the registry, or a new one with a standard-error handler. Acquired.
VlgObject makeErrorLogger() {
  VlgObject logger = vlgToolkitGetObjInstance(kErrorLoggerName);
  if (logger != nullptr) return logger;
  logger = vlgIntlGetObject(kErrorLoggerName, "vlg_basiclogger");
  if (logger == nullptr) return nullptr;
  VlgObject handler = vlgToolkitGetObjInstance(kStderrHandlerName);
  if (handler == nullptr) {
    handler = vlgIntlGetObject(kStderrHandlerName, "vlg_stderrhandler");
    VlgObject formatter = vlgIntlGetObject(kDefaultFormatterName, "vlg_basicformatter");
    if (handler != nullptr) vlgIntlHandlerSetFormatter(handler, formatter);
    vlgIntlReleaseObject(formatter);
  }
  if (handler != nullptr) vlgIntlAddListener(logger, handler);
  vlgIntlReleaseObject(handler);
  return logger;
}

// Frees every object's class variables and every handler's formatter while the registry still
// holds the objects, so that no class operation runs on another object's freed state; then
// drops the registry. The walk starts again whenever a step may have removed entries.
void tearDownInstances() {
  for (bool again = true; again;) {
    again = false;
    for (VlgStringToObjMapIter it = vlgIntlStringToObjMapIterator(VLG_TK_INSTANCES); it != nullptr;
         it = it->next) {
      VlgObject obj = vlgIntlAcquireObject(it->value);
      if (obj == nullptr) continue;
      bool changed = false;
      if (obj->classVars != nullptr && obj->cls != nullptr && obj->cls->fFreeVars != nullptr) {
        void *vars = obj->classVars;
        obj->classVars = nullptr;
        obj->cls->fFreeVars(vars);
        changed = true;
      }
      if (vlgObjectKind(obj) == VLG_KIND_HANDLER && obj->formatter != nullptr) {
        vlgIntlHandlerSetFormatter(obj, nullptr);
        changed = true;
      }
      // With only the registry and this walk left holding it, the release destroys it.
      changed = changed || obj->refCount == 2;
      vlgIntlReleaseObject(obj);
      if (changed) {
        again = true;
        break;
      }
    }
  }
  vlgToolkitFreeObjInstances();
}

void freeClasses() {
  for (VlgStringToObjClassMapIter it = vlgIntlStringToObjClassMapIterator(VLG_TK_CLASSES);
       it != nullptr; it = it->next)
    vlgFreeObjClass(it->value);
  vlgToolkitFreeClassRegistry();
}

}  // namespace

void vlgToolkitPrintMessage(int key, const char *text) {
  VlgI18Msg msg = vlgIntlAllocI18Msg(kVlgMessages[0], kVlgMessageSet, key, kVlgMessages[key]);
  if (msg != nullptr && text != nullptr) vlgIntlAddI18MsgParmString(msg, text);
  char *bound = vlgIntlBindI18Msg(msg);
  vlgI18PrintUTF8AsLocal(stderr, bound != nullptr ? bound : kVlgMessages[key]);
  std::fputc('\n', stderr);
  BryMemoryFree(bound);
  vlgIntlFreeI18Msg(msg);
}

int VlgOpenToolkit(const char *propertiesFile) {
  if (vlgAPIMutexLock() == 0) return 0;
  if (VLG_TK_ISOPEN != 0) {
    vlgAPIMutexUnlock();
    return 1;
  }
  ruv_init();
  if (VLG_CS_UTF8 == nullptr) VLG_CS_UTF8 = ruv_cs_new("UTF8");
  vlgInitLogMgr();
  vlgToolkitInitObjClasses();
  if (propertiesFile != nullptr && vlgDoReadProps(propertiesFile, nullptr) == 0) {
    vlgToolkitPrintMessage(51, propertiesFile);
    vlgAPIMutexUnlock();
    VlgCloseToolkit(0);
    return 0;
  }
  VLG_TK_ERROR_LOG = makeErrorLogger();
  VLG_TK_ISOPEN = 1;
  vlgAPIMutexUnlock();
  return 1;
}

int VlgLoadAdditionalProperties(const char *propertiesFile) {
  if (vlgAPIMutexLock() == 0) return 0;
  if (VLG_TK_ISOPEN == 0) {
    vlgAPIMutexUnlock();
    return VlgOpenToolkit(propertiesFile);
  }
  int ok = propertiesFile == nullptr || vlgDoReadProps(propertiesFile, nullptr) != 0 ? 1 : 0;
  vlgAPIMutexUnlock();
  return ok;
}

int VlgCloseToolkit(int code) {
  if (vlgAPIMutexLock() == 0) return code;
  vlgCloseLogMgr();
  // Self-reports go nowhere from here on: the error logger is about to be taken apart.
  VlgObject errorLogger = VLG_TK_ERROR_LOG;
  VLG_TK_ERROR_LOG = nullptr;
  VLG_TK_ISOPEN = 0;
  vlgIntlReleaseObject(errorLogger);
  tearDownInstances();
  freeClasses();
  ruv_cs_free(VLG_CS_UTF8);
  VLG_CS_UTF8 = nullptr;
  ruv_uninit();
  vlgAPIMutexUnlock();
  vlgAPIMutexDestroy();
  return code;
}

int VlgIsToolkitOpen(void) { return VLG_TK_ISOPEN; }

void VlgInitFFDCExtensions(void) {
  if (VLG_FFDC_ISADDED != 0) return;
  if (vlgAPIMutexLock() == 0) return;
  vlgToolkitInitObjClasses();
  vlgAPIMutexUnlock();
  VLG_FFDC_ISADDED = 1;
}
