// Directory listing, walks and trees. Paths are built whole and refused when they would not fit
// the limits the callers rely on (512 characters for walks, 1024 for removal and listing by
// suffix); a path is never cut.
#include "qel_dirwalk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qel_fileutil.h"
#include "qel_fileutil_trace.h"

namespace {

// Lists, walks, empties and creates directories. foreachDirEntry takes a complete listing through
// listDirectory before it calls back, so callbacks such as deleteFile may change the directory
// during the walk. qel_rmdir and getFiles read the directory stream directly instead. Return
// conventions differ: the listing, the walk and the callbacks give 0 to fail or stop, while
// qel_rmdir and qel_mkdir give 0 on success and getFiles gives a count or -1.
constexpr size_t kWalkPathLimit = 512;
constexpr size_t kPathBuffer = 1024;
// Applies only when parents are missing: a longer path still succeeds if the first plain mkdir
// does.
constexpr size_t kMkdirCopyMax = 511;

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct ListDeleter {
  void operator()(List *l) const { deleteList(l); }
};

bool isDotOrDotDot(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Appends text as one element of the list, zero-filled after its terminator; false when the
// element cannot hold it or no memory is left.
bool appendText(List *list, const std::string &text) {
  // One byte must remain for the terminator: an element of 1024 bytes takes at most 1023
  // characters.
  if (list == nullptr || text.size() >= list->elementSize) return false;
  std::vector<char> element(list->elementSize, '\0');
  std::memcpy(element.data(), text.data(), text.size());
  return append(list, element.data()) == 0;
}

}  // namespace

int listDirectory(const char *dir, List *list) {
  if (dir == nullptr || *dir == '\0') {
    QEL_TRACE_MIN(traceLoggers[TRACE_INVENTORY], "Error, null or empty directory", VLG_PARM_END);
    return 0;
  }
  DirHandle d(opendir(dir));
  if (!d) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INVENTORY], "Error, cannot open given directory: %s, errno: %d", VLG_PARM_STRING,
                  dir, VLG_PARM_INT, errno, VLG_PARM_END);
    return 0;
  }
  while (const dirent *e = readdir(d.get())) {
    // "." and ".." are listed too, so callers filter them. On failure the names already appended
    // stay in the list.
    if (!appendText(list, e->d_name)) return 0;
  }
  return 1;
}

int foreachDirEntry(const char *dir, DirEntryFn fn, char *arg, int recursive) {
  std::unique_ptr<List, ListDeleter> entries(createList(kPathBuffer));
  if (!entries) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "Could not create dir_contents list.", VLG_PARM_END);
    return 1;
  }
  if (!listDirectory(dir, entries.get())) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "Could not list %s .", VLG_PARM_STRING, dir, VLG_PARM_END);
    return 1;
  }
  // Stays 1 when there is nothing to visit, so an empty directory does not stop a walk that
  // recursed into it.
  int result = 1;
  for (void *e = getNext(entries.get(), nullptr); e != nullptr; e = getNext(entries.get(), e)) {
    const char *name = static_cast<const char *>(e);
    if (isDotOrDotDot(name)) continue;
    // The sum leaves out the terminator: 255 + 1 + 255 = 511 passes, one character more is refused
    // and ends the whole walk.
    if (std::strlen(dir) + 1 + std::strlen(name) >= kWalkPathLimit) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "Could not build full path %s%s%s . Buffer too small.", VLG_PARM_STRING,
                      dir, VLG_PARM_STRING, "/", VLG_PARM_STRING, name, VLG_PARM_END);
      return 0;
    }
    const std::string path = std::string(dir) + "/" + name;
    struct stat st;
    // An entry that vanished since the listing is skipped. stat follows symbolic links, so a link
    // to a directory counts as a directory.
    if (stat(path.c_str(), &st) != 0) continue;
    const int isDir = S_ISDIR(st.st_mode) ? 1 : 0;
    // A directory is reported before its contents, and a 0 from the callback unwinds through all
    // levels of the recursion.
    result = fn(dir, name, isDir, arg);
    if (result == 0) return 0;
    if (recursive && isDir) {
      result = foreachDirEntry(path.c_str(), fn, arg, recursive);
      if (result == 0) return 0;
    }
  }
  return result;
}

int copyFileToDir(const char *dir, const char *name, int isDir, char *arg) {
  if (arg == nullptr) return 0;
  // Giving 1 keeps the walk going past directories and past files whose directory equals arg. The
  // comparison is textual: "/a" and "/a/" differ.
  if (isDir || std::strcmp(dir, arg) == 0) return 1;
  if (1 + std::strlen(name) >= kWalkPathLimit) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "Could not build path %s%s%s . Buffer too small.", VLG_PARM_STRING, dir,
                    VLG_PARM_STRING, "/", VLG_PARM_STRING, name, VLG_PARM_END);
    return 0;
  }
  const std::string fileName = std::string("/") + name;
  moveFile(arg, fileName.c_str(), dir);
  return 1;
}

