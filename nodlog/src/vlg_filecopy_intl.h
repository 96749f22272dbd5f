// Inside view of the file-copy handler: the extension record and the file list's names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VlgFileCopyExt {
  char *filesToCopy;  // names separated by blanks, "quoted" names may hold blanks; NULL: none
  char *zipFileName;  // ends in ".zip"; NULL: copy the files one by one
  char *zipCmdPath;   // absolute path of the zip program; NULL: none
};

// The names of a filesToCopy text in order, quotes removed and '\' read as '/'.
std::vector<std::string> vlgFileCopyNames(const char *files);
// 1 when name is an existing regular file.
bool vlgFileCopyExists(const std::string &name);
// The names that exist; each missing one is self-logged (key 162 with the handler name).
std::vector<std::string> vlgFileCopyValidate(const std::vector<std::string> &names,
                                             const char *handlerName);

// How long the zip program may run before it is killed (300 s); tests shorten it.
extern int64_t vlgFileCopyZipTimeoutMs;
