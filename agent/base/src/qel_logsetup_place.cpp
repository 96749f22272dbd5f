// Placing the agent's log files below the common log directory and reopening the handlers of
// the process mode on them.
#include <cstdio>

#include "qel_logsetup.h"
#include "bry_memory.h"
#include "qel_logsetup_toolkit.h"
#include "vlg_apilock.h"
#include "vlg_object.h"

char orvane_common_dir_for_trace[kQelLogPathSize];
char orvane_common_dir_for_message[kQelLogPathSize];
char orvane_common_dir_for_trace_error[kQelLogPathSize];
char orvane_common_dir_for_ffdc[kQelLogPathSize];

namespace {

constexpr char kFileClass[] = "vlg_filehandler";
constexpr char kMultiProcClass[] = "vlg_multiproc_filehandler";

// Writes commonDir + middle + name + ".log" into the global, or refuses a path that does not
// fit (the global keeps its value). True when stored.
bool placePath(char *global, const char *commonDir, const char *middle, const char *name) {
  char path[kQelLogPathSize];
  const int n = std::snprintf(path, sizeof path, "%s%s%s.log", commonDir, middle, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  std::snprintf(global, kQelLogPathSize, "%s", path);
  return true;
}

// The handler's class operations run under the API lock, as the toolkit runs them.
void runLocked(void (*operation)(VlgObject), VlgObject handler) {
  if (vlgAPIMutexLock() == 0) return;
  operation(handler);
  vlgAPIMutexUnlock();
}

// Closes the handler, gives it the file and the mode 0644 and opens it again. An object that
// cannot be had (absent and not creatable, or of another class) is left alone.
void reopenHandler(const char *name, const char *path, bool multiProc) {
  VlgObject handler = VlgGetObject(name, multiProc ? kMultiProcClass : kFileClass);
  if (handler == nullptr) return;
  runLocked(multiProc ? VlgMultiProcFileHandlerFClose : VlgFileHandlerFClose, handler);
  VlgSetObjProp(handler, "fileName", path);
  VlgSetObjProp(handler, "filePermission", "0644");
  runLocked(multiProc ? VlgMultiProcFileHandlerFOpen : VlgFileHandlerFOpen, handler);
  VlgReleaseObject(handler);
}

}  // namespace

int setOrvaneCommonDir(const char *commonDir, const char *traceName, const char *errorName, const char *msgName,
                       int mode) {
  if (commonDir == nullptr) return 0;
  if (traceName == nullptr) traceName = "trace";
  if (errorName == nullptr) errorName = "error";
  if (msgName == nullptr) msgName = "msg";
  const bool install = mode == QEL_LOG_MODE_INSTALL;
  const char *traceDir = install ? "/KAR/logs/install/trace/" : "/KAR/logs/agent/trace/";
  const char *messageDir = install ? "/KAR/logs/install/message/" : "/KAR/logs/agent/message/";

  const bool trace = placePath(orvane_common_dir_for_trace, commonDir, traceDir, traceName);
  const bool message = placePath(orvane_common_dir_for_message, commonDir, messageDir, msgName);
  const bool traceError = !install && placePath(orvane_common_dir_for_trace_error, commonDir, traceDir, errorName);
  char toolkitErrors[kQelLogPathSize] = "";
  const bool errors = placePath(toolkitErrors, commonDir, traceDir, "traceNODLOGErrs");
  char ffdc[kQelLogPathSize];
  const int n = std::snprintf(ffdc, sizeof ffdc, "%s/KAR/ffdc/agent", commonDir);
  if (n >= 0 && static_cast<size_t>(n) < sizeof ffdc) std::snprintf(orvane_common_dir_for_ffdc, kQelLogPathSize, "%s", ffdc);

  if (mode == QEL_LOG_MODE_CLI) {
    if (trace) reopenHandler("agentHandler.agentCliTraceHandler", orvane_common_dir_for_trace, true);
    if (message) reopenHandler("agentHandler.agentCliMessageHandler", orvane_common_dir_for_message, true);
    if (traceError) reopenHandler("agentHandler.agentCliTraceErrorHandler", orvane_common_dir_for_trace_error, true);
  } else if (install) {
    if (trace) reopenHandler("agentHandler.agentDaemonTraceHandler", orvane_common_dir_for_trace, false);
    if (message) reopenHandler("agentHandler.agentInstallMessageHandler", orvane_common_dir_for_message, false);
  } else {
    if (trace) reopenHandler("agentHandler.agentDaemonTraceHandler", orvane_common_dir_for_trace, false);
    if (message) reopenHandler("agentHandler.agentDaemonMessageHandler", orvane_common_dir_for_message, false);
    if (traceError)
      reopenHandler("agentHandler.agentDaemonTraceErrorHandler", orvane_common_dir_for_trace_error, true);
  }

  VlgObject errorHandler = VlgGetObject("agentErrorHandler.agentErrorTraceHandler", kFileClass);
  if (errorHandler != nullptr) {
    uint8_t found = 0;
    char *enabled = VlgGetObjProp(errorHandler, "fileEnabled", &found);
    BryMemoryFree(enabled);
    if (found != 0 && errors) reopenHandler("agentErrorHandler.agentErrorTraceHandler", toolkitErrors, false);
    VlgReleaseObject(errorHandler);
  }
  return 0;
}
