// Building the capture file list and handing it, with the capture directory, to the agent's
// file-copy handler.
#include "qel_logsetup_capture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_list.h"
#include "qel_logconf.h"
#include "qel_logsetup.h"
#include "qel_trace.h"
#include "vlg_object.h"

// Builds one text of quoted paths in filesToCopy and gives it, with the capture directory, to the
// file-copy handler. setFFDCProperties starts the list afresh, computeLoggerFiles adds log
// generations and computeDirFiles adds directory trees; all additions end in appendWhole, which
// drops what does not fit. setOrvaneCommonDir, confTraceNumber and confMsgLogNumber must have run
// before, since their paths and counts decide which log files are named.
char filesToCopy[kQelFilesToCopySize];

namespace {

constexpr size_t kNameSize = 1024;
constexpr char kCapacityFile[] = "/etc/zelsubcapacity.cfg";

// Appends text whole when it fits the list with its terminator; otherwise leaves it out.
void appendWhole(char *list, size_t capacity, const std::string &text) {
  const size_t used = std::strlen(list);
  // The 1 is for the terminator: with 5 characters used and a capacity of 16, 10 more fit (5 + 10
  // + 1 = 16) and 11 do not. A shorter entry may still go in after a longer one was left out.
  if (used + text.size() + 1 > capacity) return;
  std::memcpy(list + used, text.c_str(), text.size() + 1);
}

void appendEntry(char *list, size_t capacity, const std::string &path) {
  appendWhole(list, capacity, " \"" + path + "\"");
}

// The directory part of a file path (the whole path when it has no "/").
std::string directoryOf(const char *filePath) {
  const std::string path = filePath != nullptr ? filePath : "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

// With n = 3, filePath "/logs/trace.log" and base "trace" this adds /logs/trace.log,
// /logs/trace1.log and /logs/trace2.log. The files are named without a check that they exist. A
// count still at 0 adds nothing.
void computeLoggerFiles(void * /*logger*/, char *list, size_t capacity, int n, const char *filePath,
                        const char *base) {
  if (n < 1 || list == nullptr || base == nullptr) return;
  const std::string dir = directoryOf(filePath);
  appendEntry(list, capacity, dir + "/" + base + ".log");
  for (int i = 1; i < n; i++) appendEntry(list, capacity, dir + "/" + base + std::to_string(i) + ".log");
}

void computeDirFiles(const char *dir, char *list, size_t capacity) {
  if (dir == nullptr || list == nullptr) return;
  List *names = createList(kNameSize);
  if (names == nullptr) return;
  // Here a non-zero result means success, unlike the return codes of setFFDCProperties.
  if (listDirectory(dir, names) != 0) {
    for (char *name = static_cast<char *>(getNext(names, nullptr)); name != nullptr;
         name = static_cast<char *>(getNext(names, name))) {
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const std::string path = std::string(dir) + "/" + name;
      // The bound also ends the descent through a link that points back up, as stat follows links
      // and the path grows at each level.
      if (path.size() >= kNameSize) continue;  // a path the agent's buffers cannot hold
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        computeDirFiles(path.c_str(), list, capacity);
      else
        appendEntry(list, capacity, path);
    }
  }
  deleteList(names);
}

int setFFDCProperties(const char *uploadDir, const char *scannerDir, const char *tail) {
  char *list = filesToCopy;
  const size_t capacity = sizeof filesToCopy;
  // Emptied before the first failure return, so a failed call leaves no earlier list behind.
  list[0] = '\0';
  VlgObject handler = VlgGetObject("filecopyhandler", nullptr);
  if (handler == nullptr) return 1;
  VlgSetObjProp(handler, "baseDir", orvane_common_dir_for_ffdc);
  VlgObject traceLogger = VlgGetObject("agentLogger.agentTraceLogger", nullptr);
  if (traceLogger == nullptr) {
    VlgReleaseObject(handler);
    return 1;
  }

  // Holds the path of the trace file, not a directory. It serves the error files too, since
  // setOrvaneCommonDir places both in the same directory.
  const char *traceFile = orvane_common_dir_for_trace;
  computeLoggerFiles(traceLogger, list, capacity, traceNumberOfFiles, traceFile, "trace");
  computeLoggerFiles(traceLogger, list, capacity, traceNumberOfFiles, traceFile, "trace_CLI");
  computeLoggerFiles(traceLogger, list, capacity, traceErrorNumberOfFiles, traceFile, "error");
  computeLoggerFiles(traceLogger, list, capacity, traceErrorNumberOfFiles, traceFile, "error_CLI");
  appendEntry(list, capacity, std::string(cacheDir) + "/cmds.properties");
  appendEntry(list, capacity, std::string(cacheDir) + "/agent.properties");
  computeDirFiles(scannerDir, list, capacity);
  if (consoleLogger != nullptr)
    computeLoggerFiles(consoleLogger, list, capacity, messageNumberOfFiles, orvane_common_dir_for_message, "msg_CLI");
  if (messageLogger != nullptr)
    computeLoggerFiles(messageLogger, list, capacity, messageNumberOfFiles, orvane_common_dir_for_message, "msg");
  appendEntry(list, capacity, kCapacityFile);
  computeDirFiles(uploadDir, list, capacity);
  appendWhole(list, capacity, std::string(" ") + (tail != nullptr ? tail : ""));

  // The handler copies the same files when a message triggers a capture.
  VlgSetObjProp(handler, "filesToCopy", list);
  VlgReleaseObject(traceLogger);
  VlgReleaseObject(handler);
  return 0;
}

// Hands out the live buffer, which the next setFFDCProperties call rewrites.
char *getFilesToCopy(void) { return filesToCopy; }

char *getOrvaneCommonDirForFfdc(void) { return orvane_common_dir_for_ffdc; }
