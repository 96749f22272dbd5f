// What a forked child needs to start its program, all built before the fork so that the child
// calls only async-signal-safe functions: the argument vector, the environment, the paths to
// try, and the splitting of a command text into arguments.
#pragma once
#include <string>
#include <vector>

struct ExecPlan {
  std::vector<std::string> args, env, paths;
  std::vector<char *> argv, envp;  // null-terminated views of args and env
  // Fills argv and envp from args and env; call after the last change to either.
  void seal();
};

// The most arguments a split command text gives; the rest of the text is ignored.
constexpr int kMaxCommandArgs = 68;

// White space separates arguments; a single- or double-quoted argument runs to the next quote
// of its kind (no escapes; an unclosed one to the end); a quote after an unquoted argument and
// any character after a closing quote begin a new argument.
std::vector<std::string> splitCommandArgs(const char *text);
// A copy of the process environment with name set to value (replacing any previous value).
std::vector<std::string> environmentWith(const char *name, const char *value);
std::vector<std::string> currentEnvironment();
// The paths execvp would try for the program: itself when it holds a "/", else each PATH entry
// ("/bin:/usr/bin" when PATH is unset; an empty entry is the current directory).
std::vector<std::string> searchPath(const std::string &program);

// In the child: closes every descriptor from `first` up, whatever its close-on-exec flag.
void closeDescriptorsFrom(unsigned first);
// In the child: SIGCHLD back to its default (the parent's handler must not run here), all
// signals unblocked, then each path executed in turn; when none starts, the child kills itself
// with SIGKILL, so the parent sees an end by signal 9.
[[noreturn]] void execInChild(const ExecPlan &plan);
