// File operations of the agent. Copies and rewrites move data in 2048-byte blocks; a rewritten
// file is replaced by one rename, so a crash leaves either the old or the new content.
#include "qel_fileutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "qel_fileutil_trace.h"

namespace qel_fileutil {

bool writeAll(int fd, const void *data, size_t length) {
  const auto *p = static_cast<const char *>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t readSome(int fd, void *data, size_t length) {
  ssize_t n;
  do {
    n = ::read(fd, data, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace qel_fileutil

using qel_fileutil::readSome;
using qel_fileutil::writeAll;

namespace {

constexpr size_t kBlockSize = 2048;
constexpr size_t kMovePathMax = 255;

void traceFailure(const char *format, const char *path, int err) {
  QEL_TRACE_ERROR(traceLoggers[TRACE_SYSTEM], format, VLG_PARM_STRING, path, VLG_PARM_INT, err, VLG_PARM_END);
}

// Clears O_NONBLOCK again after an open that must not wait.
bool blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The temporary name of stringReplaceInFile: the last three characters become "new"; a name
// that already ends so gets ".new" appended instead, so it never names the file itself.
std::string replacementName(const std::string &path) {
  if (path.size() >= 3) {
    std::string name = path.substr(0, path.size() - 3) + "new";
    if (name != path) return name;
  }
  return path + ".new";
}

}  // namespace

int qel_chmod(const char *path, mode_t mode) {
  // Non-blocking, so that a FIFO opens at once instead of waiting for a writer.
  int raw = open(path, O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0400);
  if (raw < 0 && errno == EISDIR) raw = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QelFd fd(raw);
  if (!fd.ok()) {
    traceFailure("qel_chmod: failure opening file %s - errno: %d", path, errno);
    return -1;
  }
  if (fchmod(fd.get(), mode) != 0) {
    traceFailure("qel_chmod: failure changing file permissions on file %s - errno: %d", path, errno);
    return -1;
  }
  return 0;
}

int qel_fcopy(const char *source, const char *target, int overwrite) {
  struct stat sourceStat;
  if (stat(source, &sourceStat) != 0) {
    traceFailure("error stat-ing file %s (%d)", source, errno);
    return QEL_FCOPY_NO_SOURCE;
  }
  // Opened without waiting, so that a FIFO without a writer reads as empty instead of hanging
  // the copy; reads then block as usual.
  QelFd in(open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.ok() || fstat(in.get(), &sourceStat) != 0 || !blocking(in.get())) {
    traceFailure("error opening file %s (%d)", source, errno);
    return QEL_FCOPY_OPEN_FAILED;
  }
  int raw;
  if (overwrite) {
    // Truncating the source itself would lose it before it is read.
    struct stat targetStat;
    if (stat(target, &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
        targetStat.st_ino == sourceStat.st_ino)
      return QEL_FCOPY_OK;
    raw = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600);
  } else {
    raw = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600);
  }
  QelFd out(raw);
  if (!out.ok() || !blocking(out.get())) {
    traceFailure("error opening file %s (%d)", target, errno);
    return overwrite ? QEL_FCOPY_OPEN_FAILED : QEL_FCOPY_CREATE_FAILED;
  }
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = readSome(in.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      traceFailure("error reading file %s (%d)", source, errno);
      return QEL_FCOPY_READ_FAILED;
    }
    if (!writeAll(out.get(), block, static_cast<size_t>(n))) {
      traceFailure("error writing file %s (%d)", target, errno);
      return QEL_FCOPY_WRITE_FAILED;
    }
  }
  in.close();
  if (fchmod(out.get(), sourceStat.st_mode & 07777) != 0) {
    traceFailure("error executing chmod on file %s (%d)", target, errno);
    return QEL_FCOPY_MODE_FAILED;
  }
  if (out.close() != 0) {
    traceFailure("error writing file %s (%d)", target, errno);
    return QEL_FCOPY_WRITE_FAILED;
  }
  return QEL_FCOPY_OK;
}

int qel_fremove(const char *path) {
  // A link is removed without touching the mode of what it points to.
  struct stat linkStat;
  if (lstat(path, &linkStat) != 0 || !S_ISLNK(linkStat.st_mode)) qel_chmod(path, 0700);
  return std::remove(path) == 0 ? 0 : QEL_FILE_FAILED;
}

int qel_frename(const char *oldPath, const char *newPath) { return std::rename(oldPath, newPath) == 0 ? 0 : QEL_FILE_FAILED; }

int moveFile(const char *destDir, const char *fileName, const char *sourceDir) {
  QEL_TRACE_MID(traceLoggers[TRACE_NETWORK], "Entry of function, dest_dir= %s, file_name=%s", VLG_PARM_STRING, destDir,
                VLG_PARM_STRING, fileName, VLG_PARM_END);
  QEL_TRACE_MAX(traceLoggers[TRACE_NETWORK], "Files are taken from %s", VLG_PARM_STRING, sourceDir, VLG_PARM_END);
  if (destDir == nullptr || fileName == nullptr || sourceDir == nullptr) return QEL_FILE_FAILED;
  std::string dest = destDir;
  if (dest.size() > kMovePathMax) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_NETWORK], "Path too long, nothing copied: %s", VLG_PARM_STRING, destDir,
                    VLG_PARM_END);
    return QEL_FILE_FAILED;
  }
  if (!dest.empty() && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
  if (dest == sourceDir) {
    QEL_TRACE_MAX(traceLoggers[TRACE_NETWORK], "Returning OK, path is the same, that is %s", VLG_PARM_STRING,
                  dest.c_str(), VLG_PARM_END);
    return 0;
  }
  const std::string_view file(fileName);
  size_t cut = file.rfind('/');
  if (cut == std::string_view::npos) cut = file.rfind('\\');
  if (cut == std::string_view::npos) return QEL_FILE_FAILED;
  const std::string_view name = file.substr(cut + 1);
  const std::string from = std::string(sourceDir) + "/" + std::string(name);
  const std::string to = dest + "/" + std::string(name);
  for (const std::string *path : {&from, &to}) {
    if (path->size() > kMovePathMax) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_NETWORK], "Path too long, nothing copied: %s", VLG_PARM_STRING, path->c_str(),
                      VLG_PARM_END);
      return QEL_FILE_FAILED;
    }
  }
  return qel_fcopy(from.c_str(), to.c_str(), 1);
}

