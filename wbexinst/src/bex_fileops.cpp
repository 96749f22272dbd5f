// File operations with journalling, and package extraction.
#include "bex_fileops.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_beneath.h"

// Wraps the bex_beneath operations in FmError results and records what gets created or moved in
// installer.eventLog. Extraction and copying both go through backupByRename first, then open the
// target with openTarget, write through writeAll and check the final close. Directories come from
// walkPath, behind createPath and createPathNew. Failures travel as plain numbers, which
// fmErrorToString turns into text, and extraction adds a sentence in installer.failure for most of
// its own.
const char *const BackupSuffix = ".bak";
const char *const ListSeparator = "|";

namespace {

// The position is the error code: the functions below return bare numbers such as 9 (rename) or 11
// (create directory). A text inserted in the middle would shift every later code, so add new ones
// at the end.
const char *const kFmErrorTexts[] = {
    "Ok",
    "Cannot open file for reading",
    "Cannot open file for writing",
    "Cannot create file",
    "Cannot read file",
    "Cannot write file",
    "Cannot write file (out of space)",
    "Access denied",
    "Cannot close file",
    "Cannot rename file",
    "Cannot delete file",
    "Cannot create directory",
    "Cannot remove directory",
    "Cannot change file permissions",
};

// Closes a descriptor on every early return; release() hands it over for a checked close.
struct Fd {
  // The struct owns the descriptor, and a copy of it would close the same number twice. A negative
  // value means nothing is open.
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// A new or truncated file for writing, never through a link.
int openTarget(const char *path) { return bexOpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }

// write(2) may take only part of the buffer: of 8192 bytes it might accept 5000, and the loop goes
// round again for the other 3192. A result of 0 sets no errno, so EIO is filled in for the callers
// that pass errno to errnoToFmError.
bool writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A link counts as present even when its target is missing, because the status is that of the
// link. Any failure, not just a missing file, reads as absent.
bool pathPresent(const std::string &path) {
  struct stat st;
  return bexStatus(path, &st) == 0;
}

// Compares whole components: "a/../b" and ".." match, "a..b" does not. The <= lets the last
// component be checked and handles an empty name without a match.
bool hasDotDotComponent(const std::string &name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Grows built one component at a time. For "/x/y/z" it checks or creates "/x", then "/x/y", and
// "/x/y/z" only with createLast. On failure the directories already made stay, each with its event
// logged and counted.
FmError walkPath(Installer &installer, const std::string &path, unsigned mode, bool createLast, int *count) {
  if (count != nullptr) *count = 0;
  std::string built;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos && !createLast) return 0;
    const bool last = slash == std::string::npos;
    built.append(path, start, last ? std::string::npos : slash - start);
    struct stat st;
    // The part before a leading slash is empty and is skipped, so an absolute path starts with its
    // first real name.
    if (!built.empty() && bexStatus(built, &st) == 0) {
      if (S_ISLNK(st.st_mode)) bexLinkRefused(built);
      if (!S_ISDIR(st.st_mode)) return 11;  // a file, or a link (never followed), in the way
    } else if (!built.empty()) {
      // errno still comes from bexStatus here, so nothing may be called in between. Only a missing
      // entry is created; any other error ends the walk.
      if (errno != ENOENT || createDirectory(built.c_str(), mode) != 0) return 11;
      logEvent(installer.eventLog, EVENT_DIR_CREATED, built);
      if (count != nullptr) ++*count;
    }
    if (last) return 0;
    built += '/';
    start = slash + 1;
  }
}

}  // namespace

const char *fmErrorToString(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof kFmErrorTexts / sizeof kFmErrorTexts[0])) return "Unknown error";
  return kFmErrorTexts[code];
}

// Must run straight after the failing call, before anything else can change errno.
int errnoToFmError() {
  switch (errno) {
    case EACCES: return 7;
    case ENOSPC: return 6;
    default: return 5;
  }
}

std::string getBackupName(const std::string &path) { return path + BackupSuffix; }

bool hasTrailingPathSeparator(const std::string &path) { return path.empty() || path.back() == '/'; }

