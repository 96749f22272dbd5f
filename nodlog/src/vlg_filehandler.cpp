// The file handler: its class variables, the file name rules, open with rollover, the record
// write and the property handling.
#include "vlg_filehandler.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_filepath.h"
#include "cx_strbuff.h"
#include "ruv_cs.h"
#include "vlg_handler.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_propmap.h"
#include "vlg_selflog.h"

namespace {

constexpr size_t kMaxFileName = 255;
constexpr const char *kDefaultFileName = "default.log";
constexpr int32_t kDefaultLimit = 1024;
constexpr int32_t kDefaultMaxFiles = 3;

VlgFileHandlerVars *varsOf(VlgObject handler) {
  return handler != nullptr ? static_cast<VlgFileHandlerVars *>(handler->classVars) : nullptr;
}

void report(CxStatus st) {
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}
CxStatus errnoStatus() { return cxStatusErr(errno); }

void logStr(int level, int key, const char *a) {
  vlgIntlLogVA(level, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_END);
}
void logStrStr(int level, int key, const char *a, const char *b) {
  vlgIntlLogVA(level, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_STRING, b, VLG_PARM_END);
}
void logStrInt(int level, int key, const char *a, int32_t b) {
  vlgIntlLogVA(level, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_INT, b, VLG_PARM_END);
}

void setOwned(char **field, const std::string *value) {
  BryMemoryFree(*field);
  *field = value != nullptr ? BryStringDup(value->c_str()) : nullptr;
}

void clearPath(VlgFileHandlerVars *v) {
  setOwned(&v->path, nullptr);
  setOwned(&v->directory, nullptr);
  setOwned(&v->baseName, nullptr);
  setOwned(&v->extension, nullptr);
}

// Applies the file name rules. The extension and the digit rule look only at the last path
// component, so that a dot in a directory name neither mangles the name nor stops rollover.
void setFileName(VlgFileHandlerVars *v, const char *given) {
  clearPath(v);
  if (given == nullptr) {
    if (v->logInternalErrs != 0) logStr(VLG_LEVEL_ERROR, 30, "fileName");
    return;
  }
  if (std::strlen(given) > kMaxFileName) {
    if (v->logInternalErrs != 0) logStrInt(VLG_LEVEL_ERROR, 31, "fileName", kMaxFileName);
    return;
  }
  std::string name = given;
  for (char &c : name)
    if (c == '\\') c = '/';
  size_t slash = name.rfind('/');
  size_t component = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot < component) dot = std::string::npos;
  size_t before = dot != std::string::npos ? dot : name.size();
  if (before > component && name[before - 1] >= '0' && name[before - 1] <= '9') {
    name.insert(before, 1, '_');
    if (dot != std::string::npos) ++dot;
  }
  bool hasExtension = dot != std::string::npos;
  std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
  if (hasExtension) name.resize(dot);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  bool hasDirectory = true;
  std::string directory;
  if (slash != std::string::npos) {
    directory = name.substr(0, slash);
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      directory = cwd;
      if (directory == "/") directory.clear();
    } else {
      report(errnoStatus());
      hasDirectory = false;
    }
  }
  std::string path = hasDirectory ? directory + "/" + base : base;
  if (hasExtension) path += "." + extension;
  setOwned(&v->path, &path);
  if (hasDirectory) setOwned(&v->directory, &directory);
  setOwned(&v->baseName, &base);
  if (hasExtension) setOwned(&v->extension, &extension);
  if (v->path == nullptr || v->baseName == nullptr) clearPath(v);
}

bool atLimit(const VlgFileHandlerVars *v, uint64_t size) {
  return size >= static_cast<uint64_t>(static_cast<int64_t>(v->maxFileBytes));
}

