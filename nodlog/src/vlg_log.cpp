// Logging entry points: the loggability test without the lock, then, under the API lock, the
// event built from the typed parameters and handed to the logger's FLog.
#include "vlg_log.h"

#include "bry_memory.h"
#include "vlg_apilock.h"
#include "vlg_class_intl.h"
#include "vlg_event.h"
#include "vlg_level.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

namespace {

// One test for everything that can stop delivery: NULL comes back for a disabled logger, an object
// of another kind, or a class without an fLog operation.
VlgFLogOp loggerFLog(VlgObject logger) {
  if (logger == nullptr || logger->enabled.load(std::memory_order_relaxed) == 0) return nullptr;
  if (logger->cls == nullptr || logger->cls->kind != VLG_KIND_LOGGER) return nullptr;
  return logger->cls->logger.fLog;
}

// Takes over the event and frees it whether or not it was logged, so callers must not touch it
// afterwards and an fLog that needs it for longer has to keep a copy.
void deliver(VlgObject logger, VlgEvent event) {
  VlgFLogOp flog = loggerFLog(logger);
  if (flog != nullptr && event != nullptr) flog(logger, event);
  VlgFreeEvent(event);
}

// The level is tested before the lock is requested, so a filtered call never waits for other
// threads. If the lock cannot be had, the message is dropped. The arguments in ap are used up by
// the entry call, so ap can serve only one call.
void messageCall(VlgObject logger, int level, const char *catalog, int set, int key,
                 const char *defText, va_list ap) {
  if (VlgIsLoggable(logger, level) == 0) return;
  if (vlgAPIMutexLock() == 0) return;
  vlgLogMessageEntry(logger, level, catalog, set, key, defText, ap);
  vlgAPIMutexUnlock();
}

// Same order as messageCall, but with a source position in place of the catalog coordinates.
void traceCall(VlgObject logger, int level, const char *file, const char *func, int line,
               const char *format, va_list ap) {
  if (VlgIsLoggable(logger, level) == 0) return;
  if (vlgAPIMutexLock() == 0) return;
  vlgLogDebugEntry(logger, level, file, func, line, format, ap);
  vlgAPIMutexUnlock();
}

}  // namespace

// Relaxed loads: a level or enabled change made by another thread shows at the latest with a
// later call; everything after this test runs under the lock.
int VlgIsLoggable(VlgObject logger, int level) {
  if (logger == nullptr || logger->enabled.load(std::memory_order_relaxed) == 0) return 0;
  int threshold = logger->level.load(std::memory_order_relaxed);
  // The threshold itself passes: at threshold 30, level 30 is logged. VLG_LEVEL_NONE on either
  // side skips the comparison.
  return level == VLG_LEVEL_NONE || threshold == VLG_LEVEL_NONE || level >= threshold ? 1 : 0;
}

// The lock covers only the lookup. The logger may be disabled again by the time the caller uses
// the result, and NULL can also mean that the lock was not obtained.
VlgFLogOp VlgLoggerGetFLog(VlgObject logger) {
  if (vlgAPIMutexLock() == 0) return nullptr;
  VlgFLogOp flog = loggerFLog(logger);
  vlgAPIMutexUnlock();
  return flog;
}

// Expects the API lock to be held, as messageCall does.
void vlgLogMessageEntry(VlgObject logger, int level, const char *catalog, int set, int key,
                        const char *defText, va_list ap) {
  // The logger may have been disabled while the caller waited for the lock, so it is tested again
  // before an event is built. The level is not tested again.
  if (loggerFLog(logger) == nullptr) return;
  VlgEvent event = VlgVaAllocEvent(level, catalog, set, key, defText, ap);
  VlgSetEventIsMessage(event, 1);
  deliver(logger, event);
}

