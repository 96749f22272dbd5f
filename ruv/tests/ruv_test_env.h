// Process state a test may change, saved on construction and put back on destruction: the
// i18n library is ended (its default handles and start-up state), the named environment
// variables and the process locale restored. Keeps tests independent of their order.
#pragma once
#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "ruv_init.h"
#include "zel_envguard.h"

namespace ruvtest {

class ProcessStateGuard {
 public:
  ProcessStateGuard() {
    if (const char *loc = std::setlocale(LC_ALL, nullptr)) locale_ = loc;
  }
  ~ProcessStateGuard() {
    ruv_uninit();
    env_.restore();
    std::setlocale(LC_ALL, locale_.c_str());
  }
  // Sets or (with a null value) removes a variable; it is put back with the others.
  void set(const char *name, const char *value) { env_.set(name, value); }
  ProcessStateGuard(const ProcessStateGuard &) = delete;
  ProcessStateGuard &operator=(const ProcessStateGuard &) = delete;

 private:
  zeltest::EnvGuard env_{"RUVDIR", "BINDIR", "NLSPATH", "RUV_CODESET", "LC_ALL", "LANG", "LC_MESSAGES", "LOCPATH"};
  std::string locale_ = "C";
};

}  // namespace ruvtest
