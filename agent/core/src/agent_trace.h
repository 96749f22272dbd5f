// Trace shorthands of the daemon core: the shared trace family on a component's slot of
// traceLoggers.
#pragma once
#include "qel_trace.h"

#define CORE_MIN(comp, ...) QEL_TRACE_MIN(traceLoggers[comp], __VA_ARGS__)
#define CORE_MID(comp, ...) QEL_TRACE_MID(traceLoggers[comp], __VA_ARGS__)
#define CORE_MAX(comp, ...) QEL_TRACE_MAX(traceLoggers[comp], __VA_ARGS__)
#define CORE_ERR(comp, ...) QEL_TRACE_ERROR(traceLoggers[comp], __VA_ARGS__)
