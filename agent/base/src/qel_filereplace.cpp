// Temporary file, fsync, rename. The directory is synced too, so that the rename itself
// survives a power loss. A crash can leave a temporary file behind, never a partial target.
#include "qel_filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
  FILE *f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (f == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links starting at path ends in: path itself when it is no link.
// A link's relative target counts from the link's directory. Empty, with errno set, when the
// chain does not end or a link cannot be read.
std::string linkTarget(const std::string &path) {
  constexpr int kMaxHops = 40;  // as the kernel's own limit on a lookup
  std::string at = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return {};
    if (size_t(n) >= to.size()) {
      errno = ENAMETOOLONG;
      return {};
    }
    to.resize(size_t(n));
    at = to[0] == '/' ? to : directoryOf(at) + "/" + to;
  }
  errno = ELOOP;
  return {};
}

}  // namespace

bool qelReplaceLinkedFile(const char *path, const std::function<bool(FILE *)> &write) {
  const std::string target = linkTarget(path);
  return !target.empty() && qelReplaceFile(target.c_str(), write);
}

bool qelReplaceFile(const char *path, const std::function<bool(FILE *)> &write) {
  std::string target(path);
  std::string temp = target + ".tmpXXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old;
  bool existed = stat(path, &old) == 0;
  mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());
  // The owner is kept where the process may give the file away (as root); otherwise the
  // rewriting process owns the new file, as it would own a file it created.
  if (existed && (old.st_uid != geteuid() || old.st_gid != getegid())) (void)!fchown(fd, old.st_uid, old.st_gid);
  FILE *f = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = write(f);
  ok = std::fflush(f) == 0 && ok;
  ok = ok && !std::ferror(f) && fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dir = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
