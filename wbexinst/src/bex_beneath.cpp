// Resolution beneath a named root: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the
// kernel has it, else a walk of O_NOFOLLOW | O_DIRECTORY opens; the last component is then
// reached with the *at calls on the opened directory.
#include "bex_beneath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "bex_settings.h"

namespace {

// Makes openBelow skip openat2 and walk component by component even where the kernel has the call;
// set through bexBeneathForceWalk.
bool gForceWalk = false;
bool gNoOpenat2 = false;  // set once the kernel (or a filter) refuses the call
// Held in normalised form and without duplicates, since bexRootOf compares them with paths as
// plain text.
std::vector<std::string> gRoots;

// Owns a descriptor and closes it on scope exit; a negative value stands for a failed open and is
// left alone. Not copyable, because two owners would close the same number twice.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

// Collapses repeated "/" and drops a final one (but for "/" itself).
std::string normalised(const std::string &path) {
  std::string out;
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The components of rel; false (errno EXDEV) for an absolute rel or a ".." component.
bool split(const std::string &rel, std::vector<std::string> &parts) {
  if (!rel.empty() && rel[0] == '/') {
    errno = EXDEV;
    return false;
  }
  // Empty and "." parts are dropped, so "a//./b" gives a and b, and an empty rel gives no parts,
  // which the callers take as the root itself.
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    // Refused even where the path would stay below the root, as in "a/../b".
    if (part == "..") {
      errno = EXDEV;
      return false;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return true;
}

// Running total that nothing here resets; a caller can compare bexRefusalCount before and after a
// step.
unsigned gRefusals = 0;

void refuse(const std::string &root, const std::string &rel) {
  ++gRefusals;
  bexLog("*** Error: link not followed: '" + normalised(root + "/" + rel) + "' is reached through a link below '" +
         root + "'");
  // Set last, because writing the log line may change errno.
  errno = ELOOP;
}

// The directory of the first n parts below rootFd, no link followed: a descriptor with flags
// (O_PATH or O_RDONLY), or -1 (ELOOP for a link on the way).
int openBelow(int rootFd, const std::vector<std::string> &parts, size_t n, int flags) {
  const int want = flags | O_DIRECTORY | O_CLOEXEC;
  // Opening "." yields a descriptor of the caller's own with the wanted access; rootFd itself is
  // O_PATH and cannot be listed.
  if (n == 0) return openat(rootFd, ".", want);
  if (!gForceWalk && !gNoOpenat2) {
    std::string joined;
    for (size_t i = 0; i < n; ++i) joined += (i ? "/" : "") + parts[i];
    open_how how{};
    how.flags = static_cast<uint64_t>(want);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, rootFd, joined.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Only a missing or forbidden call leads to the walk. Any other error, such as ELOOP for a
    // link, is the answer and must not be retried another way.
    if (errno != ENOSYS && errno != EPERM) return -1;
    gNoOpenat2 = true;
  }
  // The walk closes cur at each step, so it starts from a duplicate and leaves the caller's rootFd
  // open.
  int cur = dup(rootFd);
  for (size_t i = 0; cur >= 0 && i < n; ++i) {
    const int next = openat(cur, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // With O_DIRECTORY a link fails as "not a directory", so the entry is examined to tell a
      // link from a plain file. The first error is saved because fstatat and close may overwrite
      // it.
      const int err = errno;
      struct stat st;
      const bool link = fstatat(cur, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      ::close(cur);
      errno = link ? ELOOP : err;
      return -1;
    }
    ::close(cur);
    cur = next;
  }
  // The walk ends on an O_PATH descriptor; a caller that wants to read the directory needs it
  // reopened through ".".
  if (cur < 0 || (flags & O_PATH) != 0) return cur;
  const int fd = openat(cur, ".", want);
  ::close(cur);
  return fd;
}

// Links in the root's own path are followed; the ban applies only to what lies below it.
int openRoot(const std::string &dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Splits by text alone: "/a/b" gives "/a" and b, "/a" gives "/" and a, and "b" gives "." and b.
std::string parentOf(const std::string &path, std::string *name) {
  const std::string p = normalised(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *name = p;
    return ".";
  }
  *name = p.substr(slash + 1);
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Runs op on (parent descriptor, last name) of rel; -1 with errno when either cannot be had.
template <typename Op>
int atParent(const BexRoot &root, const std::string &rel, Op op) {
  std::string name;
  Fd parent(root.openParent(rel, &name));
  if (parent.fd < 0) return -1;
  return op(parent.fd, name);
}

// A rel that split rejects gives false here, and the atParent call that follows then fails on it
// with EXDEV.
bool isRootItself(const std::string &rel) {
  std::vector<std::string> parts;
  return split(rel, parts) && parts.empty();
}

}  // namespace

// Returns an O_PATH descriptor that the caller must close. The last component is not looked at, so
// whether a link there is followed depends on the call made with name.
int BexRoot::openParent(const std::string &rel, std::string *name) const {
  std::vector<std::string> parts;
  if (!split(rel, parts)) return -1;
  // The root itself was meant, so its parent comes from the text of dir_ and is opened with links
  // followed. "/" has no parent to offer.
  if (parts.empty()) {
    if (normalised(dir_) == "/") {
      errno = EINVAL;
      return -1;
    }
    return ::open(parentOf(dir_, name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  Fd root(openRoot(dir_));
  if (root.fd < 0) return -1;
  const int fd = openBelow(root.fd, parts, parts.size() - 1, O_PATH);
  if (fd < 0) {
    if (errno == ELOOP) refuse(dir_, rel);
    return -1;
  }
  *name = parts.back();
  return fd;
}

// Unlike openParent, this resolves the last component too, so a link in that place is also
// refused. The descriptor is readable and can be listed.
int BexRoot::openDir(const std::string &rel) const {
  std::vector<std::string> parts;
  if (!split(rel, parts)) return -1;
  Fd root(openRoot(dir_));
  if (root.fd < 0) return -1;
  const int fd = openBelow(root.fd, parts, parts.size(), O_RDONLY);
  if (fd < 0 && errno == ELOOP) refuse(dir_, rel);
  return fd;
}

int BexRoot::openFile(const std::string &rel, int flags, mode_t mode) const {
  return atParent(*this, rel, [&](int dirFd, const std::string &name) {
    const int fd = openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // Reached only when the parent was opened; a link further up was already logged by openParent,
    // so one call counts one refusal.
    if (fd < 0 && errno == ELOOP) refuse(dir_, rel);
    return fd;
  });
}

int BexRoot::makeDir(const std::string &rel, mode_t mode) const {
  if (isRootItself(rel)) return ::mkdir(dir_.c_str(), mode);
  return atParent(*this, rel, [&](int dirFd, const std::string &name) { return mkdirat(dirFd, name.c_str(), mode); });
}

// A link as last component gives ELOOP without a log line or a count, unlike openFile.
int BexRoot::changeMode(const std::string &rel, mode_t mode) const {
  if (isRootItself(rel)) return ::chmod(dir_.c_str(), mode);
  return atParent(*this, rel, [&](int dirFd, const std::string &name) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    const int rc = fchmodat(dirFd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
    if (rc != 0 && errno == EOPNOTSUPP) errno = ELOOP;  // swapped for a link meanwhile
    return rc;
  });
}

// A link as last component is reported as a link, while the root itself is reported as what it
// leads to.
int BexRoot::status(const std::string &rel, struct stat *st) const {
  if (isRootItself(rel)) return ::stat(dir_.c_str(), st);
  return atParent(*this, rel,
                  [&](int dirFd, const std::string &name) { return fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW); });
}

// A link is removed itself and its target stays; a directory makes the call fail.
int BexRoot::removeFile(const std::string &rel) const {
  return atParent(*this, rel, [&](int dirFd, const std::string &name) { return unlinkat(dirFd, name.c_str(), 0); });
}

int BexRoot::removeDir(const std::string &rel) const {
  return atParent(*this, rel,
                  [&](int dirFd, const std::string &name) { return unlinkat(dirFd, name.c_str(), AT_REMOVEDIR); });
}

// Both parents are open before the rename. A link standing at the target name is replaced, not
// followed.
int BexRoot::renameTo(const std::string &from, const std::string &to) const {
  std::string fromName, toName;
  Fd fromDir(openParent(from, &fromName));
  if (fromDir.fd < 0) return -1;
  Fd toDir(openParent(to, &toName));
  if (toDir.fd < 0) return -1;
  return renameat(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str());
}

// Only the place of the new link is resolved beneath the root; target is stored as given,
// unchecked.
int BexRoot::makeLink(const std::string &target, const std::string &rel) const {
  return atParent(*this, rel,
                  [&](int dirFd, const std::string &name) { return symlinkat(target.c_str(), dirFd, name.c_str()); });
}

void bexAddRoot(const std::string &dir) {
  const std::string root = normalised(dir);
  if (root.empty()) return;
  for (const std::string &r : gRoots)
    if (r == root) return;
  gRoots.push_back(root);
}

void bexClearRoots() { gRoots.clear(); }

// Chooses the root for a path and stores the remainder in rel. With roots /opt and /opt/bex,
// "/opt/bex/bin/x" gives root /opt/bex and rel "bin/x".
BexRoot bexRootOf(const std::string &path, std::string *rel) {
  const std::string p = normalised(path);
  const std::string *best = nullptr;
  for (const std::string &r : gRoots) {
    // The test for a "/" after the match keeps "/op" from passing as a directory above "/opt/bex",
    // while "/opt" does pass.
    if (p == r || (r.size() > p.size() && r.compare(0, p.size(), p) == 0 && (p == "/" || r[p.size()] == '/'))) {
      rel->clear();  // a named root, or a directory above one: as the administrator named it
      return BexRoot(p);
    }
    // The root "/" needs its own test, as it already ends with the separator that is looked for
    // after other roots.
    const bool below = r == "/" ? p.size() > 1 && p[0] == '/'
                                : p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
    if (below && (best == nullptr || r.size() > best->size())) best = &r;
  }
  if (best != nullptr) {
    *rel = p.substr(*best == "/" ? 1 : best->size() + 1);
    return BexRoot(*best);
  }
  // No named root covers the path, so it is resolved from "/" and a link anywhere along it is
  // refused; a relative path starts at the working directory.
  if (!p.empty() && p[0] == '/') {
    *rel = p.substr(1);
    return BexRoot("/");
  }
  *rel = p;
  return BexRoot(".");
}

// Body of the wrappers below; each must name its parameter path, and call may use rel.
#define BEX_BY_PATH(call)             \
  std::string rel;                    \
  const BexRoot root = bexRootOf(path, &rel); \
  return root.call

int bexOpenParent(const std::string &path, std::string *name) { BEX_BY_PATH(openParent(rel, name)); }
int bexOpenDir(const std::string &path) { BEX_BY_PATH(openDir(rel)); }
int bexOpenFile(const std::string &path, int flags, mode_t mode) { BEX_BY_PATH(openFile(rel, flags, mode)); }
int bexMakeDir(const std::string &path, mode_t mode) { BEX_BY_PATH(makeDir(rel, mode)); }
int bexChangeMode(const std::string &path, mode_t mode) { BEX_BY_PATH(changeMode(rel, mode)); }
int bexStatus(const std::string &path, struct stat *st) { BEX_BY_PATH(status(rel, st)); }
int bexRemoveFile(const std::string &path) { BEX_BY_PATH(removeFile(rel)); }
int bexRemoveDir(const std::string &path) { BEX_BY_PATH(removeDir(rel)); }
int bexMakeLink(const std::string &target, const std::string &path) { BEX_BY_PATH(makeLink(target, rel)); }

#undef BEX_BY_PATH

int bexRename(const std::string &from, const std::string &to) {
  std::string fromRel, toRel;
  const BexRoot a = bexRootOf(from, &fromRel), b = bexRootOf(to, &toRel);
  // Happens for instance when the root /opt/bex is renamed to /opt/bex.bak, which lies outside it
  // and resolves from "/".
  if (a.path() != b.path()) {
    // Two roots (a named root and a path above it): each side resolved on its own.
    std::string fromName, toName;
    Fd fromDir(a.openParent(fromRel, &fromName));
    if (fromDir.fd < 0) return -1;
    Fd toDir(b.openParent(toRel, &toName));
    if (toDir.fd < 0) return -1;
    return renameat(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str());
  }
  return a.renameTo(fromRel, toRel);
}

// Deletes by parentFd and name; path serves only the hook. The hook runs before a file or link is
// deleted, but after the directory itself is removed. A failure does not stop the loop, it only
// turns the result false.
bool bexRemoveTreeAt(int parentFd, const std::string &name, const std::string &path, bool recursive, bool keep,
                     const BexRemoveHook &hook) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st;
    // A link in place of the directory is deleted itself, even with keep; a missing name or a
    // plain file gives false.
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (hook) hook(path, false);
    return unlinkat(parentFd, name.c_str(), 0) == 0;
  }
  DIR *d = fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  // The names are collected first, because deleting entries while readdir is running could make it
  // miss some.
  while (const dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  bool result = true;
  // Borrowed from d, which took over fd, so closedir closes both and dirFd must not be used after
  // it.
  const int dirFd = dirfd(d);
  for (const std::string &entry : names) {
    const std::string entryPath = path == "/" ? "/" + entry : path + "/" + entry;
    struct stat st;
    if (fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = false;
      continue;
    }
    // The status was taken without following links, so a link to a directory is unlinked below and
    // never entered.
    if (S_ISDIR(st.st_mode) && recursive) {
      if (!bexRemoveTreeAt(dirFd, entry, entryPath, true, keep, hook)) result = false;
      continue;
    }
    if (hook) hook(entryPath, false);
    // Without recursive, an empty subdirectory goes even when keep is set, and one with contents
    // makes the result false.
    if (unlinkat(dirFd, entry.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) result = false;
  }
  closedir(d);
  if (keep) return result;
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
  if (hook) hook(path, true);
  return result;
}

bool bexRemoveTree(const std::string &path) {
  std::string name;
  Fd parent(bexOpenParent(path, &name));
  if (parent.fd < 0) return false;
  return bexRemoveTreeAt(parent.fd, name, normalised(path), true, false, nullptr);
}

unsigned bexRefusalCount() { return gRefusals; }

// For a caller that found the link itself; unlike refuse it does not set errno.
void bexLinkRefused(const std::string &path) {
  ++gRefusals;
  bexLog("*** Error: link not followed: '" + normalised(path) + "' is a link");
}

void bexBeneathForceWalk(bool on) { gForceWalk = on; }
