// qel_popen and qel_pclose: a program started with pipes under the table lock, and its end.
#include "qel_popen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qel_child_internal.h"
#include "qel_process_exec.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_SYSTEM]; }

// A value of -1 marks a pipe that was never made, so this also serves when only one of the two
// pipes exists.
void closeBoth(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

// In the child: the pipe ends on 0, 1 and 2 (moved above 2 first, so that no end is overwritten
// by another), nothing else open.
void childDescriptors(int in[2], int out[2]) {
  // F_DUPFD_CLOEXEC with 3 gives the lowest free number from 3 up, so the dup2 calls below cannot
  // destroy a pipe end that itself sits on 0, 1 or 2. A pipe that was not requested stays -1.
  int input = in[0] >= 0 ? fcntl(in[0], F_DUPFD_CLOEXEC, 3) : -1;
  int output = out[1] >= 0 ? fcntl(out[1], F_DUPFD_CLOEXEC, 3) : -1;
  if (input >= 0) {
    dup2(input, 0);
  } else {
    // With 0 just closed, open takes the lowest free number, which is 0, and nothing needs
    // copying. The child then reads end of file at once instead of sharing the parent's standard
    // input.
    close(0);
    int null = open("/dev/null", O_RDONLY);
    if (null > 0) dup2(null, 0);
  }
  if (output >= 0) {
    dup2(output, 1);
    dup2(output, 2);
  } else {
    close(1);
    close(2);
  }
  // This also closes the pipe ends under their old numbers and the copies made above. A write end
  // left open here would keep a reader from ever seeing end of file.
  closeDescriptorsFrom(3);
}

}  // namespace

// Returns the child's pid, or 0 on failure, which no started child can have. Once qel_system_pre
// has succeeded, each way out in the parent must pass qel_system_post. A null inFd or outFd means
// that no pipe is made for that direction.
int qel_popen(char *const argv[], int *inFd, int *outFd, qel_child_process *child, int flags) {
  if (!qel_system_pre()) return 0;
  if (child == nullptr || argv == nullptr) {
    QEL_TRACE_ERROR(logger(), "qel_popen: Bad new_child argument", VLG_PARM_END);
    qel_system_post();
    return 0;
  }
  std::memset(child, 0, sizeof *child);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (inFd != nullptr) {
    if (pipe2(in, O_CLOEXEC) != 0) {
      QEL_TRACE_ERROR(logger(), "qel_popen: failure opening pipe to command input - errno: %d", VLG_PARM_INT, errno,
                      VLG_PARM_END);
      qel_system_post();
      return 0;
    }
    QEL_TRACE_MAX(logger(), "qel_popen: created the pipe to get process stdin (fdesc0=%d, fdesc1=%d)", VLG_PARM_INT,
                  in[0], VLG_PARM_INT, in[1], VLG_PARM_END);
  }
  if (outFd != nullptr) {
    if (pipe2(out, O_CLOEXEC) != 0) {
      QEL_TRACE_ERROR(logger(), "qel_popen: failure opening pipe to command output - errno: %d", VLG_PARM_INT, errno,
                      VLG_PARM_END);
      closeBoth(in);
      qel_system_post();
      return 0;
    }
    QEL_TRACE_MAX(logger(), "qel_popen: created the pipe to get process stdout (fdesc0=%d, fdesc1=%d)", VLG_PARM_INT,
                  out[0], VLG_PARM_INT, out[1], VLG_PARM_END);
  }
  // The plan is complete before the fork because the child may not allocate memory: another thread
  // could have held the heap lock at that moment. seal comes last, as it takes pointers into the
  // finished strings.
  ExecPlan plan;
  for (char *const *a = argv; *a != nullptr; ++a) plan.args.emplace_back(*a);
  if (!plan.args.empty()) plan.paths = searchPath(plan.args[0]);
  plan.env = (flags & QEL_C_LOCALE_PROCESS) ? environmentWith("LC_ALL", "C") : currentEnvironment();
  plan.seal();

  pid_t pid = fork();
  if (pid < 0) {
    QEL_TRACE_ERROR(logger(), "qel_popen: failure on fork() system call - errno: %d", VLG_PARM_INT, errno,
                    VLG_PARM_END);
    closeBoth(in);
    closeBoth(out);
    qel_system_post();
    return 0;
  }
  if (pid == 0) {
    childDescriptors(in, out);
    if (flags & QEL_DETACH_PROCESS) setsid();
    execInChild(plan);
  }
  // The parent drops the child's ends. If it kept out[1], a read from out[0] would never reach end
  // of file, since the parent itself would still count as a writer.
  if (in[0] >= 0) close(in[0]);
  if (out[1] >= 0) close(out[1]);
  if (inFd != nullptr) *inFd = in[1];
  if (outFd != nullptr) *outFd = out[0];
  child->pid = pid;
  if (!(flags & QEL_DETACH_PROCESS)) qel_system_wait(pid, flags | QEL_NO_WAIT_PROCESS, nullptr);
  qel_system_post();
  QEL_TRACE_MAX(logger(), "qel_popen: pid = %d, new_child->pid = %d", VLG_PARM_INT, pid, VLG_PARM_INT, child->pid,
                VLG_PARM_END);
  return pid;
}

