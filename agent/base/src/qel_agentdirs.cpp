// Agent directories: the zelagent.ini value reader, ".." resolution and path tests. Traces go
// to the INSTALL logger, errors through Error.
#include "qel_agentdirs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "qel_fileutil_misc.h"
#include "qel_props.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_INSTALL]; }

constexpr size_t kIniPathSize = 512;
constexpr char kIniName[] = "zelagent.ini";

// Copies text into buffer, cut to size - 1 bytes and terminated.
void copyCut(char *buffer, int size, const char *text) {
  // size must be at least 1, which the callers check: with 0 the subtraction would wrap and lift
  // the limit. Size 4 turns "abcdef" into "abc".
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// One resolving pass over path: 0 nothing left to resolve, 1 wrong, 2 one ".." removed.
int resolveOnce(std::string &path) {
  // Refuses every path that begins with a dot, a name such as ".x" included.
  if (!path.empty() && path[0] == '.') {
    QEL_TRACE_ERROR(logger(), "resolvePath - the path starts with a .", VLG_PARM_END);
    return 1;
  }
  // Only a whole ".." component counts: "/..x" is an ordinary name.
  size_t at = 0;
  // The search resumes one character after a false match, so "/..x" is passed over and a real ".."
  // behind it is still found.
  for (at = path.find("/.."); at != std::string::npos; at = path.find("/..", at + 1))
    if (at + 3 == path.size() || path[at + 3] == '/') break;
  if (at == std::string::npos) {
    QEL_TRACE_MIN(logger(), "resolvePath - anything to resolve", VLG_PARM_END);
    return 0;
  }
  // A ".." directly at the root has no component before it that could be removed.
  if (at == 0) {
    QEL_TRACE_ERROR(logger(), "resolvePath - the path is wrong", VLG_PARM_END);
    return 1;
  }
  // The "/" that starts the component before "/.." (the character before it when that is "/").
  size_t start = path[at - 1] == '/' ? at - 1 : path.rfind('/', at - 1);
  // No "/" before the component means a relative path such as "a/..", which is refused.
  if (start == std::string::npos) {
    QEL_TRACE_ERROR(logger(), "resolvePath - the path is wrong", VLG_PARM_END);
    return 1;
  }
  // For "/opt/a/../b" at is 6 and start is 4, so "/opt/" and "b" join to "/opt/b". With nothing
  // after the "..", "/opt/a/.." becomes "/opt/" and keeps its slash.
  std::string rest = at + 3 < path.size() ? path.substr(at + 4) : std::string();
  path = path.substr(0, start + 1) + rest;
  return 2;
}

}  // namespace

int getAgentValueFromIni(char *buffer, int size, const char *key) {
  if (buffer == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: agent_install_dir is NULL", VLG_PARM_END);
    return 1;
  }
  if (size < 1) return 1;
  // Cleared before the remaining checks, so each later failure leaves an empty string in the
  // buffer.
  std::memset(buffer, 0, static_cast<size_t>(size));
  if (key == nullptr) return 1;
  char path[kIniPathSize];
  getConfDir(path, sizeof path);
  size_t used = std::strlen(path);
  // Counts the "/" and the 12 characters of the name, and keeps one byte for the terminator: a
  // directory of 498 characters fits, one of 499 does not.
  if (used + 1 + std::strlen(kIniName) > kIniPathSize - 1) {
    QEL_TRACE_ERROR(logger(), "Error: the configuration file path is too long", VLG_PARM_END);
    return 1;
  }
  std::snprintf(path + used, kIniPathSize - used, "/%s", kIniName);

  PropList *list = nullptr;
  int rc = createPropList(path, &list);
  // A missing file has its own result, 2, so that callers can tell a first installation from a
  // failure, which gives 1.
  if (rc == 2) {
    QEL_TRACE_MIN(logger(), "Old zelagent.ini file was not found - assuming pristine install", VLG_PARM_END);
    return 2;
  }
  if (rc == 6) {
    QEL_TRACE_ERROR(logger(), "Error: error reading old agent configuration file %s", VLG_PARM_STRING, path,
                    VLG_PARM_END);
    return 1;
  }
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "Error: error parsing file %s (rc=%d)", VLG_PARM_STRING, path, VLG_PARM_INT, rc,
                    VLG_PARM_END);
    return 1;
  }
  // The first entry with the key wins when there are duplicates. A key without a value yields an
  // empty string and still counts as found.
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    auto *entry = static_cast<PropEntry *>(e);
    if (entry->key == nullptr || std::strcmp(entry->key, key) != 0) continue;
    copyCut(buffer, size, entry->value != nullptr ? entry->value : "");
    QEL_TRACE_MIN(logger(), "getAgentValueFromIni - %s = %s", VLG_PARM_STRING, key, VLG_PARM_STRING, buffer,
                  VLG_PARM_END);
    deletePropList(list);
    return 0;
  }
  QEL_TRACE_ERROR(logger(), "Error: the key %s was not found in the file %s", VLG_PARM_STRING, key, VLG_PARM_STRING,
                  path, VLG_PARM_END);
  deletePropList(list);
  return 1;
}

int getAgentInstallDir(char *buffer, int size) { return getAgentValueFromIni(buffer, size, "agent_base_dir"); }

int readAgentBaseDir(char *buffer, int size) {
  if (buffer == nullptr || size < 1) return 1;
  char value[1024];
  int rc = getAgentInstallDir(value, sizeof value);
  if (rc != 0) return rc;
  // Resolved on a copy because resolvePath may fail after it has already changed its argument.
  // "/a/../../b" becomes "/../b" and is then refused; the caller gets the text as it stood in the
  // file.
  std::string copy(value);
  copyCut(buffer, size, resolvePath(copy.data()) == 0 ? copy.c_str() : value);
  return 0;
}

// Removes one ".." per pass, in place, until none is left. A failure in a later pass returns 1
// with the earlier passes already written to path.
int resolvePath(char *path) {
  if (path == nullptr) return 1;
  std::string work(path);
  for (;;) {
    int rc = resolveOnce(work);
    if (rc != 2) return rc;
    // The result is never longer than the path it came from.
    std::memcpy(path, work.c_str(), work.size() + 1);
    QEL_TRACE_MIN(logger(), "resolvePath - the absolute path now is %s", VLG_PARM_STRING, path, VLG_PARM_END);
  }
}

// Gives 1 for whatever stat can reach, file or directory. Links are followed, so a link whose
// target is gone gives 0.
int checkPath(const char *path) {
  if (path == nullptr) return 0;
  QEL_TRACE_MAX(logger(), "Checking path %s", VLG_PARM_STRING, path, VLG_PARM_END);
  struct stat st;
  if (stat(path, &st) == 0) {
    QEL_TRACE_MIN(logger(), "Path %s found", VLG_PARM_STRING, path, VLG_PARM_END);
    return 1;
  }
  QEL_TRACE_MIN(logger(), "The path %s is not present", VLG_PARM_STRING, path, VLG_PARM_END);
  return 0;
}

void correctWinPath(char *path) {
  if (path == nullptr) return;
  for (char *p = path; *p != '\0'; p++)
    if (*p == '\\') *p = '/';
}

int retrieveCfgDir(char *buffer) {
  // sizeof counts the terminator, so the buffer needs at least 6 bytes.
  if (buffer != nullptr) std::memcpy(buffer, "/etc/", sizeof "/etc/");
  return 1;
}
