// Files through the portability layer: a descriptor handle, operations on files by name and the
// name helpers that turn '\' separators into '/'. Every descriptor is opened close-on-exec.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cx_status.h"

// An operating-system file descriptor held by the caller; -1 when not open.
typedef int32_t CxFile;

// Status of a named file; times are seconds since 1970-01-01 UTC.
struct CxFileInfo {
  uint64_t size;
  int64_t changeTime;
  int64_t modifyTime;
  int64_t accessTime;
};

// Size of the local buffer a name is copied into: a name fits with at most 254 characters.
inline constexpr size_t CX_FILE_NAME_MAX = 255;

// Opens the localized name with the system's open flags; a created file gets 0600 (OpenMode:
// the caller's bits), both subject to the umask. The descriptor or -1 is stored in *file.
// A NULL argument gives EINVAL, a name of 255 characters or more ENAMETOOLONG.
CxStatus CxFileOpen(CxFile *file, const char *name, int flags);
CxStatus CxFileOpenMode(CxFile *file, const char *name, int flags, int mode);
// One read or write of up to size bytes; the count done (0 at end of file) or -1 goes to *count.
CxStatus CxFileRead(CxFile *file, void *buffer, size_t size, long *count);
CxStatus CxFileWrite(CxFile *file, const void *buffer, size_t size, long *count);
// origin is SEEK_SET, SEEK_CUR or SEEK_END.
CxStatus CxFileSeek(CxFile *file, int64_t offset, int origin);
// Rewinds and truncates to 0 bytes; EINVAL when the file is afterwards not empty.
CxStatus CxFileTrunc(CxFile *file);
CxStatus CxFileGetSize(CxFile *file, uint64_t *size);
// Forces the data to stable storage.
CxStatus CxFileFlush(CxFile *file);
// Closes and sets *file to -1 even when the close fails.
CxStatus CxFileClose(CxFile *file);

// By name. GetSize and GetInfo use the name unchanged; Remove and Rename localize it.
CxStatus CxFileNameGetSize(const char *name, uint64_t *size);
CxStatus CxFileNameRemove(const char *name);
CxStatus CxFileNameRename(const char *oldName, const char *newName);
// EINVAL also for an empty name.
CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name);

// Copies at most size bytes of name (strncpy: no NUL when the name has size characters or more)
// and turns '\' into '/' up to the first NUL. 1 on success; 0 for NULL or a size of 0.
int CxFileNameLocalize(const char *name, char *buffer, size_t size);
// As BryStringNCpy, turning '\' into '/' among the first size bytes. 0 for a NULL argument.
int CxFileNameGetNative(const char *name, char *buffer, size_t size);
