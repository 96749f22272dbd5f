// qel_spawn_process and qel_system: a command text started by fork and exec under the table lock.
#include "qel_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qel_child_internal.h"
#include "qel_dirs.h"
#include "qel_process_exec.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_SYSTEM]; }

// An empty directory name would be found in every command.
bool namesComponentDir(const std::string &text) {
  return BEXcfgDir[0] != '\0' && text.find(BEXcfgDir) != std::string::npos;
}

// The environment and the sealed views, once args and paths are set.
ExecPlan finished(ExecPlan plan, bool componentDir) {
  plan.env = componentDir ? environmentWith("LD_LIBRARY_PATH", BEXcfgDir) : currentEnvironment();
  plan.seal();
  return plan;
}

ExecPlan planFor(const char *command, int flags) {
  ExecPlan plan;
  if (flags & QEL_SPLIT_COMMAND_ARGS) {
    plan.args = splitCommandArgs(command);
    if (!plan.args.empty()) plan.paths = {plan.args[0]};  // by path, no PATH search
  } else {
    plan.args = {"sh", "-c", command};
    plan.paths = {"/bin/sh"};
  }
  return finished(std::move(plan), namesComponentDir(command));
}

ExecPlan planForVector(const char *const argv[]) {
  ExecPlan plan;
  bool componentDir = false;
  for (const char *const *a = argv; *a != nullptr; ++a) {
    plan.args.emplace_back(*a);
    componentDir = componentDir || namesComponentDir(plan.args.back());
  }
  if (!plan.args.empty()) plan.paths = {plan.args[0]};
  return finished(std::move(plan), componentDir);
}

// Forks the child of the plan: descriptors from 1 closed, dir entered (a failure is ignored),
// standard output and error on /dev/null, a new session when detached. The pid, or -1.
int spawnPlan(const ExecPlan &plan, const char *dir, int flags) {
  const std::string directory = dir != nullptr ? dir : "";
  pid_t pid = fork();
  if (pid < 0) {
    QEL_TRACE_ERROR(logger(), "qel_spawn_process: failure executing fork() system call - errno: %d", VLG_PARM_INT,
                    errno, VLG_PARM_END);
    return -1;
  }
  if (pid > 0) return pid;
  closeDescriptorsFrom(1);
  if (dir != nullptr) {
    [[maybe_unused]] int ignored = chdir(directory.c_str());  // on failure it runs where we are
  }
  int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: 1, or 0 when 0 was closed
  if (null >= 0) {
    if (null != 1) dup2(null, 1);
    dup2(null, 2);
  }
  if (flags & QEL_DETACH_PROCESS) setsid();
  execInChild(plan);
}

// Starts the plan under the table lock and, as the flags say, waits: qel_system's results.
int runPlan(const ExecPlan &plan, const char *dir, int flags, int *exitCode) {
  if (!qel_system_pre()) return 0;
  int pid = spawnPlan(plan, dir, flags);
  if (pid < 0) {
    qel_system_post();
    return 0;
  }
  if (flags & QEL_DETACH_PROCESS) {
    qel_system_post();
    return 1;
  }
  qel_child_process child{};
  int found = qel_system_wait(pid, flags, &child);
  qel_system_post();
  if (!found) return 0;
  if (exitCode != nullptr) *exitCode = child.exit_code;
  return child.abnormal == 0 ? 1 : 0;
}

}  // namespace

int close_open_descriptors(void) {
  closeDescriptorsFrom(1);
  return 0;
}

int qel_spawn_process(int /*unused*/, const char *command, const char *dir, int flags) {
  if (command == nullptr) return -1;
  return spawnPlan(planFor(command, flags), dir, flags);
}

int qel_system(int /*unused*/, const char *command, const char *dir, int flags, int *exitCode) {
  if (command == nullptr) return 0;
  return runPlan(planFor(command, flags), dir, flags, exitCode);
}

int qel_systemv(int /*unused*/, const char *const argv[], const char *dir, int flags, int *exitCode) {
  if (argv == nullptr) return 0;
  return runPlan(planForVector(argv), dir, flags, exitCode);
}
