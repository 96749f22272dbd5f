// Trace level, log sizes and generation counts from the configuration file, applied to the
// agent's trace loggers and log handlers.
#include "qel_logconf.h"

#include <cstdlib>
#include <cstring>

#include "bry_memory.h"
#include "qel_trace.h"
#include "vlg_object.h"

// Turns texts from the configuration into bounded numbers and level names and writes them as
// properties on the trace loggers and file handlers. Each size or count passes a range check, so a
// missing or out-of-range value becomes a default instead of an error. The three counts start at 0
// and stay there until confTraceNumber and confMsgLogNumber have run; setFFDCProperties reads them
// to list log generations, so those calls come first.
int traceNumberOfFiles;
int traceErrorNumberOfFiles;
int messageNumberOfFiles;

namespace {

constexpr int kMinBytes = 65536;
constexpr int kMaxBytes = 16777216;
constexpr int kDefaultBytes = 1048576;
constexpr int kMaxCount = 10;
constexpr int kDefaultCount = 6;

constexpr char kFileClass[] = "vlg_filehandler";
constexpr char kMultiProcClass[] = "vlg_multiproc_filehandler";

struct HandlerRef {
  const char *name;
  const char *className;
};

// Row order matters: confTraceNumber gives rows 0 and 1 the trace count and rows 2 and 3 the error
// count, so a moved or added row needs its index changed there.
const HandlerRef kTraceHandlers[] = {
    {"agentHandler.agentDaemonTraceHandler", kFileClass},
    {"agentHandler.agentCliTraceHandler", kMultiProcClass},
    {"agentHandler.agentCliTraceErrorHandler", kMultiProcClass},
    {"agentHandler.agentDaemonTraceErrorHandler", kMultiProcClass},
};

const HandlerRef kMessageHandlers[] = {
    {"agentHandler.agentDaemonMessageHandler", kFileClass},
    {"agentHandler.agentCliMessageHandler", kMultiProcClass},
    {"agentHandler.agentInstallMessageHandler", kFileClass},
};

// Null and non-numeric text both give 0, which lies below either accepted minimum, so the range
// checks then choose the default.
int parsed(const char *text) { return text != nullptr ? std::atoi(text) : 0; }

// Both bounds are accepted: "65536" stays 65536, while "65535" becomes 1048576.
int sizeFrom(const char *text) {
  const int v = parsed(text);
  return v >= kMinBytes && v <= kMaxBytes ? v : kDefaultBytes;
}

int countFrom(int v) { return v >= 1 && v <= kMaxCount ? v : kDefaultCount; }

// Sets the integer property on the handler; one that cannot be had is left alone.
void setHandlerInt(const HandlerRef &ref, const char *property, int value) {
  VlgObject handler = VlgGetObject(ref.name, ref.className);
  if (handler == nullptr) return;
  VlgSetObjPropInt(handler, property, value);
  VlgReleaseObject(handler);
}

// True when the property exists and equals text (a missing one differs from every text).
bool propIs(VlgObject object, const char *name, const char *text) {
  uint8_t found = 0;
  char *value = VlgGetObjProp(object, name, &found);
  const bool same = found != 0 && value != nullptr && std::strcmp(value, text) == 0;
  BryMemoryFree(value);
  return same;
}

}  // namespace

void confTraceLevel(const char *level) {
  const char *value = "DEBUG_MIN";
  if (level != nullptr && std::strcmp(level, "MID") == 0) value = "DEBUG_MID";
  if (level != nullptr && std::strcmp(level, "MAX") == 0) value = "DEBUG_MAX";
  for (VlgObject logger : traceLoggers) {
    if (logger == nullptr) continue;
    // A logger marked as not inheriting takes the new level, even if it stood at DEBUG_NULL.
    // Another logger that reads DEBUG_NULL has its logging switched off instead, and the rest stay
    // as they are.
    if (propIs(logger, "isInherited", "false"))
      VlgSetObjProp(logger, "level", value);
    else if (propIs(logger, "level", "DEBUG_NULL"))
      VlgSetObjProp(logger, "logging", "FALSE");
  }
}

void confTraceSize(const char *size) {
  const int bytes = sizeFrom(size);
  for (const HandlerRef &ref : kTraceHandlers) setHandlerInt(ref, "maxFileBytes", bytes);
}

void confTraceNumber(const char *number, int errorFiles) {
  traceNumberOfFiles = countFrom(parsed(number));
  traceErrorNumberOfFiles = countFrom(errorFiles);
  setHandlerInt(kTraceHandlers[0], "maxFiles", traceNumberOfFiles);
  setHandlerInt(kTraceHandlers[1], "maxFiles", traceNumberOfFiles);
  setHandlerInt(kTraceHandlers[2], "maxFiles", traceErrorNumberOfFiles);
  setHandlerInt(kTraceHandlers[3], "maxFiles", traceErrorNumberOfFiles);
}

void confMsgLogSize(const char *size) {
  const int bytes = sizeFrom(size);
  for (const HandlerRef &ref : kMessageHandlers) setHandlerInt(ref, "maxFileBytes", bytes);
}

void confMsgLogNumber(const char *number) {
  messageNumberOfFiles = countFrom(parsed(number));
  for (const HandlerRef &ref : kMessageHandlers) setHandlerInt(ref, "maxFiles", messageNumberOfFiles);
}

// Leaves the generation counts as they were; changing those takes confTraceNumber and
// confMsgLogNumber.
int loggerReload(const char *level, const char *traceSize, const char *msgLogSize) {
  confTraceLevel(level);
  confTraceSize(traceSize);
  confMsgLogSize(msgLogSize);
  return 0;
}
