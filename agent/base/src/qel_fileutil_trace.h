// Shared by the file utilities: the source position and logger arguments of a trace call, and
// whole-descriptor reads and writes.
#pragma once
#include <unistd.h>

#include "qel_scoped.h"
#include "qel_trace.h"

#define QEL_FU_AT(component) traceLoggers[component], __FILE__, __func__, __LINE__

namespace qel_fileutil {

// The descriptor owner of the agent code.
using Fd = QelFd;

// Writes all bytes, resuming after interruptions and short writes; false on error.
bool writeAll(int fd, const void *data, size_t length);
// One read, resumed after interruptions; the read's result.
ssize_t readSome(int fd, void *data, size_t length);

}  // namespace qel_fileutil
