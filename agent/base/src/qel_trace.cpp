// The agent's logger globals, Error and the i18n start-up.
#include "qel_trace.h"

#include <cstdarg>
#include <string>

#include "qel_dirs.h"
#include "ruv_cs.h"
#include "ruv_init.h"
#include "vlg_object.h"

// Holds the logger objects that the agent's trace calls write to, and sets up and releases the
// code sets of the ruv library. assignAgentComponentHandlers looks up the three general loggers
// and then one trace logger per component slot. Error writes one message to two loggers.
VlgObject traceLoggers[TRACE_COMPONENTS];
VlgObject messageLogger;
VlgObject consoleLogger;
VlgObject traceErrorLogger;

namespace {

const char kPDLoggerClass[] = "vlg_pdlogger";
const char kTraceLoggerName[] = "agentLogger.agentTraceLogger";

// Component suffixes by slot of traceLoggers.
const char *const kComponentSuffixes[TRACE_COMPONENTS] = {
    ".3RDPARTY", ".NETWORK", ".SERVICES", ".START_STOP", ".CATALOG", ".LICENSE",
    ".INVENTORY", ".SYSTEM", ".CORE", ".MESSAGE", ".AGENT_CLI", ".INSTALL",
};

}  // namespace

ruv_cs_t *default_codeset;
ruv_cs_t *utf8_codeset;

int qelLocalizationInit(void) {
  ruv_init();
  ruv_set_dir(ruvDir);
  ruv_set_nlspath(nlsDir);
  char name[32];
  ruv_os_cs_name(name, sizeof name);
  ruv_cs_t *cs = ruv_cs_new(name);
  if (cs != nullptr) {
    // ruv_init may already have loaded a default of its own; the library leaves a replaced
    // default to the caller, so release it once ours is in place.
    ruv_cs_t *replaced = ruv_get_def_cs();
    default_codeset = cs;
    ruv_set_def_cs(cs);
    if (replaced != cs) ruv_cs_free(replaced);
  } else {
    // No code set could be made for the system's name, so the library's current default is used,
    // and qelLocalizationFree will free that one.
    default_codeset = ruv_get_def_cs();
  }
  utf8_codeset = ruv_cs_new("utf-8");
  return 1;
}

// The code sets go back before ruv_uninit shuts the library down.
void qelLocalizationFree(void) {
  ruv_cs_free(utf8_codeset);
  utf8_codeset = nullptr;
  ruv_cs_free(default_codeset);
  default_codeset = nullptr;
  ruv_uninit();
}

VlgObject Error(VlgObject logger, const char *file, const char *func, int line, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The first logging call uses up ap, so the second needs its own copy, taken beforehand.
  va_copy(again, ap);
  VlgLogDebugMinVA(logger, file, func, line, format, ap);
  VlgLogDebugMinVA(traceErrorLogger, file, func, line, format, again);
  va_end(again);
  va_end(ap);
  return logger;
}

// Slot 2 with ".SERVICES" looks up "agentLogger.agentTraceLogger.SERVICES". A bad index or null
// suffix leaves the slots as they were.
void initComponentTrace(int index, const char *suffix) {
  if (index < 0 || index >= TRACE_COMPONENTS || suffix == nullptr) return;
  std::string name = kTraceLoggerName;
  name += suffix;
  traceLoggers[index] = VlgGetObject(name.c_str(), kPDLoggerClass);
}

void assignAgentComponentHandlers(void) {
  consoleLogger = VlgGetObject("agentLogger.agentConsoleLogger", kPDLoggerClass);
  messageLogger = VlgGetObject("agentLogger.agentMessageLogger", kPDLoggerClass);
  traceErrorLogger = VlgGetObject("agentLogger.agentTraceErrorLogger", kPDLoggerClass);
  for (int i = 0; i < TRACE_COMPONENTS; i++) initComponentTrace(i, kComponentSuffixes[i]);
}

VlgObject logCustomComponent(const char *name) { return VlgGetObject(name, kPDLoggerClass); }