// The return value is 0 on every path, so the outcome shows only in exitCode: the child's code, or
// -1 when it could not be retrieved. With QEL_DETACH_PROCESS, or when qel_system_pre fails,
// exitCode is left untouched.
int qel_pclose(int *inFd, int *outFd, qel_child_process *child, int *exitCode, int flags) {
  if (!qel_system_pre()) return 0;
  // The pipes close before the wait: a child that reads its input to the end finishes only once
  // the write end is gone. Setting each descriptor to -1 makes a second call skip it.
  for (int *fd : {inFd, outFd}) {
    if (fd != nullptr && *fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  if (flags & QEL_DETACH_PROCESS) {
    QEL_TRACE_MAX(logger(), "Flag QEL_DETACH_PROCESS passed: child process exit code not retrieved ", VLG_PARM_END);
    qel_system_post();
    return 0;
  }
  // The result is collected in a local record, so *child keeps its earlier contents when the wait
  // fails.
  qel_child_process found{};
  if (child != nullptr && qel_system_wait(child->pid, flags | QEL_UNREGISTERED_PROCESS, &found)) {
    *child = found;
    if (exitCode != nullptr) *exitCode = found.exit_code;
    QEL_TRACE_MID(logger(), "Retrieved child process exit value: %d, pid : %d, state: %d", VLG_PARM_INT,
                  found.exit_code, VLG_PARM_INT, found.pid, VLG_PARM_INT, found.done, VLG_PARM_END);
  } else {
    if (exitCode != nullptr) *exitCode = -1;
    QEL_TRACE_ERROR(logger(), "Error: qel_pclose failed retrieving child process exit value", VLG_PARM_END);
  }
  qel_system_post();
  return 0;
}

// Runs a command and gives its standard output and standard error together as one stream to read.
// The child argument must not be null, because qel_popen refuses that. The caller ends the stream
// with close_pcmd.
FILE *exec_pcmd(char *const argv[], qel_child_process *child, int flags) {
  auto install = traceLoggers[TRACE_INSTALL];
  int out = -1;
  if (qel_popen(argv, nullptr, &out, child, flags) == 0) {
    QEL_TRACE_ERROR(install, "Error: qel_popen failed executing command: \"%s\"", VLG_PARM_STRING,
                    argv != nullptr && argv[0] != nullptr ? argv[0] : "", VLG_PARM_END);
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure the descriptor is
  // still ours and is closed by hand.
  FILE *stream = fdopen(out, "r");
  if (stream == nullptr) {
    QEL_TRACE_ERROR(install, "Error: fdopen call failed (errno=%d)", VLG_PARM_INT, errno, VLG_PARM_END);
    close(out);
  }
  return stream;
}

// fclose has already closed the descriptor, so qel_pclose gets no descriptors; closing the same
// number again could hit one that has since been reused.
int close_pcmd(FILE *stream, qel_child_process *child, int *exitCode, int flags) {
  if (stream != nullptr) fclose(stream);
  qel_pclose(nullptr, nullptr, child, exitCode, flags);
  return 0;
}
