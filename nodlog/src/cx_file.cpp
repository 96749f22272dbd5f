// Files by descriptor and by name. A name is copied into a local buffer of CX_FILE_NAME_MAX
// bytes first; one that does not fit is refused rather than passed on unterminated.
#include "cx_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bry_string.h"

namespace {

// Localizes name into buf (CX_FILE_NAME_MAX bytes): success, or ENAMETOOLONG.
CxStatus localizeName(const char *name, char *buf) {
  CxFileNameLocalize(name, buf, CX_FILE_NAME_MAX);
  // The copy pads short names with NULs, so the last byte is NUL exactly when the name and its
  // terminator fit. With a buffer of 8, "abcdefg" passes, while "abcdefgh" leaves 'h' there and is
  // refused.
  if (buf[CX_FILE_NAME_MAX - 1] != '\0') return cxStatusErr(ENAMETOOLONG);
  return cxStatusOk();
}

// Must be called straight after the failing call, before anything else can change errno.
CxStatus errnoStatus() { return cxStatusErr(errno); }

}  // namespace

CxStatus CxFileOpen(CxFile *file, const char *name, int flags) {
  // The mode matters only when flags ask for a file to be created: owner read and write, further
  // reduced by the process umask.
  return CxFileOpenMode(file, name, flags, 0600);
}

CxStatus CxFileOpenMode(CxFile *file, const char *name, int flags, int mode) {
  if (file == nullptr || name == nullptr) return cxStatusErr(EINVAL);
  *file = -1;
  char local[CX_FILE_NAME_MAX];
  CxStatus st = localizeName(name, local);
  if (!cxStatusIsOk(st)) return st;
  int fd = ::open(local, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  *file = fd;
  return fd < 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileRead(CxFile *file, void *buffer, size_t size, long *count) {
  if (file == nullptr || buffer == nullptr || count == nullptr) return cxStatusErr(EINVAL);
  // Fewer bytes than size is still a success, and a count of 0 for a nonzero size means end of
  // file. On failure the count becomes -1.
  ssize_t n = ::read(*file, buffer, size);
  *count = static_cast<long>(n);
  return n < 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileWrite(CxFile *file, const void *buffer, size_t size, long *count) {
  if (file == nullptr || buffer == nullptr || count == nullptr) return cxStatusErr(EINVAL);
  // A write may be partial and still succeed, so the caller must compare the count with size and
  // send the rest.
  ssize_t n = ::write(*file, buffer, size);
  *count = static_cast<long>(n);
  return n < 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileSeek(CxFile *file, int64_t offset, int origin) {
  if (file == nullptr) return cxStatusErr(EINVAL);
  if (::lseek(*file, static_cast<off_t>(offset), origin) == static_cast<off_t>(-1)) {
    return errnoStatus();
  }
  return cxStatusOk();
}

CxStatus CxFileTrunc(CxFile *file) {
  if (file == nullptr) return cxStatusErr(EINVAL);
  CxStatus st = cxStatusOk();
  // ftruncate does not move the file offset. Without this rewind, the next write would land at the
  // old position and leave a gap of zeros before it. A descriptor that cannot seek is not
  // truncated.
  if (::lseek(*file, 0, SEEK_SET) == static_cast<off_t>(-1)) {
    st = errnoStatus();
  } else if (::ftruncate(*file, 0) != 0) {
    st = errnoStatus();
  }
  struct stat sb;
  // Checks the outcome whatever happened above: bytes still present give EINVAL in place of an
  // earlier error, while a size of 0 keeps the earlier status.
  if (::fstat(*file, &sb) != 0) {
    st = errnoStatus();
  } else if (sb.st_size != 0) {
    st = cxStatusErr(EINVAL);
  }
  return st;
}

CxStatus CxFileGetSize(CxFile *file, uint64_t *size) {
  if (file == nullptr || size == nullptr) return cxStatusErr(EINVAL);
  struct stat sb;
  if (::fstat(*file, &sb) != 0) return errnoStatus();
  *size = static_cast<uint64_t>(sb.st_size);
  return cxStatusOk();
}

CxStatus CxFileFlush(CxFile *file) {
  if (file == nullptr) return cxStatusErr(EINVAL);
  // Waits until the system has passed the file's data to the device; there is no user-space buffer
  // here to empty.
  return ::fsync(*file) != 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileClose(CxFile *file) {
  if (file == nullptr) return cxStatusErr(EINVAL);
  int rc = ::close(*file);
  // The status is taken before the handle is reset. The handle becomes -1 even when close fails,
  // so a repeated close cannot hit a descriptor number that has since been reused.
  CxStatus st = rc != 0 ? errnoStatus() : cxStatusOk();
  *file = -1;
  return st;
}

CxStatus CxFileNameGetSize(const char *name, uint64_t *size) {
  if (name == nullptr || size == nullptr) return cxStatusErr(EINVAL);
  struct stat sb;
  if (::stat(name, &sb) != 0) return errnoStatus();
  *size = static_cast<uint64_t>(sb.st_size);
  return cxStatusOk();
}

CxStatus CxFileNameRemove(const char *name) {
  if (name == nullptr) return cxStatusErr(EINVAL);
  char local[CX_FILE_NAME_MAX];
  CxStatus st = localizeName(name, local);
  if (!cxStatusIsOk(st)) return st;
  // remove also deletes an empty directory, not just files.
  return std::remove(local) != 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileNameRename(const char *oldName, const char *newName) {
  if (oldName == nullptr || newName == nullptr) return cxStatusErr(EINVAL);
  char from[CX_FILE_NAME_MAX];
  char to[CX_FILE_NAME_MAX];
  CxStatus st = localizeName(oldName, from);
  // Both names are converted and checked before the rename, so one that is too long leaves the
  // file system untouched.
  if (cxStatusIsOk(st)) st = localizeName(newName, to);
  if (!cxStatusIsOk(st)) return st;
  // An existing target file is replaced, and a move to another file system fails with EXDEV.
  return std::rename(from, to) != 0 ? errnoStatus() : cxStatusOk();
}

CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name) {
  if (info == nullptr || name == nullptr || name[0] == '\0') return cxStatusErr(EINVAL);
  struct stat sb;
  if (::stat(name, &sb) != 0) return errnoStatus();
  info->size = static_cast<uint64_t>(sb.st_size);
  // st_ctime is the last change of the inode, such as its mode or owner, not the creation time.
  // All three times are in whole seconds.
  info->changeTime = static_cast<int64_t>(sb.st_ctime);
  info->modifyTime = static_cast<int64_t>(sb.st_mtime);
  info->accessTime = static_cast<int64_t>(sb.st_atime);
  return cxStatusOk();
}

int CxFileNameLocalize(const char *name, char *buffer, size_t size) {
  if (name == nullptr || buffer == nullptr || size == 0) return 0;
  BryStringNCpy(buffer, name, size);
  // The size bound is needed because a name that fills the buffer has no NUL to stop at. The
  // result is still 1 then; localizeName detects the case by the last byte.
  for (size_t i = 0; i < size && buffer[i] != '\0'; ++i) {
    if (buffer[i] == '\\') buffer[i] = '/';
  }
  return 1;
}

int CxFileNameGetNative(const char *name, char *buffer, size_t size) {
  if (name == nullptr || buffer == nullptr) return 0;
  // A zero size succeeds without touching the buffer, whereas CxFileNameLocalize returns 0 for it.
  if (size == 0) return 1;
  BryStringNCpy(buffer, name, size);
  // Scanning all size bytes is possible because the copy has filled the rest with NULs.
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\\') buffer[i] = '/';
  }
  return 1;
}
