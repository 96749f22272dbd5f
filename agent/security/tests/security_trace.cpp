// The NETWORK trace of the security layer's tests.
#include "security_trace.h"

#include "qel_logsetup.h"
#include "qel_trace.h"
#include "vlg_object.h"
#include "vlg_toolkit.h"

namespace sectest {

// file_ may be built from dir_, so dir_ has to be declared before it in the class: members are
// initialised in declaration order.
NetworkTrace::NetworkTrace(const std::string &file) : file_(file.empty() ? dir_.file("trace.log") : file) {
  // All the listed loggers write to the one file. An early return skips the assignment of ok_ at
  // the end.
  if (!dir_.ok() ||
      !dir_.write("zellog.properties",
                  "fixed.className=vlg_basicformatter\n"
                  "fixed.dateTimeFormat=DATE\n"
                  "fixed.separator=|\n"
                  "traceFile.className=vlg_filehandler\n"
                  "traceFile.formatterName=fixed\n"
                  "traceFile.fileName=" + file_ + "\n"
                  "agentLogger.className=vlg_pdlogger\n"
                  "agentLogger.level=1000\n"
                  "agentLogger.agentTraceLogger.NETWORK.listenerNames=traceFile\n"
                  "agentLogger.agentTraceLogger.SYSTEM.listenerNames=traceFile\n"
                  "agentLogger.agentTraceLogger.INSTALL.listenerNames=traceFile\n"
                  "agentLogger.agentTraceErrorLogger.listenerNames=traceFile\n"))
    return;
  if (VlgOpenToolkit(dir_.file("zellog.properties").c_str()) != 1) return;
  // The handlers are assigned only once the toolkit has opened with these properties; a NETWORK
  // logger that is still null then means the trace is not usable.
  assignAgentComponentHandlers();
  ok_ = traceLoggers[TRACE_NETWORK] != nullptr;
}

NetworkTrace::~NetworkTrace() {
  shutDownLogger(0);
}

}  // namespace sectest
