// The agent's logger objects, `Error`, and the agent's i18n start-up with its two code sets.
// Every agent module traces to its component's slot of traceLoggers through the toolkit's
// entry points (vlg_log.h) and reports failures through Error. Until the logging set-up has bound
// the loggers they are NULL and traces go nowhere.
#pragma once
#include "ruv_types.h"
#include "vlg_log.h"
#include "vlg_parm.h"

// Component slots of traceLoggers.
enum QelTraceComponent {
  TRACE_3RDPARTY = 0,
  TRACE_NETWORK = 1,
  TRACE_SERVICES = 2,
  TRACE_START_STOP = 3,
  TRACE_CATALOG = 4,
  TRACE_LICENSE = 5,
  TRACE_INVENTORY = 6,
  TRACE_SYSTEM = 7,
  TRACE_CORE = 8,
  TRACE_MESSAGE = 9,
  TRACE_AGENT_CLI = 10,
  TRACE_INSTALL = 11,
  TRACE_COMPONENTS = 12,
};

extern VlgObject traceLoggers[TRACE_COMPONENTS];
extern VlgObject messageLogger;
extern VlgObject consoleLogger;
extern VlgObject traceErrorLogger;

extern ruv_cs_t *default_codeset;
extern ruv_cs_t *utf8_codeset;

// Starts the i18n library with ruvDir and nlsDir (qel_dirs.h) and creates the default and UTF-8
// code sets; a default the library's start-up had loaded is released when it is replaced. Always 1.
int qelLocalizationInit(void);
// Frees utf8_codeset, then default_codeset, then ends the library.
void qelLocalizationFree(void);

// Binds messageLogger, consoleLogger, traceErrorLogger and the twelve component trace loggers
// ("agentLogger.agentTraceLogger.<component>", class vlg_pdlogger). The logging set-up calls it
// once the toolkit is configured; the references are kept until the toolkit closes.
void assignAgentComponentHandlers(void);
// Binds slot `index` of traceLoggers to "agentLogger.agentTraceLogger" + suffix (".SYSTEM"...).
void initComponentTrace(int index, const char *suffix);
// The vlg_pdlogger object of that name, acquired (NULL when it cannot be had).
VlgObject logCustomComponent(const char *name);

// Traces at DEBUG_MIN to logger and then, with the same arguments, to traceErrorLogger. The
// arguments after format are typed parameters ended by VLG_PARM_END. Returns logger.
VlgObject Error(VlgObject logger, const char *file, const char *func, int line, const char *format, ...);

// The one trace form of the agent code: a logger (a traceLoggers slot, or a module's own),
// then the format and its typed parameters ended by VLG_PARM_END; the call's file, function and
// line are filled in. ERROR goes through Error, MIN, MID and MAX are the debug levels.
#define QEL_TRACE_ERROR(logger, ...) Error((logger), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define QEL_TRACE_MIN(logger, ...) VlgLogDebugMin((logger), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define QEL_TRACE_MID(logger, ...) VlgLogDebugMid((logger), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define QEL_TRACE_MAX(logger, ...) VlgLogDebugMax((logger), __FILE__, __func__, __LINE__, __VA_ARGS__)
