// Opening the toolkit for the agent: its formatter classes, the built-in objects of a process
// without properties file, the loggers' listeners by process mode and the "client" stamp.
#include "qel_logsetup.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "qel_logsetup_format.h"
#include "qel_logsetup_held.h"
#include "qel_logsetup_toolkit.h"
#include "qel_trace.h"
#include "vlg_class.h"
#include "vlg_i18msg.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg.h"
#include "vlg_object.h"

namespace {

// Opens the logging toolkit, connects the agent's loggers to the handlers of the process mode and
// closes it all again. loggerConfiguration registers the formatter classes, opens the toolkit,
// builds the default objects when no properties file is given, then sets listeners and the client
// stamp; loggerCustomConfiguration does only the open and the daemon binding. The logger globals
// and the held list carry references from set-up to shutdown, and shutDownLogger gives back both
// before it closes the toolkit.
constexpr char kTraceHandlerD[] = "agentHandler.agentDaemonTraceHandler";
constexpr char kMessageHandlerD[] = "agentHandler.agentDaemonMessageHandler";
constexpr char kErrorHandlerD[] = "agentHandler.agentDaemonTraceErrorHandler";
constexpr char kTraceHandlerC[] = "agentHandler.agentCliTraceHandler";
constexpr char kMessageHandlerC[] = "agentHandler.agentCliMessageHandler";
constexpr char kErrorHandlerC[] = "agentHandler.agentCliTraceErrorHandler";
constexpr char kMessageHandlerI[] = "agentHandler.agentInstallMessageHandler";
constexpr char kConsoleHandler[] = "agentHandler.agentConsoleHandler";
constexpr char kFileCopyHandler[] = "filecopyhandler";

// The references that keep the built-in objects alive until shutDownLogger.
std::vector<VlgObject> &heldObjects() {
  // A function-local static is built on first use, so the list exists however early a caller holds
  // an object.
  static std::vector<VlgObject> held;
  return held;
}

struct Prop {
  const char *name;
  const char *value;
};

// One built-in object: its configuration gets className and the listed properties, then the
// object is created with that class and kept.
struct DefaultObject {
  const char *name;
  const char *className;
  // Slots a row does not fill are zeroed by aggregate initialisation, and defineObjects skips them
  // by their null name. A fourth property needs a larger array.
  Prop props[3];
};

const DefaultObject kDefaultHandlers[] = {
    {"agentErrorHandler", "vlg_filehandler", {{"formatterName", "agentFormatter"}}},
    {"agentHandler", "vlg_filehandler", {{"formatterName", "agentFormatter"}, {"appending", "true"}}},
    {kTraceHandlerD, "vlg_filehandler", {}},
    {kMessageHandlerD, "vlg_filehandler", {}},
    {kMessageHandlerI, "vlg_filehandler", {}},
    {kTraceHandlerC, "vlg_multiproc_filehandler", {}},
    {kMessageHandlerC, "vlg_multiproc_filehandler", {}},
    {kConsoleHandler, "vlg_consolehandler", {{"formatterName", "agentConsoleFormatter"}}},
};

const DefaultObject kDefaultLoggers[] = {
    {"agentLogger",
     "vlg_pdlogger",
     {{"description", "UVOR agent logger"}, {"organization", "KDN"}, {"product", "KAR"}}},
    {"agentLogger.agentTraceLogger", "vlg_pdlogger", {{"level", "DEBUG_MIN"}, {"isInherited", "false"}}},
    {"agentLogger.agentMessageLogger", "vlg_pdlogger", {{"level", "INFO"}}},
    {"agentLogger.agentConsoleLogger", "vlg_pdlogger", {{"level", "INFO"}}},
};

// Works through the rows in order and returns 1 at the first object that cannot be had. Objects
// made before that stay held, so shutDownLogger still releases them.
int defineObjects(const DefaultObject *rows, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const DefaultObject &row = rows[i];
    VlgObjCfg cfg = VlgLogMgrGetCfg(row.name);
    if (cfg == nullptr) return 1;
    VlgSetObjCfgProp(cfg, "className", row.className);
    for (const Prop &p : row.props)
      if (p.name != nullptr) VlgSetObjCfgProp(cfg, p.name, p.value);
    VlgObject object = VlgGetObject(row.name, row.className);
    // Released before the null check, so the failure path gives the configuration back too.
    VlgReleaseObjCfg(cfg);
    if (object == nullptr) return 1;
    qelLogSetupHold(object);
  }
  return 0;
}

// listenerNames by mode: trace loggers, message logger, console logger, trace-error logger.
struct Listeners {
  const char *trace;
  const char *message;
  const char *console;
  const char *traceError;
};

// Any mode other than CLI and INSTALL gets the daemon's names. The joined strings are static
// because the returned struct carries bare pointers into them, which must outlive this call. The
// message logger in CLI mode, for example, gets three names separated by spaces: the CLI message
// handler, the console handler and filecopyhandler.
Listeners listenersOf(int mode) {
  static const std::string cliMessage = std::string(kMessageHandlerC) + " " + kConsoleHandler + " " + kFileCopyHandler;
  static const std::string installMessage = std::string(kMessageHandlerI) + " " + kFileCopyHandler;
  static const std::string daemonMessage = std::string(kMessageHandlerD) + " " + kFileCopyHandler;
  if (mode == QEL_LOG_MODE_CLI) return {kTraceHandlerC, cliMessage.c_str(), kConsoleHandler, kErrorHandlerC};
  if (mode == QEL_LOG_MODE_INSTALL) return {kTraceHandlerD, installMessage.c_str(), kConsoleHandler, ""};
  return {kTraceHandlerD, daemonMessage.c_str(), "", kErrorHandlerD};
}

