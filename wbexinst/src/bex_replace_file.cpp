// Whole-file rewrite through a temporary file and rename.
#include "bex_replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_beneath.h"

namespace {

mode_t currentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

int bexReplaceFile(const std::string &path, const std::string &data) {
  std::string name;
  const int dirFd = bexOpenParent(path, &name);
  if (dirFd < 0) return errno;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06lx", static_cast<unsigned long>(random()) & 0xffffff);
    temp = name + suffix;
    fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    close(dirFd);
    return err;
  }
  int err = 0;
  struct stat old;
  // A link in path's place is replaced itself: its target's mode and owner are not taken.
  if (fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give the file away; an ordinary user's file keeps its owner anyway.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  } else if (fchmod(fd, 0666 & ~currentUmask()) != 0) {
    err = errno;
  }
  for (size_t done = 0; err == 0 && done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) err = errno;
  if (err != 0) unlinkat(dirFd, temp.c_str(), 0);
  close(dirFd);
  return err;
}
