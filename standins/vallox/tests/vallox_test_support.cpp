// Helpers of the toolkit's tests.
#include "vallox_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace vlxtest {

// The braces put the whole command under the redirection, and nothing runs if cd fails.
int run(const std::string &dir, const std::string &command) {
  int status = std::system(("cd '" + dir + "' && { " + command + " ; } >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops the error output; a failed start gives an empty string.
std::string output(const std::string &dir, const std::string &command) {
  std::string out;
  FILE *p = ::popen(("cd '" + dir + "' && { " + command + " ; } 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Built on the first call and shared until the process ends.
const Pki &testPki() {
  static const Pki pki{VALLOX_TEST_PKI_DIR};
  return pki;
}

}  // namespace vlxtest