// Writes text (converted to the handler's code set when it has one; the UTF-8 text when the
// conversion fails) in full; the bytes written go to *written.
CxStatus writeText(VlgFileHandlerVars *v, const char *text, uint64_t *written) {
  *written = 0;
  CxStringBuff converted{};
  const char *data = text;
  if (v->codeSet != nullptr && CxStringBuffAppendStr(&converted, text) != 0 &&
      CxStringBuffChangeFromUTF8(v->codeSet, &converted) != 0)
    data = CxStringBuffPeekStr(&converted);
  size_t left = std::strlen(data);
  CxStatus st = cxStatusOk();
  while (left > 0) {
    long count = 0;
    st = CxFileWrite(&v->file, data, left, &count);
    if (!cxStatusIsOk(st)) break;
    if (count <= 0) {
      st = cxStatusErr(EIO);
      break;
    }
    data += count;
    left -= static_cast<size_t>(count);
    *written += static_cast<uint64_t>(count);
  }
  CxStringBuffDiscard(&converted);
  return st;
}

// How often an open handler looks the path up again to see whether the file was moved away or
// replaced; removal shows at once in the link count. The look-up is a path walk, the dearest
// step of a record after the write itself.
constexpr int64_t kPathCheckNanos = 100'000'000;

int64_t monotonicNanos() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

CxStatus openPath(VlgFileHandlerVars *v) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (v->appending != 0 ? O_APPEND : O_TRUNC);
  int fd = ::open(v->path, flags, static_cast<mode_t>(v->filePermission));
  if (fd < 0) return errnoStatus();
  v->file = fd;
  v->pathCheckedAt = monotonicNanos();
  return cxStatusOk();
}

// What a record needs to know about a file: whether it is a regular file, its identity, link
// count and size. Only those fields are asked for: a query that includes the change times makes
// the file system stamp the next write with a fine-grained time, dirtying the inode at every
// record, which costs more than the query itself.
struct FileFacts {
  bool regular = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t nlink = 0;
  uint64_t size = 0;
};

constexpr unsigned kFactsMask = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE;

void factsOfStat(const struct stat &st, FileFacts *facts) {
  facts->regular = S_ISREG(st.st_mode);
  facts->dev = static_cast<uint64_t>(st.st_dev);
  facts->ino = static_cast<uint64_t>(st.st_ino);
  facts->nlink = static_cast<uint64_t>(st.st_nlink);
  facts->size = static_cast<uint64_t>(st.st_size);
}

// fd >= 0: the open file; otherwise the file the path names. Returns 0 or -1 with errno set.
int queryFacts(int fd, const char *path, FileFacts *facts) {
  struct statx sx {};
  int rc = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, kFactsMask, &sx)
                   : statx(AT_FDCWD, path, 0, kFactsMask, &sx);
  if (rc == 0 && (sx.stx_mask & kFactsMask) == kFactsMask) {
    facts->regular = S_ISREG(sx.stx_mode);
    facts->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    facts->ino = sx.stx_ino;
    facts->nlink = sx.stx_nlink;
    facts->size = sx.stx_size;
    return 0;
  }
  if (rc != 0 && errno != ENOSYS) return -1;
  struct stat st {};
  rc = fd >= 0 ? fstat(fd, &st) : stat(path, &st);
  if (rc != 0) return -1;
  factsOfStat(st, facts);
  return 0;
}

// True while the path still names the regular file that is open.
bool stillOurs(VlgFileHandlerVars *v, const FileFacts &byFile) {
  if (byFile.nlink == 0) return false;
  int64_t now = monotonicNanos();
  if (now - v->pathCheckedAt < kPathCheckNanos && v->pathCheckedAt != 0) return true;
  FileFacts byName;
  if (queryFacts(-1, v->path, &byName) != 0 || !byName.regular) return false;
  if (byName.dev != byFile.dev || byName.ino != byFile.ino) return false;
  v->pathCheckedAt = now;
  return true;
}

