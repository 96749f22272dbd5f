// The configuration file's trace and message-log settings applied to the agent's loggers and
// log handlers: the trace level, the size limits and the number of log generations. Called after
// the configuration is loaded and again after every reload (level and sizes).
#pragma once

// Generation counts as last applied (0 until the conf functions set them).
extern int traceNumberOfFiles;
extern int traceErrorNumberOfFiles;
extern int messageNumberOfFiles;

// "MID" gives DEBUG_MID, "MAX" DEBUG_MAX, anything else (NULL too) DEBUG_MIN. A trace logger whose
// "isInherited" is "false" takes that level; otherwise one whose "level" is "DEBUG_NULL" is
// switched off ("logging" FALSE).
void confTraceLevel(const char *level);
// maxFileBytes of the four trace handlers: the decimal value when within 65536..16777216, else
// 1048576.
void confTraceSize(const char *size);
// maxFiles of the two trace handlers (the value when within 1..10, else 6) and of the two
// error-trace handlers (errorFiles when within 1..10, else 6).
void confTraceNumber(const char *number, int errorFiles);
// maxFileBytes of the three message handlers, with the same range as the trace size.
void confMsgLogSize(const char *size);
// maxFiles of the three message handlers: the value when within 1..10, else 6.
void confMsgLogNumber(const char *number);
// confTraceLevel, confTraceSize and confMsgLogSize in this order; 0.
int loggerReload(const char *level, const char *traceSize, const char *msgLogSize);
