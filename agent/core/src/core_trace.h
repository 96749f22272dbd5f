// Trace and error lines of the daemon core: a component slot of traceLoggers, the source
// position, a format and typed parameters ended by VLG_PARM_END.
#pragma once
#include "qel_trace.h"

#define CORE_TRACE(component, ...) \
  VlgLogDebugMax(traceLoggers[component], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CORE_TRACE_MIN(component, ...) \
  VlgLogDebugMin(traceLoggers[component], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CORE_ERROR(component, ...) Error(traceLoggers[component], __FILE__, __func__, __LINE__, __VA_ARGS__)