void makeDirectory(VlgFileHandlerVars *v) {
  if (v->directory == nullptr || v->directory[0] == '\0') return;
  struct stat st {};
  if (stat(v->directory, &st) == 0 && S_ISDIR(st.st_mode)) return;
  CxFilePath dir{};
  if (CxInitFilePath(&dir, v->directory) != 0 &&
      CxFilePathMkdirs(&dir, static_cast<int>(v->dirPermission)) == 0)
    return;
  if (v->logInternalErrs != 0) logStrStr(VLG_LEVEL_ERROR, 32, "fileName", v->directory);
}

void openHandler(VlgObject handler, VlgFileHandlerVars *v) {
  if (v->path == nullptr) return;
  if (v->isOpen != 0) {
    // One status query of the open file gives both its identity and its size.
    FileFacts byFile;
    if (queryFacts(v->file, nullptr, &byFile) != 0) {
      report(errnoStatus());
      // The descriptor is let go, so that the open below does not leak it.
      CxFileClose(&v->file);
      v->isOpen = 0;
    } else if (!stillOurs(v, byFile)) {
      VlgFileHandlerFClose(handler);
    } else {
      v->size = byFile.size;
      if (v->maxFiles <= 1 || !atLimit(v, v->size)) return;
      VlgFileHandlerFClose(handler);
      vlgFileHandlerRollover(v);
      v->size = 0;
    }
  }
  makeDirectory(v);
  CxStatus st = openPath(v);
  if (cxStatusIsOk(st)) st = CxFileGetSize(&v->file, &v->size);
  // An empty file is never rolled: with a limit of 0 that would push an empty generation in
  // front of every record and keep one record fewer.
  if (cxStatusIsOk(st) && v->maxFiles > 1 && v->size > 0 && atLimit(v, v->size)) {
    v->isOpen = 1;
    VlgFileHandlerFClose(handler);
    vlgFileHandlerRollover(v);
    v->size = 0;
    st = openPath(v);
  }
  if (cxStatusIsOk(st)) {
    char *header = vlgIntlHandlerGetFmtHeader(handler);
    if (header != nullptr) {
      uint64_t written = 0;
      st = writeText(v, header, &written);
      v->size += written;
      BryMemoryFree(header);
    }
  }
  if (cxStatusIsOk(st)) {
    v->isOpen = 1;
    return;
  }
  report(st);
  if (v->file >= 0) CxFileClose(&v->file);
}

// Property handling. Each row reads the value (found tells whether it exists) and applies it.
typedef void (*ApplyOp)(VlgObject handler, VlgFileHandlerVars *v, const char *value, bool found);

enum CloseRule { kCloseAlways, kCloseWhenPresent, kCloseNever };

struct PropertyRow {
  const char *name;
  CloseRule close;
  ApplyOp apply;
};

int32_t intOr(const char *value, int32_t fallback, bool *valid) {
  uint8_t ok = 0;
  int32_t n = vlgPropStrToInt32(value, &ok);
  *valid = ok != 0;
  return ok != 0 ? n : fallback;
}

uint8_t boolOr(const char *value, uint8_t fallback) {
  uint8_t ok = 0;
  uint8_t b = vlgPropStrToBool(value, &ok);
  return ok != 0 ? b : fallback;
}

// Up to four octal digits, blanks around allowed; -1 otherwise.
long octalMode(const char *value) {
  if (value == nullptr) return -1;
  while (*value == ' ' || *value == '\t') ++value;
  long mode = 0;
  int digits = 0;
  for (; *value >= '0' && *value <= '7'; ++value, ++digits) mode = mode * 8 + (*value - '0');
  while (*value == ' ' || *value == '\t') ++value;
  return digits >= 1 && digits <= 4 && *value == '\0' ? mode : -1;
}

void applyMaxFileSize(VlgObject, VlgFileHandlerVars *v, const char *value, bool) {
  bool valid = false;
  v->maxFileBytes = intOr(value, kDefaultLimit, &valid);
}

