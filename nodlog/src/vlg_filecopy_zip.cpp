// Packing the captured files into one archive with the external zip program: started without
// a shell or a search of the program path, with no descriptor of this process but /dev/null
// on its standard streams, and a bounded wait after which it is killed.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "cx_process_intl.h"
#include "vlg_filecopy.h"
#include "vlg_filecopy_intl.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

int64_t vlgFileCopyZipTimeoutMs = 300000;

namespace {

void logZipFailed(const std::string &archive) {
  vlgIntlLogVA(VLG_LEVEL_ERROR, 164, kVlgMessages[164], VLG_PARM_STRING, archive.c_str(),
               VLG_PARM_END);
}

// Starts the program; -1 when it could not be (reported).
CxProcess start(const char *program, std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CxProcessStartOptions options;
  options.nullStdio = true;
  options.closeOthers = true;
  options.umask = 077;  // the archive holds diagnostic data: owner only
  CxProcess child = -1;
  const CxStatus started = cxProcessStart(&child, program, argv.data(), options);
  if (started.kind != CX_STATUS_OK) VlgReportPlatformErr(started);
  return child;
}

// Waits for the child within the time limit; false when it had to be killed.
bool awaitEnd(CxProcess child) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(vlgFileCopyZipTimeoutMs);
  int pause = 1;
  for (;;) {
    CxProcessResult result;
    const CxStatus polled = CxProcessWaitFor(&child, &result, 0);
    if (polled.kind == CX_STATUS_OK && result.ended) return true;
    // Reaped elsewhere (the agent's child-exit handler): it has ended.
    if (polled.kind != CX_STATUS_OK && polled.code == ECHILD) return true;
    if (polled.kind != CX_STATUS_OK) {
      VlgReportPlatformErr(polled);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(static_cast<pid_t>(child), SIGKILL);
      CxProcessWaitFor(&child, &result, 1);
      return false;
    }
    ::poll(nullptr, 0, pause);
    if (pause < 50) pause *= 2;
  }
}

bool isRegular(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void vlgFileCopyHandlerCopyToZip(const char *zipCmd, const char *files, const char *dir,
                                 const char *zipFileName, const char *handlerName) {
  if (zipCmd == nullptr || dir == nullptr || zipFileName == nullptr) return;
  const std::string archive = std::string(dir) + zipFileName;
  const std::vector<std::string> present =
      vlgFileCopyValidate(vlgFileCopyNames(files), handlerName);
  if (!present.empty()) {
    std::vector<std::string> args = {" ", "-q", "-j", archive};
    // A name that begins with '-' would be read as an option.
    for (const auto &name : present) args.push_back(name[0] == '-' ? "./" + name : name);
    const CxProcess pid = start(zipCmd, args);
    if (pid > 0 && !awaitEnd(pid)) {
      logZipFailed(archive);
      return;
    }
  }
  if (isRegular(archive)) {
    ::chmod(archive.c_str(), 0600);
    return;
  }
  struct stat st {};
  if (::stat(zipCmd, &st) == 0)
    logZipFailed(archive);
  else
    vlgIntlLogVA(VLG_LEVEL_ERROR, 165, kVlgMessages[165], VLG_PARM_STRING, zipCmd, VLG_PARM_END);
}
