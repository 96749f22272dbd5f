// Trace shorthands of the TLS modules: everything goes to the NETWORK logger.
#pragma once
#include "qel_trace.h"

#define NET_ERROR(...) Error(traceLoggers[TRACE_NETWORK], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define NET_MIN(...) VlgLogDebugMin(traceLoggers[TRACE_NETWORK], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define NET_MID(...) VlgLogDebugMid(traceLoggers[TRACE_NETWORK], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define NET_MAX(...) VlgLogDebugMax(traceLoggers[TRACE_NETWORK], __FILE__, __func__, __LINE__, __VA_ARGS__)

// The toolkit's text for a return code, never null (also while the library is not bound).
const char *vlxCodeText(int code);