void applyMaxFileBytes(VlgObject h, VlgFileHandlerVars *v, const char *value, bool) {
  bool valid = false;
  int32_t n = intOr(value, kDefaultLimit, &valid);
  if (!valid) {
    v->maxFileBytes = kDefaultLimit;
  } else if (n < 1) {
    logStrInt(VLG_LEVEL_WARN, 78, h->name, n);
    v->maxFileBytes = kDefaultLimit;
  } else {
    if (v->maxFiles == 1) logStr(VLG_LEVEL_WARN, 79, h->name);
    v->maxFileBytes = n;
  }
}

void applyMaxFiles(VlgObject h, VlgFileHandlerVars *v, const char *value, bool) {
  bool valid = false;
  int32_t n = intOr(value, kDefaultMaxFiles, &valid);
  if (valid && n < 1) {
    logStrInt(VLG_LEVEL_WARN, 77, h->name, n);
    n = kDefaultMaxFiles;
  }
  v->maxFiles = n;
}

void applyFileName(VlgObject h, VlgFileHandlerVars *v, const char *value, bool) {
  const char *p = value;
  while (p != nullptr && (*p == ' ' || *p == '\t')) ++p;
  if (p == nullptr || *p == '\0') {
    logStrStr(VLG_LEVEL_WARN, 4, "fileName", h->name);
    value = kDefaultFileName;
  }
  setFileName(v, value);
}

void applyAppending(VlgObject, VlgFileHandlerVars *v, const char *value, bool) {
  v->appending = boolOr(value, 1);
}

void applyPermission(VlgObject h, uint32_t *field, const char *value, bool found, bool logIt) {
  if (!found) return;
  long mode = octalMode(value);
  if (mode >= 0) {
    *field = static_cast<uint32_t>(mode);
  } else if (logIt) {
    logStrStr(VLG_LEVEL_WARN, 74, value, h->name);
  }
}
void applyFilePermission(VlgObject h, VlgFileHandlerVars *v, const char *value, bool found) {
  applyPermission(h, &v->filePermission, value, found, v->logInternalErrs != 0);
}
void applyDirPermission(VlgObject h, VlgFileHandlerVars *v, const char *value, bool found) {
  applyPermission(h, &v->dirPermission, value, found, v->logInternalErrs != 0);
}

void applyFileEncoding(VlgObject, VlgFileHandlerVars *v, const char *value, bool) {
  ruv_cs_free(v->codeSet);
  v->codeSet = nullptr;
  if (value == nullptr) return;
  v->codeSet = ruv_cs_new(value);
  if (v->codeSet == nullptr && v->logInternalErrs != 0) logStr(VLG_LEVEL_WARN, 36, value);
}

// A missing or non-integer key keeps the one in force, so the semaphore stays shared.
void applySemKey(VlgObject, VlgFileHandlerVars *v, const char *value, bool) {
  bool valid = false;
  v->mpFileSemKey = intOr(value, v->mpFileSemKey, &valid);
}

void applyLogInternalErrs(VlgObject, VlgFileHandlerVars *v, const char *value, bool) {
  v->logInternalErrs = boolOr(value, 1);
}

const PropertyRow kProperties[] = {
    {"maxFileSize", kCloseAlways, applyMaxFileSize},
    {"maxFileBytes", kCloseAlways, applyMaxFileBytes},
    {"maxFiles", kCloseAlways, applyMaxFiles},
    {"fileName", kCloseAlways, applyFileName},
    {"appending", kCloseAlways, applyAppending},
    {"filePermission", kCloseWhenPresent, applyFilePermission},
    {"dirPermission", kCloseWhenPresent, applyDirPermission},
    {"fileEncoding", kCloseAlways, applyFileEncoding},
    {"MPFileSemKey", kCloseAlways, applySemKey},
    {"logInternalErrs", kCloseNever, applyLogInternalErrs},
};

}  // namespace

