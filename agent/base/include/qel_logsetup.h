// The agent's logging set-up: opens the logging toolkit on zellog.properties (or, for the
// configuration tool, defines a built-in set of objects), binds the agent's loggers and gives
// them the handlers of the process mode, and places the log files under the common log
// directory. Start-up order: loggerConfiguration, setOrvaneCommonDir, the conf functions
// (qel_logconf.h), setFFDCProperties (qel_logsetup_capture.h); at the end shutDownLogger.
// Everything here runs on the start-up thread before other threads exist.
#pragma once

// Process modes.
enum QelLogMode {
  QEL_LOG_MODE_CLI = 0,      // the command-line front end
  QEL_LOG_MODE_DAEMON = 1,   // the daemon
  QEL_LOG_MODE_INSTALL = 2,  // the configuration tool
};

enum { kQelLogPathSize = 1024 };

// Where the logs go, filled by setOrvaneCommonDir (empty until then).
extern char orvane_common_dir_for_trace[kQelLogPathSize];
extern char orvane_common_dir_for_message[kQelLogPathSize];
extern char orvane_common_dir_for_trace_error[kQelLogPathSize];
extern char orvane_common_dir_for_ffdc[kQelLogPathSize];

// Registers the agent's two formatter classes, opens the toolkit on the properties file (NULL:
// without a file, then the built-in objects are defined), binds the agent's loggers, sets their
// listeners for the mode and stamps the host name as "client" on the trace and message loggers.
// 0 configured; -1 when the toolkit cannot be opened or a built-in object cannot be defined.
int loggerConfiguration(const char *propertiesFile, int mode);
// Opens the toolkit on the file, binds the loggers and gives them the daemon's listeners,
// without registering the agent's formatter classes. 0 or -1.
int loggerCustomConfiguration(const char *propertiesFile);
// Releases the agent's logger and built-in object references and closes the toolkit; returns
// code unchanged.
int shutDownLogger(int code);

// Places the log files under commonDir (trace, error and message base names default to "trace",
// "error" and "msg") for the mode and reopens the mode's file handlers on them; the capture
// directory becomes commonDir/KAR/ffdc/agent. A path that does not fit its 1024-byte buffer is
// refused: its global keeps its value and its handler is left alone. Always 0.
int setOrvaneCommonDir(const char *commonDir, const char *traceName, const char *errorName,
                       const char *msgName, int mode);

// The built-in objects of a process without a properties file: 0, or 1 when a configuration or
// an object cannot be had. The objects are kept until shutDownLogger.
int setDefaultFormatterProps(void);
int setDefaultHandlersProps(void);
int setDefaultLoggersProps(void);
// Sets "listenerNames" of the twelve trace loggers, the trace-error, message and console
// loggers to the handlers of the mode (any mode other than 0 and 2 is the daemon's).
void setAgentLoggerListeners(int mode);