void stampClient(void) {
  char host[1024] = "";
  if (gethostname(host, sizeof host) != 0) {
    host[0] = '\0';
    // Tracing here relies on bindLoggers having run, so stampClient must stay after it in
    // loggerConfiguration. The failure is not fatal: the loggers are then stamped with an empty
    // host.
    QEL_TRACE_ERROR(traceLoggers[TRACE_START_STOP],
                    "Trace initialization: Impossible to identify the hostname. Trace files will miss a parameter.",
                    VLG_PARM_END);
  }
  // POSIX does not promise a terminator when the host name is cut to fit, so the last byte is
  // forced to zero.
  host[sizeof host - 1] = '\0';
  for (VlgObject logger : traceLoggers) VlgSetObjProp(logger, "client", host);
  VlgSetObjProp(messageLogger, "client", host);
}

// The steps shared by both configurations once the toolkit is open.
void bindLoggers(int mode) {
  assignAgentComponentHandlers();
  setAgentLoggerListeners(mode);
}

}  // namespace

void qelLogSetupHold(VlgObject object) { heldObjects().push_back(object); }

void qelLogSetupReleaseAll(void) {
  for (VlgObject object : heldObjects()) VlgReleaseObject(object);
  // Emptying the list keeps a second call from releasing the same references again.
  heldObjects().clear();
}

int setDefaultFormatterProps(void) {
  static const char *const kFormatters[][2] = {{"agentFormatter", "vlg_xmlformatter"},
                                               {"agentConsoleFormatter", "zelFormatter"}};
  for (const auto &f : kFormatters) {
    VlgObject object = VlgGetObject(f[0], f[1]);
    if (object == nullptr) return 1;
    qelLogSetupHold(object);
  }
  return 0;
}

int setDefaultHandlersProps(void) {
  return defineObjects(kDefaultHandlers, sizeof kDefaultHandlers / sizeof kDefaultHandlers[0]);
}

int setDefaultLoggersProps(void) {
  if (defineObjects(kDefaultLoggers, sizeof kDefaultLoggers / sizeof kDefaultLoggers[0]) != 0) return 1;
  // Only two properties are set on this object, so its reference goes back at once and not to the
  // held list.
  VlgObject errorLogger = VlgGetObject("nodlog.errorLogger", nullptr);
  if (errorLogger == nullptr) return 1;
  VlgSetObjProp(errorLogger, "level", "ERROR");
  VlgSetObjProp(errorLogger, "logging", "FALSE");
  VlgReleaseObject(errorLogger);
  return 0;
}

void setAgentLoggerListeners(int mode) {
  const Listeners l = listenersOf(mode);
  for (VlgObject logger : traceLoggers) VlgSetObjProp(logger, "listenerNames", l.trace);
  VlgSetObjProp(traceErrorLogger, "listenerNames", l.traceError);
  VlgSetObjProp(messageLogger, "listenerNames", l.message);
  VlgSetObjProp(consoleLogger, "listenerNames", l.console);
}

int loggerConfiguration(const char *propertiesFile, int mode) {
  // Both classes are registered before the toolkit opens; setDefaultFormatterProps later asks for
  // an object of class zelFormatter.
  VlgAddFormatterClass("zelMinimalisticFormatter", nullptr, nullptr, nullptr, nullptr, ZelMinimalisticFormat,
                       nullptr, nullptr, nullptr);
  VlgI18Msg description = VlgAllocI18Msg(nullptr, 0, 0, "zelformatterclass");
  VlgAddFormatterClass("zelFormatter", description, nullptr, nullptr, nullptr, ZelFormat, nullptr, nullptr,
                       nullptr);
  VlgFreeI18Msg(description);
  VlgInitFFDCExtensions();
  if (VlgOpenToolkit(propertiesFile) == 0) return -1;
  // Formatters come first, as the handler rows refer to them by name in formatterName. The chain
  // stops at the first step that fails.
  if (propertiesFile == nullptr &&
      (setDefaultFormatterProps() != 0 || setDefaultHandlersProps() != 0 || setDefaultLoggersProps() != 0))
    return -1;
  bindLoggers(mode);
  stampClient();
  return 0;
}

int loggerCustomConfiguration(const char *propertiesFile) {
  if (VlgOpenToolkit(propertiesFile) == 0) return -1;
  bindLoggers(QEL_LOG_MODE_DAEMON);
  return 0;
}

int shutDownLogger(int code) {
  // Nothing may hold an object past the close, or the toolkit cannot destroy it.
  for (VlgObject &logger : traceLoggers) {
    VlgReleaseObject(logger);
    // The loop variable is a reference, so the global entry itself becomes null, and
    // confTraceLevel skips null entries.
    logger = nullptr;
  }
  // The list holds addresses because an initializer list copies its elements; looping over the
  // handles would null only the copies. setFFDCProperties tests messageLogger and consoleLogger
  // for null.
  for (VlgObject *logger : {&messageLogger, &consoleLogger, &traceErrorLogger}) {
    VlgReleaseObject(*logger);
    *logger = nullptr;
  }
  qelLogSetupReleaseAll();
  return VlgCloseToolkit(code);
}
