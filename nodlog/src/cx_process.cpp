// Child processes by fork and exec. Between the two the child calls only async-signal-safe
// functions, and it leaves with _exit so the parent's stdio buffers are not flushed twice.
#include "cx_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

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
    buffer[0] = '\0';
    return cxStatusErr(err);
  }
  return cxStatusOk();
}

CxStatus CxProcessCreate(CxProcess *process, const char *path, char *const argv[]) {
  if (process == nullptr || path == nullptr || path[0] == '\0') return cxStatusErr(EINVAL);
  *process = -1;
  char *const pathOnly[] = {const_cast<char *>(path), nullptr};
  char *const *args = argv != nullptr ? argv : pathOnly;
  pid_t pid = ::fork();
  if (pid < 0) return cxStatusErr(errno);
  if (pid == 0) {
    ::execve(path, args, environ);
    ::_exit(kExecFailedStatus);
  }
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
