// System information of the portability layer: a millisecond clock, the fully qualified host
// name, and a private indented trace on the standard error stream for debugging the layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cx_status.h"

// Milliseconds since 1970-01-01 UTC.
int64_t CxSystemGetTimestamp();
// The host name, replaced by its canonical name from the resolver when it has no '.' and the
// canonical name has one (truncated to size - 1 characters). A failure of either query gives
// ENOSYS, the short name staying in the buffer after a failed resolution. NULL buffer or size 0:
// EINVAL.
CxStatus CxSystemGetFQHostname(char *buffer, size_t size);

// Spaces written before each private trace line; not locked (one tracing thread).
extern int32_t CX_INTERNAL_TRACE_INDENT;

// "ENTER " plus the text, then indents by 3; the format supplies its own line end.
void cxIntlTraceEnter(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Indents back by 3, then "LEAVE " plus the text.
void cxIntlTraceLeave(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "... " plus the text.
void cxIntlTracePoint(const char *format, ...) __attribute__((format(printf, 1, 2)));