int stringReplaceInFile(const char *path, const char *find, const char *replace) {
  struct stat fileStat;
  if (path == nullptr || stat(path, &fileStat) != 0) return QEL_REPLACE_NO_FILE;
  QelFd in(open(path, O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return QEL_REPLACE_OPEN_FAILED;
  const std::string temp = replacementName(path);
  QelFd out(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.ok()) return QEL_REPLACE_TEMP_FAILED;
  // Whatever fails from here on leaves the file as it was and the temporary file gone.
  auto fail = [&](int code) {
    out.close();
    unlink(temp.c_str());
    return code;
  };
  const std::string_view needle = find != nullptr ? find : "";
  const std::string_view replacement = replace != nullptr ? replace : "";
  char block[kBlockSize];
  for (;;) {
    const ssize_t n = readSome(in.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) return fail(QEL_REPLACE_READ_FAILED);
    const std::string_view data(block, static_cast<size_t>(n));
    const size_t at = needle.empty() ? std::string_view::npos : data.find(needle);
    if (at == std::string_view::npos) {
      if (!writeAll(out.get(), data.data(), data.size())) return fail(QEL_REPLACE_WRITE_OTHER_FAILED);
      continue;
    }
    const std::string_view rest = data.substr(at + needle.size());
    if (!writeAll(out.get(), data.data(), at) || !writeAll(out.get(), replacement.data(), replacement.size()) ||
        !writeAll(out.get(), rest.data(), rest.size()))
      return fail(QEL_REPLACE_WRITE_FAILED);
  }
  if (fsync(out.get()) != 0 || out.close() != 0) return fail(QEL_REPLACE_WRITE_FAILED);
  in.close();
  if (std::rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    return QEL_REPLACE_RENAME_FAILED;
  }
  return QEL_REPLACE_OK;
}
