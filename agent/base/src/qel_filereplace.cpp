// Temporary file, fsync, rename. The directory is synced too, so that the rename itself
// survives a power loss. A crash can leave a temporary file behind, never a partial target.
#include "qel_filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The temporary file's name: the target's name, then this, whose final X's mkostemp replaces.
constexpr char kTempSuffix[] = ".tmpXXXXXX";

// True when name is one qelReplaceFile may have given a temporary file for a target named base.
bool temporaryNameOf(const std::string &name, const std::string &base) {
  const std::string suffix(kTempSuffix);
  const size_t fixed = suffix.find_last_not_of('X') + 1;
  if (name.size() != base.size() + suffix.size() || name.compare(0, base.size(), base) != 0 ||
      name.compare(base.size(), fixed, suffix, 0, fixed) != 0)
    return false;
  // mkostemp draws the replaced characters from letters and digits.
  for (size_t i = base.size() + fixed; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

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
  std::string temp = target + kTempSuffix;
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

int qelRemoveReplaceLeftovers(const char *path) {
  const std::string target(path);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const int dirFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  // The listing gets a descriptor of its own; the removals go through dirFd, by name in it.
  const int listFd = dup(dirFd);
  DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    close(dirFd);
    return -1;
  }
  int removed = 0;
  while (const dirent *e = readdir(dir)) {
    struct stat st;
    if (base.empty() || !temporaryNameOf(e->d_name, base)) continue;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        unlinkat(dirFd, e->d_name, 0) == 0)
      ++removed;
  }
  closedir(dir);
  close(dirFd);
  return removed;
}

int qelRemoveLinkedReplaceLeftovers(const char *path) {
  const std::string target = linkTarget(path);
  return target.empty() ? -1 : qelRemoveReplaceLeftovers(target.c_str());
}
