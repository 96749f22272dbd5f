// The child runner of the tests (zel_run.h).
#include "zel_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zeltest {

// Forks a child whose standard output and error share one pipe, gathers that text until every
// write end is closed, then reaps the child. In the child, standard input reads as empty, an env
// entry starting with '-' unsets that variable and any other entry is put as NAME=value.
ProgramRun runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  if (argv.empty()) return {};
  std::vector<char *> words;
  for (const std::string &a : argv) words.push_back(const_cast<char *>(a.c_str()));
  words.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    for (const std::string &e : env) {
      if (e[0] == '-')
        unsetenv(e.c_str() + 1);
      else
        putenv(strdup(e.c_str()));
    }
    execv(words[0], words.data());
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop would never see end of file.
  close(out[1]);
  ProgramRun run;
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  char block[4096];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.output.append(block, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 7 gives 7 and a kill by signal 9 gives 137. A failed execv shows as 127.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return run;
}

}  // namespace zeltest