// Also runs under the lock. The format takes the place of the default text, with no catalog and
// with set and key 0, so the event has no translation to look up.
void vlgLogDebugEntry(VlgObject logger, int level, const char *file, const char *func, int line,
                      const char *format, va_list ap) {
  if (loggerFLog(logger) == nullptr) return;
  VlgEvent event = VlgVaAllocEvent(level, nullptr, 0, 0, format, ap);
  VlgSetEventIsMessage(event, 0);
  // A line number means nothing without its file, so it is stored only together with one.
  if (file != nullptr) {
    VlgSetEventProp(event, kVlgPropSrcFile, file);
    VlgSetEventPropInt(event, kVlgPropSrcLine, line);
  }
  if (func != nullptr) VlgSetEventProp(event, kVlgPropSrcFunction, func);
  deliver(logger, event);
}

// Generates two functions per level. The variadic one tests the level before va_start, so a
// filtered call does not touch its arguments; messageCall tests again because the VA form enters
// there directly.
#define VLG_MSG_ENTRY(name, level)                                                          \
  void name##VA(VlgObject logger, const char *catalog, int set, int key, const char *defText, \
                va_list ap) {                                                               \
    messageCall(logger, level, catalog, set, key, defText, ap);                             \
  }                                                                                         \
  void name(VlgObject logger, const char *catalog, int set, int key, const char *defText,   \
            ...) {                                                                          \
    if (VlgIsLoggable(logger, level) == 0) return;                                          \
    va_list ap;                                                                             \
    va_start(ap, defText);                                                                  \
    messageCall(logger, level, catalog, set, key, defText, ap);                             \
    va_end(ap);                                                                             \
  }
// With VLG_LEVEL_NONE the threshold does not apply, so VlgLogMsg gets through on every enabled
// logger.
VLG_MSG_ENTRY(VlgLogMsg, VLG_LEVEL_NONE)
VLG_MSG_ENTRY(VlgLogInfo, VLG_LEVEL_INFO)
VLG_MSG_ENTRY(VlgLogWarn, VLG_LEVEL_WARN)
VLG_MSG_ENTRY(VlgLogError, VLG_LEVEL_ERROR)
VLG_MSG_ENTRY(VlgLogFatal, VLG_LEVEL_FATAL)
#undef VLG_MSG_ENTRY

#define VLG_TRACE_ENTRY(name, level)                                                         \
  void name##VA(VlgObject logger, const char *file, const char *func, int line,              \
                const char *format, va_list ap) {                                            \
    traceCall(logger, level, file, func, line, format, ap);                                  \
  }                                                                                          \
  void name(VlgObject logger, const char *file, const char *func, int line, const char *format, \
            ...) {                                                                           \
    if (VlgIsLoggable(logger, level) == 0) return;                                           \
    va_list ap;                                                                              \
    va_start(ap, format);                                                                    \
    traceCall(logger, level, file, func, line, format, ap);                                  \
    va_end(ap);                                                                              \
  }
VLG_TRACE_ENTRY(VlgLogDebugMin, VLG_LEVEL_DEBUG_MIN)
VLG_TRACE_ENTRY(VlgLogDebugMid, VLG_LEVEL_DEBUG_MID)
VLG_TRACE_ENTRY(VlgLogDebugMax, VLG_LEVEL_DEBUG_MAX)
#undef VLG_TRACE_ENTRY

void VlgLogTextVA(VlgObject logger, const char *format, va_list ap) {
  // Goes through the trace path, so the event is not marked as a message; the NULL file and
  // function leave it without source properties, and the level passes any threshold.
  traceCall(logger, VLG_LEVEL_NONE, nullptr, nullptr, 0, format, ap);
}

void VlgLogText(VlgObject logger, const char *format, ...) {
  // Returns before va_start, so this path owes no va_end.
  if (VlgIsLoggable(logger, VLG_LEVEL_NONE) == 0) return;
  va_list ap;
  va_start(ap, format);
  traceCall(logger, VLG_LEVEL_NONE, nullptr, nullptr, 0, format, ap);
  va_end(ap);
}
