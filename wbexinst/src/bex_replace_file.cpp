// Whole-file rewrite through a temporary file and rename.
#include "bex_replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t currentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

int bexReplaceFile(const std::string &path, const std::string &data) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  struct stat old;
  if (stat(path.c_str(), &old) == 0) {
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
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) unlink(temp.c_str());
  return err;
}
