// Paths below the directories the administrator names (install home, common directory, registry
// directory): such a root is taken as named, links and all, since it is the administrator's
// choice; below it no link is followed, by any write, chmod, rename, read or removal of the
// installer. Every file operation of the installer goes through here.
#pragma once
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// One root and the operations relative to it. rel is a relative path below the root ("" or "."
// the root itself, empty and "." components ignored). Results: 0 (or a descriptor the caller
// closes), else -1 with errno: ELOOP when a link stands where a directory is needed or as the
// last component of an operation that would go through it (logged once, naming the path), EXDEV
// for an absolute rel or a ".." component.
class BexRoot {
 public:
  explicit BexRoot(std::string dir) : dir_(std::move(dir)) {}
  const std::string &path() const { return dir_; }

  // The directory holding rel's last component, as an O_PATH descriptor, and that name; for the
  // root itself its parent directory, reached as the administrator named it.
  int openParent(const std::string &rel, std::string *name) const;
  // A directory opened for reading (the root itself followed as named).
  int openDir(const std::string &rel) const;
  // open(2) of rel, never through a link; O_CLOEXEC is added.
  int openFile(const std::string &rel, int flags, mode_t mode) const;
  int makeDir(const std::string &rel, mode_t mode) const;
  // A link as last component is left alone (ELOOP); the root itself is followed.
  int changeMode(const std::string &rel, mode_t mode) const;
  // lstat(2) of rel (stat(2) of the root itself).
  int status(const std::string &rel, struct stat *st) const;
  // unlink(2)/rmdir(2): a link is removed itself.
  int removeFile(const std::string &rel) const;
  int removeDir(const std::string &rel) const;
  int renameTo(const std::string &from, const std::string &to) const;
  int makeLink(const std::string &target, const std::string &rel) const;

 private:
  std::string dir_;
};

// Adds a root the administrator named; full paths below it are resolved beneath it.
void bexAddRoot(const std::string &dir);
void bexClearRoots();
// The root for a full path and the path relative to it: the longest named root holding it; a
// path that is a named root or lies above one is taken as named (rel ""). Any other path is
// resolved from "/" (or from "." when relative) with no link followed.
BexRoot bexRootOf(const std::string &path, std::string *rel);

// The operations of BexRoot for full paths, through bexRootOf.
int bexOpenParent(const std::string &path, std::string *name);
int bexOpenDir(const std::string &path);
int bexOpenFile(const std::string &path, int flags, mode_t mode);
int bexMakeDir(const std::string &path, mode_t mode);
int bexChangeMode(const std::string &path, mode_t mode);
int bexStatus(const std::string &path, struct stat *st);
int bexRemoveFile(const std::string &path);
int bexRemoveDir(const std::string &path);
// Both paths below the same root, else EXDEV.
int bexRename(const std::string &from, const std::string &to);
int bexMakeLink(const std::string &target, const std::string &path);

// Called before each entry a tree removal deletes (path, false), and after the directory itself
// went (path, true).
using BexRemoveHook = std::function<void(const std::string &, bool)>;
// Deletes what the directory name below parentFd holds (subdirectories when recursive, else only
// empty ones), then the directory unless keep; a link in its place is deleted itself. path is
// its full name for the hook. True when everything went (a missing directory gives false).
bool bexRemoveTreeAt(int parentFd, const std::string &name, const std::string &path, bool recursive, bool keep,
                     const BexRemoveHook &hook);
// bexRemoveTreeAt of a full path, recursive, nothing kept.
bool bexRemoveTree(const std::string &path);

// How many links were refused so far (each logged): a step that must know whether it met one
// compares the count before and after.
unsigned bexRefusalCount();

// Logs and counts a link a caller found in the place of a directory it needed.
void bexLinkRefused(const std::string &path);

// Tests only: true makes every resolution take the O_NOFOLLOW walk instead of openat2.
void bexBeneathForceWalk(bool on);
