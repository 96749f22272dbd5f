// The NETWORK trace logger of the agent (with the SYSTEM and INSTALL ones that the runtime base's
// file helpers write, and the trace-error logger) written into a file of the test's own, for
// tests that check what the security layer traces: the logging toolkit is opened for the
// object's life and closed again, with every logger the agent had bound released.
#pragma once
#include <string>

#include "zel_tempdir.h"

namespace sectest {

class NetworkTrace {
 public:
  // Traces into file (a temporary one of the object's own when empty). ok() says whether the
  // toolkit opened and the NETWORK logger is bound.
  explicit NetworkTrace(const std::string &file = "");
  ~NetworkTrace();
  NetworkTrace(const NetworkTrace &) = delete;
  NetworkTrace &operator=(const NetworkTrace &) = delete;

  bool ok() const { return ok_; }
  // Everything traced so far.
  std::string text() const { return zeltest::readFile(file_); }
  bool has(const std::string &line) const { return text().find(line) != std::string::npos; }
  // Forgets what was traced so far (the file is emptied).
  void clear() const { zeltest::writeFile(file_, ""); }

 private:
  zeltest::TempDir dir_;
  std::string file_;
  bool ok_ = false;
};

}  // namespace sectest