// Gives 1 whatever happens, so one file that cannot be removed does not end a foreachDirEntry
// walk.
int deleteFile(const char *dir, const char *name, int isDir, char * /*arg*/) {
  if (isDir) return 1;
  if (std::strlen(dir) + 1 + std::strlen(name) >= kPathBuffer) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_AGENT_CLI], "Could not build full file path for %s", VLG_PARM_STRING, name,
                    VLG_PARM_END);
    return 1;
  }
  const std::string path = std::string(dir) + "/" + name;
  QEL_TRACE_MIN(traceLoggers[TRACE_AGENT_CLI], "Removing %s", VLG_PARM_STRING, path.c_str(), VLG_PARM_END);
  if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_AGENT_CLI], "Error while removing %s, errno %d", VLG_PARM_STRING, path.c_str(),
                    VLG_PARM_INT, errno, VLG_PARM_END);
  }
  return 1;
}

int qel_rmdir(const char *dir) {
  if (dir == nullptr) return 1;
  if (rmdir(dir) == 0) return 0;
  // Only "not empty", for which systems may report either code, is worth emptying the directory
  // and trying again.
  if (errno != ENOTEMPTY && errno != EEXIST) return 1;
  {
    DirHandle d(opendir(dir));
    if (!d) return 1;
    const size_t dirLength = std::strlen(dir);
    const bool endsWithSlash = dirLength > 0 && dir[dirLength - 1] == '/';
    for (;;) {
      // readdir gives null both at the end and on failure; only an errno cleared beforehand tells
      // the two apart.
      errno = 0;
      const dirent *e = readdir(d.get());
      if (e == nullptr) {
        if (errno != 0) return 1;
        break;
      }
      if (isDotOrDotDot(e->d_name)) continue;
      const std::string path = std::string(dir) + (endsWithSlash ? "" : "/") + e->d_name;
      if (path.size() >= kPathBuffer) return 1;
      struct stat st;
      // lstat does not follow links: a link to a directory is itself unlinked and the target's
      // contents survive.
      if (lstat(path.c_str(), &st) != 0) return 1;
      // Other kinds, such as sockets and pipes, are left alone; the last rmdir then fails and the
      // result is 1.
      if (S_ISDIR(st.st_mode)) {
        if (qel_rmdir(path.c_str()) != 0) return 1;
      } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        if (unlink(path.c_str()) != 0) return 1;
      }
    }
  }
  return rmdir(dir) == 0 ? 0 : 1;
}

// Tries the whole path first and goes up only while the parent is missing: with just "/a" present,
// "/a/b/c" fails, the call for "/a/b" succeeds, then "/a/b/c" is made.
int qel_mkdir(const char *dir) {
  if (dir == nullptr) return 1;
  if (mkdir(dir, 0700) == 0) return 0;
  if (errno == EEXIST) return 0;
  if (errno != ENOENT) return 1;
  std::string copy = dir;
  if (copy.size() > kMkdirCopyMax) return 1;
  while (!copy.empty() && copy.back() == '/') copy.pop_back();
  // Trailing slashes had to go first, or the parent of "/a/b/" would come out as "/a/b" itself.
  const size_t cut = copy.rfind('/');
  if (cut == std::string::npos) return 1;
  if (qel_mkdir(copy.substr(0, cut).c_str()) != 0) return 1;
  // Another process may have made it meanwhile: present is as good as created.
  return mkdir(copy.c_str(), 0700) == 0 || errno == EEXIST ? 0 : 1;
}

// Collects full paths of regular files directly in dir. 0 means no match or a directory that
// cannot be opened; -1 means it stopped midway, with the paths found so far left in the list.
int getFiles(List *list, const char *dir, const char *suffix) {
  if (dir == nullptr) return 0;
  DirHandle d(opendir(dir));
  if (!d) return 0;
  const size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
  int count = 0;
  while (const dirent *e = readdir(d.get())) {
    if (isDotOrDotDot(e->d_name)) continue;
    const std::string path = std::string(dir) + "/" + e->d_name;
    if (path.size() >= kPathBuffer) return -1;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) continue;
    // The size test comes first because the unsigned subtraction would wrap for a path shorter
    // than the suffix.
    if (path.size() < suffixLength || path.compare(path.size() - suffixLength, suffixLength, suffix) != 0) continue;
    if (!appendText(list, path)) return -1;
    ++count;
  }
  return count;
}