// An empty dir gives "/name", not "name"; a dir that already ends in a slash gets no second one.
std::string makeFileName(const std::string &dir, const std::string &name) {
  return hasTrailingPathSeparator(dir) && !dir.empty() ? dir + name : dir + "/" + name;
}

std::string makeFileName_new(const std::string &dir, const std::string &name) {
  return name.empty() ? dir : makeFileName(dir, name);
}

// The target is truncated before the first read and keeps whatever was written when a later step
// fails, so cleaning up is left to the caller. Permissions are not copied.
FmError copyRawFile(const char *from, const char *to) {
  Fd in(bexOpenFile(from, O_RDONLY, 0));
  if (in.fd < 0) return 1;
  Fd out(openTarget(to));
  if (out.fd < 0) return 2;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 4;
    if (n == 0) break;
    if (!writeAll(out.fd, buf, static_cast<size_t>(n))) return errnoToFmError();
  }
  // Some file systems report a failed write only at close, so the result counts. release() keeps
  // the destructor from closing the number again.
  if (::close(out.release()) != 0) return errnoToFmError();
  return 0;
}

// Leaves path in place and copies it to the backup name, unlike backupByRename, which moves it
// away.
FmError backupFile(Installer &installer, const std::string &path) {
  // A second copy would overwrite the saved original with contents that may have changed since.
  if (installer.hasBackup(path)) return 0;
  const std::string backup = getBackupName(path);
  FmError rc = copyRawFile(path.c_str(), backup.c_str());
  struct stat st;  // the copy keeps the mode, so that a rollback brings the file back as it was
  if (rc == 0 && (bexStatus(path, &st) != 0 || bexChangeMode(backup, st.st_mode & 07777) != 0)) rc = 13;
  if (rc != 0) {
    (void)bexRemoveFile(backup);
    return rc;
  }
  // Logged only once the copy and its mode are complete. The two events match what backupByRename
  // followed by copyFile leaves in the log.
  logEvent(installer.eventLog, EVENT_BACKUP, path);
  logEvent(installer.eventLog, EVENT_FILE_CREATED, path);
  return 0;
}

// Returns 0 without doing anything when backups are off, path is absent or a backup is already
// recorded; the caller then truncates the existing file.
FmError backupByRename(Installer &installer, const std::string &path) {
  if (!installer.backupOnOverwrite || !pathPresent(path) || installer.hasBackup(path)) return 0;
  const std::string backup = getBackupName(path);
  struct stat st;
  // An old entry under the backup name is cleared first, since rename cannot put a file over a
  // directory. A link to a directory is not S_ISDIR here, so only the link goes.
  if (bexStatus(backup, &st) == 0) {
    if (S_ISDIR(st.st_mode)) (void)bexRemoveTree(backup);
    else (void)bexRemoveFile(backup);
  }
  if (bexRename(path, backup) != 0) return 9;
  logEvent(installer.eventLog, EVENT_BACKUP, path);
  return 0;
}

FmError copyFile(Installer &installer, const std::string &from, const std::string &to) {
  FmError rc = backupByRename(installer, to);
  if (rc != 0) return rc;
  rc = copyRawFile(from.c_str(), to.c_str());
  if (rc == 0) logEvent(installer.eventLog, EVENT_FILE_CREATED, to);
  return rc;
}

FmError changeFileMode(Installer &, const std::string &path, unsigned mode) {
  return bexChangeMode(path, mode) == 0 ? 0 : 13;
}

// Mode 0 stands for the default 0777, which the umask then narrows.
int createDirectory(const char *path, unsigned mode) { return bexMakeDir(path, mode != 0 ? mode : 0777) == 0 ? 0 : -1; }

int removeDirectory(const char *path) { return bexRemoveDir(path) == 0 ? 0 : -1; }

FmError createPath(Installer &installer, const std::string &path, unsigned mode) {
  return walkPath(installer, path, mode, false, nullptr);
}

FmError createPathNew(Installer &installer, const std::string &path, unsigned mode, int *count) {
  return walkPath(installer, path, mode, true, count);
}

