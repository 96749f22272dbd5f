// Children released by one barrier: a pipe whose write end the parent closes, so that every
// waiting read returns at once.
#include "zel_together.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace zeltest {
namespace {

// A seccomp filter under which getrandom fails with ENOSYS and every other call is allowed.
bool denyGetrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool writeAll(int fd, const std::string &text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

[[noreturn]] void child(int readyFd, int barrierFd, int resultFd, const std::function<void()> &prepare,
                        const std::function<std::string()> &body, const TogetherOptions &options) {
  if (options.noKernelRandom && !denyGetrandom()) _exit(3);
  prepare();
  char byte = 'r';
  if (write(readyFd, &byte, 1) != 1) _exit(4);
  close(readyFd);
  while (read(barrierFd, &byte, 1) < 0 && errno == EINTR) {
  }
  const std::string text = body() + "\n";
  if (text.size() > 4000 || !writeAll(resultFd, text)) _exit(5);
  _exit(0);
}

void sleepToJustAfterASecondStarts() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // 20 ms into the next second: the children then have the rest of it.
  long wait = 1000000000L - now.tv_nsec + 20000000L;
  timespec pause{wait / 1000000000L, wait % 1000000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> runTogether(int n, const std::function<void()> &prepare,
                                     const std::function<std::string()> &body, TogetherOptions options) {
  int ready[2], barrier[2], result[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return {};
  if (pipe2(barrier, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return {};
  }
  if (pipe2(result, O_CLOEXEC) != 0) {
    for (int fd : {ready[0], ready[1], barrier[0], barrier[1]}) close(fd);
    return {};
  }
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(barrier[1]);
      close(result[0]);
      child(ready[1], barrier[0], result[1], prepare, body, options);
    }
    if (pid < 0) break;
    pids.push_back(pid);
  }
  close(ready[1]);
  close(barrier[0]);
  close(result[1]);
  // Every child waiting (or gone: its end of the pipe closes, and the reads stop short).
  char bytes[64];
  for (size_t waiting = 0; waiting < pids.size();) {
    const ssize_t got = read(ready[0], bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    waiting += static_cast<size_t>(got);
  }
  close(ready[0]);
  if (options.atSecondStart) sleepToJustAfterASecondStarts();
  close(barrier[1]);
  std::string all;
  char buf[4096];
  for (;;) {
    const ssize_t got = read(result[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(buf, static_cast<size_t>(got));
  }
  close(result[0]);
  for (pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A child writes its line only once its body has run, so a failed one has left none.
  std::vector<std::string> texts;
  for (size_t from = 0, end; (end = all.find('\n', from)) != std::string::npos; from = end + 1)
    texts.push_back(all.substr(from, end - from));
  return texts;
}

}  // namespace zeltest
