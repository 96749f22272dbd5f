// Trace shorthands of the daemon core: each names the component slot of traceLoggers.
#pragma once
#include "qel_trace.h"

#define CORE_MIN(comp, ...) VlgLogDebugMin(traceLoggers[comp], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CORE_MID(comp, ...) VlgLogDebugMid(traceLoggers[comp], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CORE_MAX(comp, ...) VlgLogDebugMax(traceLoggers[comp], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CORE_ERR(comp, ...) Error(traceLoggers[comp], __FILE__, __func__, __LINE__, __VA_ARGS__)