FmError extractFile(Installer &installer, ZipFile &zip, const ZipEntry &entry, const std::string &target,
                    unsigned mode) {
  // The entry is opened before the backup, so one that cannot be opened leaves the existing target
  // where it is.
  std::unique_ptr<InputStream> in(zip.getEntryStream(&entry));
  if (!in) {
    installer.failure = "entry '" + entry.name + "': cannot be opened";
    return 1;
  }
  FmError rc = backupByRename(installer, target);
  if (rc != 0) return rc;
  Fd out(openTarget(target.c_str()));
  if (out.fd < 0) {
    installer.failure = "entry '" + entry.name + "': cannot write " + target;
    return 2;
  }
  // Logged as soon as the file exists, so a file left half written by a later error is already in
  // the event log.
  logEvent(installer.eventLog, EVENT_FILE_CREATED, target);
  char buf[8192];
  while (true) {
    const int n = in->read(buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      installer.failure = "entry '" + entry.name + "': " + (in->failure() != nullptr ? in->failure() : "bad data");
      return 4;
    }
    if (!writeAll(out.fd, buf, static_cast<size_t>(n))) {
      // The code is taken before the message is built, because string allocation may change errno.
      const FmError err = errnoToFmError();
      installer.failure = "entry '" + entry.name + "': cannot write " + target;
      return err;
    }
  }
  // Works on the open descriptor, not the path, and is not narrowed by the umask as the mode given
  // to open is. Mode 0 keeps the creation mode.
  if (mode != 0) (void)fchmod(out.fd, mode);
  if (::close(out.release()) != 0) return errnoToFmError();
  return rc;
}

// Handles entries in archive order and stops at the first error, keeping what was extracted.
// extractFile makes no parent directories, so they must exist or come earlier as directory
// entries.
FmError extractFiles(Installer &installer, ZipFile &zip, const std::string &prefix, const std::string &targetDir,
                     unsigned mode, const std::string *skipList, FILE *installLog) {
  for (const ZipEntry &entry : zip.getEntries()) {
    // The skip list is matched against the full entry name, prefix included.
    if (skipList != nullptr && isInList(*skipList, entry.name)) continue;
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = entry.name.substr(prefix.size());
    if (hasDotDotComponent(rest)) {
      installer.failure = "entry '" + entry.name + "': unsafe name";
      return 4;
    }
    std::string target = targetDir + "/" + rest;
    // An entry equal to the prefix leaves rest empty: with "/opt/x" the target becomes "/opt/x/",
    // which creates the target directory itself. A bare "/" is skipped below.
    for (size_t at; (at = target.find("//")) != std::string::npos;) target.erase(at, 1);
    if (target.size() <= 1) continue;
    FmError rc;
    // The trailing slash matters: createPath leaves out what follows the last slash, so
    // "/opt/x/lib/" still creates lib.
    if (target.back() == '/') {
      rc = createPath(installer, target, mode);
    } else {
      rc = extractFile(installer, zip, entry, target, mode);
      if (installLog != nullptr) std::fprintf(installLog, "%s\n", target.c_str());
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// Appends to names without clearing it, in readdir order, subdirectories included. A directory
// that cannot be opened gives 0, just like an empty one.
int enumerateFiles(const std::string &dir, std::vector<std::string> &names) {
  const int fd = bexOpenDir(dir);
  DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    // After a successful fdopendir the stream owns the descriptor and closedir closes it; only a
    // failed one leaves it to be closed here.
    if (fd >= 0) ::close(fd);
    return 0;
  }
  int count = 0;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
    ++count;
  }
  closedir(d);
  return count;
}

// Each name gets a separator on both sides, so adding a and b gives "|a||b|". isInList can then
// search for "|a|" without matching "|ab|". Names must not contain the separator.
void addToList(std::string &list, const std::string &name) { list += ListSeparator + name + ListSeparator; }

bool isInList(const std::string &list, const std::string &name) {
  return list.find(ListSeparator + name + ListSeparator) != std::string::npos;
}
