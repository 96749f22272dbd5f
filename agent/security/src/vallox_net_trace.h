// Trace shorthands of the security modules: everything goes to the NETWORK logger.
#pragma once
#include "qel_trace.h"

#define NET_ERROR(...) QEL_TRACE_ERROR(traceLoggers[TRACE_NETWORK], __VA_ARGS__)
#define NET_MIN(...) QEL_TRACE_MIN(traceLoggers[TRACE_NETWORK], __VA_ARGS__)
#define NET_MID(...) QEL_TRACE_MID(traceLoggers[TRACE_NETWORK], __VA_ARGS__)
#define NET_MAX(...) QEL_TRACE_MAX(traceLoggers[TRACE_NETWORK], __VA_ARGS__)

// The toolkit's text for a return code, never null (also while the library is not bound).
const char *vlxCodeText(int code);
