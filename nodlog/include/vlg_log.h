// Logging entry points: catalog messages at fixed levels and trace lines at the three debug
// levels. Each call decides without the API lock whether its logger would take the event, and
// only then takes the lock, builds the event and hands it to the logger's class.
#pragma once
#include <cstdarg>

#include "vlg_class.h"
#include "vlg_handles.h"

// 1 when the logger is not NULL, enabled, and the level passes its threshold (VLG_LEVEL_NONE on
// either side always passes); reads the logger without the lock.
int VlgIsLoggable(VlgObject logger, int level);
// The FLog of an enabled logger, NULL for a disabled object or one that is no logger. Takes the
// API lock.
VlgFLogOp VlgLoggerGetFLog(VlgObject logger);

// Catalog messages: catalog name, set and key address the text, defText is used when the catalog
// or the message is missing; then typed parameters ended by VLG_PARM_END.
void VlgLogMsg(VlgObject logger, const char *catalog, int set, int key, const char *defText, ...);
void VlgLogInfo(VlgObject logger, const char *catalog, int set, int key, const char *defText, ...);
void VlgLogWarn(VlgObject logger, const char *catalog, int set, int key, const char *defText, ...);
void VlgLogError(VlgObject logger, const char *catalog, int set, int key, const char *defText, ...);
void VlgLogFatal(VlgObject logger, const char *catalog, int set, int key, const char *defText, ...);
void VlgLogMsgVA(VlgObject logger, const char *catalog, int set, int key, const char *defText, va_list ap);
void VlgLogInfoVA(VlgObject logger, const char *catalog, int set, int key, const char *defText, va_list ap);
void VlgLogWarnVA(VlgObject logger, const char *catalog, int set, int key, const char *defText, va_list ap);
void VlgLogErrorVA(VlgObject logger, const char *catalog, int set, int key, const char *defText, va_list ap);
void VlgLogFatalVA(VlgObject logger, const char *catalog, int set, int key, const char *defText, va_list ap);

// Trace lines: source file and function may be NULL; format is bound like a default text.
void VlgLogDebugMin(VlgObject logger, const char *file, const char *func, int line, const char *format, ...);
void VlgLogDebugMid(VlgObject logger, const char *file, const char *func, int line, const char *format, ...);
void VlgLogDebugMax(VlgObject logger, const char *file, const char *func, int line, const char *format, ...);
void VlgLogDebugMinVA(VlgObject logger, const char *file, const char *func, int line, const char *format, va_list ap);
void VlgLogDebugMidVA(VlgObject logger, const char *file, const char *func, int line, const char *format, va_list ap);
void VlgLogDebugMaxVA(VlgObject logger, const char *file, const char *func, int line, const char *format, va_list ap);

// A line at no level and without source position.
void VlgLogText(VlgObject logger, const char *format, ...);
void VlgLogTextVA(VlgObject logger, const char *format, va_list ap);

// The shared bodies, run with the API lock held (the self-log path runs the first one inside
// locked toolkit code): build the event and hand it to the logger's FLog. A disabled logger,
// one that is no logger or has no FLog, or a failed allocation drops the event.
void vlgLogMessageEntry(VlgObject logger, int level, const char *catalog, int set, int key,
                        const char *defText, va_list ap);
void vlgLogDebugEntry(VlgObject logger, int level, const char *file, const char *func, int line,
                      const char *format, va_list ap);