char *vlgFileHandlerGenerationName(const VlgFileHandlerVars *v, int n) {
  if (v == nullptr || v->path == nullptr) return BryStringDup("");
  std::string name;
  if (v->directory != nullptr) name = std::string(v->directory) + "/";
  name += v->baseName;
  if (n > 0) name += std::to_string(n);
  if (v->extension != nullptr) name += std::string(".") + v->extension;
  return BryStringDup(name.c_str());
}

void vlgFileHandlerRollover(VlgFileHandlerVars *v) {
  if (v == nullptr || v->path == nullptr || v->maxFiles < 2) return;
  char *last = vlgFileHandlerGenerationName(v, v->maxFiles - 1);
  if (last != nullptr && ::unlink(last) != 0 && errno != ENOENT) report(errnoStatus());
  BryMemoryFree(last);
  for (int n = v->maxFiles - 2; n >= 0; --n) {
    char *from = vlgFileHandlerGenerationName(v, n);
    char *to = vlgFileHandlerGenerationName(v, n + 1);
    if (from != nullptr && to != nullptr && ::rename(from, to) != 0 && errno != ENOENT)
      report(errnoStatus());
    BryMemoryFree(from);
    BryMemoryFree(to);
  }
}

void *VlgFileHandlerFAllocVars(void) {
  auto *v = static_cast<VlgFileHandlerVars *>(BryMemoryCalloc(1, sizeof(VlgFileHandlerVars)));
  if (v == nullptr) return nullptr;
  v->file = -1;
  v->maxFileBytes = 1048576;
  v->maxFiles = kDefaultMaxFiles;
  v->filePermission = 0744;
  v->dirPermission = 0771;
  v->appending = 1;
  v->mpFileSemKey = 31821;
  v->semaphore = -1;
  v->logInternalErrs = 1;
  setFileName(v, kDefaultFileName);
  return v;
}

void VlgFileHandlerFFreeVars(void *vars) {
  auto *v = static_cast<VlgFileHandlerVars *>(vars);
  if (v == nullptr) return;
  if (v->isOpen != 0) report(CxFileClose(&v->file));
  clearPath(v);
  ruv_cs_free(v->codeSet);
  BryMemoryFree(v);
}

void VlgFileHandlerFCfgChange(VlgObject handler, const char *name) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || name == nullptr) return;
  for (const auto &row : kProperties) {
    if (std::strcmp(row.name, name) != 0) continue;
    uint8_t found = 0;
    char *value = vlgIntlGetObjProp(handler, name, &found);
    if (row.close == kCloseAlways || (row.close == kCloseWhenPresent && found != 0))
      VlgFileHandlerFClose(handler);
    row.apply(handler, v, value, found != 0);
    BryMemoryFree(value);
    return;
  }
  VlgBasicHandlerFCfgChange(handler, name);
}

void VlgFileHandlerFOpen(VlgObject handler) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v != nullptr) openHandler(handler, v);
}

void VlgFileHandlerFClose(VlgObject handler) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || v->isOpen == 0) return;
  char *trailer = vlgIntlHandlerGetFmtTrailer(handler);
  if (trailer != nullptr) {
    uint64_t written = 0;
    report(writeText(v, trailer, &written));
    BryMemoryFree(trailer);
  }
  report(CxFileClose(&v->file));
  v->isOpen = 0;
}

void VlgFileHandlerFProcess(VlgObject handler, VlgEvent event) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || handler->enabled == 0 || event == nullptr) return;
  openHandler(handler, v);
  char *record = vlgIntlHandlerDoFmt(handler, event);
  if (v->isOpen != 0 && record != nullptr) {
    uint64_t written = 0;
    report(writeText(v, record, &written));
    // The next open reads the size from the file, writes by others included.
    v->size += written;
  }
  BryMemoryFree(record);
  VlgBasicObjectFLog(handler, event);
}
