// Runs a program as a child for a test and collects what it prints: standard input from
// /dev/null, standard output and error together through one pipe, read until every writer is
// gone, then the child is waited for.
#pragma once
#include <string>
#include <vector>

namespace zeltest {

struct ProgramRun {
  int status = -1;     // exit status; 128 + the signal when killed; -1 when it could not be run
  std::string output;  // standard output and error, interleaved as written
};

// argv[0] is executed by path; env entries "NAME=value" are set in the child, "-NAME" removed.
ProgramRun runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});

}  // namespace zeltest
