// Path records of the portability layer: a bounded path text with '/' separators, its parent,
// status queries and the creation of a directory with all its missing ancestors.
#pragma once
#include <cstdint>

struct CxFilePath {
  char path[256];         // separators written as '/', NUL-terminated, at most 254 characters
  int32_t length;         // index of the NUL; -1 when the record holds no valid path
  int32_t lastSeparator;  // index of the last '/'; -1 when there is none
};

// 1 when the whole text with its NUL fitted in 255 positions; 0 otherwise (record invalid).
// A NULL record gives 0 and touches nothing.
int CxInitFilePath(CxFilePath *path, const char *text);
// 0 for a directory, ENOTDIR for anything else, the status query's errno (ENOENT when missing),
// EINVAL for a NULL record or a length below 1.
int CxFilePathIsDir(const CxFilePath *path);
// 0 when the path exists, else the status query's errno; EINVAL as above.
int CxFilePathExists(const CxFilePath *path);
// Fills parent with everything before the last separator and returns 1; 0 (parent untouched)
// for a NULL or invalid record or a path without separator. The parent of /x is the empty path.
int CxFilePathParent(const CxFilePath *path, CxFilePath *parent);
// Creates the directory and its missing ancestors, each with the permission bits mode whatever
// the umask. 0 on success or when it exists; else an error number (EINVAL for a missing
// directory directly under the root, whose parent is the empty path).
int CxFilePathMkdirs(const CxFilePath *path, int mode);
