// Child processes by fork and exec. Between the two the child calls only async-signal-safe
// functions, and it leaves with _exit so the parent's stdio buffers are not flushed twice.
#include "cx_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cx_process_intl.h"

// Starts child programs with fork and execve, collects how they ended, and answers small questions
// about the current process. CxProcessCreate is cxProcessStart with default options; the pid
// stored there is what CxProcessWaitFor hands to waitpid, and -1 marks a handle without a child.
// Releasing a handle neither waits nor signals, so reaping is left to CxProcessWaitFor.
extern char **environ;

namespace {

// Shells use the same status for a command they cannot find. A program that itself exits with 127
// looks no different to the parent.
inline constexpr int kExecFailedStatus = 127;

}  // namespace

const char *CxProcessGetEnv(const char *name) {
  return name == nullptr ? nullptr : std::getenv(name);
}

int64_t CxProcessGetCurrentID() { return static_cast<int64_t>(::getpid()); }

CxStatus CxProcessGetCwd(char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return cxStatusErr(EINVAL);
  if (::getcwd(buffer, size) == nullptr) {
    int err = errno;
    // A failed getcwd leaves the contents undefined, so the caller gets an empty string.
    buffer[0] = '\0';
    return cxStatusErr(err);
  }
  return cxStatusOk();
}

CxStatus CxProcessCreate(CxProcess *process, const char *path, char *const argv[]) {
  return cxProcessStart(process, path, argv, CxProcessStartOptions{});
}

CxStatus cxProcessStart(CxProcess *process, const char *path, char *const argv[], const CxProcessStartOptions &options) {
  if (process == nullptr || path == nullptr || path[0] == '\0') return cxStatusErr(EINVAL);
  *process = -1;
  // Without an argument vector the program still receives its path as argv[0].
  char *const pathOnly[] = {const_cast<char *>(path), nullptr};
  char *const *args = argv != nullptr ? argv : pathOnly;
  // Opened before the fork: the child may only make async-signal-safe calls.
  const int devNull = options.nullStdio ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    // Must follow the dup2 calls, which still need devNull open.
    if (options.closeOthers) ::close_range(3, ~0U, 0);
    ::execve(path, args, environ);
    ::_exit(kExecFailedStatus);
  }
  // Saved first because close may overwrite the errno of a failed fork.
  const int err = errno;
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) return cxStatusErr(err);
  *process = static_cast<CxProcess>(pid);
  return cxStatusOk();
}

CxStatus CxProcessWaitFor(CxProcess *process, CxProcessResult *result, int wait) {
  if (process == nullptr || result == nullptr || *process == -1) return cxStatusErr(EINVAL);
  *result = CxProcessResult{};
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(static_cast<pid_t>(*process), &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return cxStatusErr(errno);
  // With WNOHANG, waitpid returns 0 while the child is still running. The status is then OK with
  // the result left as reset, so callers must test ended.
  if (got != static_cast<pid_t>(*process)) return cxStatusOk();
  result->ended = 1;
  if (WIFEXITED(status)) result->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result->signalled = 1;
    result->signalNumber = WTERMSIG(status);
  }
  return cxStatusOk();
}

CxStatus CxProcessRelease(CxProcess *process) {
  return process == nullptr ? cxStatusErr(EINVAL) : cxStatusOk();
}
