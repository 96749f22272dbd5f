// Building a child's exec plan before the fork, and the async-signal-safe steps after it.
#include "qel_process_exec.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// The vectors hold pointers into the strings' own buffers, so a later change to args or env, or a
// copy of the plan, leaves them pointing at the wrong storage. Clearing first allows a repeated
// call.
void ExecPlan::seal() {
  argv.clear();
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  envp.clear();
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
}

// For example, the text ls "my dir"x gives three arguments: ls, my dir and x. An empty pair of
// quotes gives an empty argument, and null text gives none.
std::vector<std::string> splitCommandArgs(const char *text) {
  std::vector<std::string> args;
  if (text == nullptr) return args;
  const char *p = text;
  while (*p != '\0' && static_cast<int>(args.size()) < kMaxCommandArgs) {
    while (isSpace(*p)) ++p;
    if (*p == '\0') break;
    const char *start;
    if (*p == '\'' || *p == '"') {
      const char quote = *p++;
      start = p;
      while (*p != '\0' && *p != quote) ++p;
      args.emplace_back(start, p);
      // After an unclosed quote p stands on the terminating zero and must not move past it.
      if (*p == quote) ++p;
    } else {
      start = p;
      while (*p != '\0' && !isSpace(*p) && *p != '\'' && *p != '"') ++p;
      // This argument has at least one character, since blanks and quotes were ruled out above, so
      // each round moves p forward.
      args.emplace_back(start, p);
    }
  }
  return args;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> environmentWith(const char *name, const char *value) {
  // The "=" belongs to the comparison: with LC_ALL as the name, a variable called LC_ALLOW would
  // otherwise be dropped too.
  const std::string prefix = std::string(name) + "=";
  std::vector<std::string> env;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + value);
  return env;
}

std::vector<std::string> searchPath(const std::string &program) {
  // Without a path, execInChild has nothing to try and goes straight to its kill.
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char *path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> paths;
  // With PATH set to /bin::/opt and the program ls, the loop gives /bin/ls, ./ls and /opt/ls. The
  // last entry has no colon after it and ends the loop.
  size_t from = 0;
  for (;;) {
    size_t colon = list.find(':', from);
    std::string dir = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    paths.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return paths;
}

void closeDescriptorsFrom(unsigned first) {
  // Where the kernel does not offer close_range, the loop below closes the numbers one by one up
  // to the soft limit, or up to 65536 when the limit is unknown or infinite.
  if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  rlimit limit{};
  rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = first; fd < top; ++fd) close(static_cast<int>(fd));
}

void execInChild(const ExecPlan &plan) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // seal adds a closing null, so a size of 1 means there is no program name. execve returns only
  // on failure, which is why the loop simply goes on to the next path.
  if (plan.argv.size() > 1)
    for (const auto &path : plan.paths) execve(path.c_str(), plan.argv.data(), plan.envp.data());
  kill(getpid(), SIGKILL);
  _exit(127);
}
