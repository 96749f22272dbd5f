// Shared by the file utilities: the trace loggers and the descriptor owner (QelFd), and
// whole-descriptor reads and writes.
#pragma once
#include <unistd.h>

#include "qel_scoped.h"
#include "qel_trace.h"

namespace qel_fileutil {

// Writes all bytes, resuming after interruptions and short writes; false on error.
bool writeAll(int fd, const void *data, size_t length);
// One read, resumed after interruptions; the read's result.
ssize_t readSome(int fd, void *data, size_t length);

}  // namespace qel_fileutil
