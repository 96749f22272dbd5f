// Packing the captured files into one archive with the external zip program: started without
// a shell or a search of the program path, with no descriptor of this process but /dev/null
// on its standard streams, and a bounded wait after which it is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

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
pid_t start(const char *program, std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::umask(077);  // the archive holds diagnostic data: owner only
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    ::close_range(3, ~0U, 0);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int err = errno;
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) VlgReportPlatformErr(cxStatusErr(err));
  return pid;
}

// Waits for the child within the time limit; false when it had to be killed.
bool awaitEnd(pid_t pid) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(vlgFileCopyZipTimeoutMs);
  int pause = 1;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    // Reaped elsewhere (the agent's child-exit handler): it has ended.
    if (r < 0 && errno == ECHILD) return true;
    if (r < 0 && errno != EINTR) {
      VlgReportPlatformErr(cxStatusErr(errno));
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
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
    pid_t pid = start(zipCmd, args);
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
