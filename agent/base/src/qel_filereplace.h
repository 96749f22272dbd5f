// Replacing a file the agent rewrites: the new content goes to a uniquely named temporary file
// in the same directory, is flushed to disk and renamed over the old one, so that a crash or a
// failed write leaves the complete old file, and two writers never share a temporary file.
#pragma once
#include <cstdio>
#include <functional>

// Calls write with the temporary file open for writing; on true, flushes, syncs and renames it
// over path, giving it the old file's mode (or the mode a new file would get). False, with the
// temporary file removed and path untouched, when any step fails or write gives false.
bool qelReplaceFile(const char *path, const std::function<bool(FILE *)> &write);
