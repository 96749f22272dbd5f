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

// As qelReplaceFile, for a file an administrator may keep elsewhere and link to: when path is
// a symbolic link (or a chain of them), the file it ends in is replaced, in that file's own
// directory and keeping that file's mode, and the links stay. False also for a chain that does
// not end (errno ELOOP).
bool qelReplaceLinkedFile(const char *path, const std::function<bool(FILE *)> &write);

// Removes what replacements of path that never finished (the process killed between making the
// temporary file and renaming it) left beside it: the regular files in path's directory with
// the names qelReplaceFile gives its temporary files for path, and nothing else. Only for a
// caller that knows no replacement of path runs meanwhile. The number of files removed, or -1
// when the directory cannot be opened.
int qelRemoveReplaceLeftovers(const char *path);
// The same beside the file path's links end in, where qelReplaceLinkedFile makes them.
int qelRemoveLinkedReplaceLeftovers(const char *path);
