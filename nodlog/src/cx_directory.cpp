// Directory listing over the system's directory streams, opened close-on-exec.
#include "cx_directory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cx_filepath.h"

// Wraps a directory stream in a handle that is opened, read one name per call and then closed. The
// end of the listing is a success status with an empty name, so callers must test the name as well
// as the status.
CxStatus CxDirectoryOpen(CxDirectory *dir, const char *name) {
  if (dir == nullptr || name == nullptr) return cxStatusErr(EINVAL);
  CxFilePath path;
  if (CxInitFilePath(&path, name) != 1 || CxFilePathIsDir(&path) != 0) {
    return cxStatusErr(EINVAL);
  }
  *dir = nullptr;
  int fd = ::open(path.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return cxStatusErr(errno);
  DIR *stream = ::fdopendir(fd);
  if (stream == nullptr) {
    // Saved first because close may overwrite errno; fdopendir takes over fd only when it
    // succeeds.
    int err = errno;
    ::close(fd);
    return cxStatusErr(err);
  }
  *dir = stream;
  return cxStatusOk();
}

CxStatus CxDirectoryGetNext(CxDirectory *dir, char *name, size_t size) {
  if (dir == nullptr || name == nullptr || *dir == nullptr) return cxStatusErr(EINVAL);
  name[0] = '\0';
  // readdir returns NULL both at the end and on failure; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  struct dirent *entry = ::readdir(*dir);
  if (entry == nullptr) return errno != 0 ? cxStatusErr(errno) : cxStatusOk();
  std::strncat(name, entry->d_name, size);
  return cxStatusOk();
}

CxStatus CxDirectoryClose(CxDirectory *dir) {
  if (dir == nullptr) return cxStatusErr(EINVAL);
  if (*dir == nullptr) return cxStatusErr(EINVAL);
  CxStatus st = ::closedir(*dir) != 0 ? cxStatusErr(errno) : cxStatusOk();
  *dir = nullptr;
  return st;
}
