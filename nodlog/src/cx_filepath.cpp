// Path records and recursive directory creation.
#include "cx_filepath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns text into a path record and runs file-system calls on it. CxInitFilePath normalises
// separators and records the length and the last separator, which the queries and the parent split
// depend on. CxFilePathMkdirs climbs to parents recursively while the directory check answers
// ENOENT, then creates directories on the way back. The queries and CxFilePathMkdirs return 0 or
// an errno value, whereas init and parent return 1 for success.
inline constexpr int32_t kPathPositions = 255;

bool usable(const CxFilePath *path) { return path != nullptr && path->length >= 1; }

// Sets the permission bits through a descriptor that refuses a symbolic link, so a link planted
// in place of the directory does not pass the change on to its target. Errors are ignored: the
// directory exists either way.
void setModeNoFollow(const char *dir, int mode) {
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
}

}  // namespace

// The length stays -1 until a terminator is found in positions 0 to 254, so the longest accepted
// text has 254 characters and the queries answer EINVAL for anything longer.
int CxInitFilePath(CxFilePath *path, const char *text) {
  if (path == nullptr) return 0;
  path->length = -1;
  path->lastSeparator = -1;
  if (text == nullptr) return 0;
  for (int32_t i = 0; i < kPathPositions; ++i) {
    char c = text[i];
    if (c == '\\' || c == '/') {
      path->path[i] = '/';
      path->lastSeparator = i;
    } else {
      path->path[i] = c;
    }
    if (c == '\0') {
      path->length = i;
      return 1;
    }
  }
  path->path[kPathPositions] = '\0';
  return 0;
}

int CxFilePathIsDir(const CxFilePath *path) {
  if (!usable(path)) return EINVAL;
  struct stat sb;
  if (::stat(path->path, &sb) != 0) return errno;
  return S_ISDIR(sb.st_mode) ? 0 : ENOTDIR;
}

int CxFilePathExists(const CxFilePath *path) {
  if (!usable(path)) return EINVAL;
  struct stat sb;
  return ::stat(path->path, &sb) != 0 ? errno : 0;
}

int CxFilePathParent(const CxFilePath *path, CxFilePath *parent) {
  if (path == nullptr || parent == nullptr || path->length < 0 || path->lastSeparator < 0) {
    return 0;
  }
  int32_t end = path->lastSeparator;
  for (int32_t i = 0; i < end; ++i) parent->path[i] = path->path[i];
  parent->path[end] = '\0';
  parent->length = end;
  parent->lastSeparator = -1;
  // The scan starts at the new terminator: "a/b/c" is cut at 3 and the parent "a/b" gets separator
  // 1.
  for (int32_t i = end; i >= 0; --i) {
    if (parent->path[i] == '/') {
      parent->lastSeparator = i;
      break;
    }
  }
  return 1;
}

int CxFilePathMkdirs(const CxFilePath *path, int mode) {
  int r = CxFilePathIsDir(path);
  // An existing directory returns 0 here and keeps its mode.
  if (r != ENOENT) return r;
  CxFilePath parent;
  if (CxFilePathParent(path, &parent) == 1) {
    r = CxFilePathMkdirs(&parent, mode);
    if (r != 0) return r;
  }
  int made = ::mkdir(path->path, static_cast<mode_t>(mode));
  int err = made != 0 ? errno : 0;
  // EEXIST covers another process creating the directory after the check. The mode is set again
  // because mkdir applies the umask: 0777 under 022 would stay 0755.
  if (made == 0 || err == EEXIST) {
    setModeNoFollow(path->path, mode);
    return 0;
  }
  return err;
}
