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

namespace ruvtest {

class ProcessStateGuard {
 public:
  explicit ProcessStateGuard(std::initializer_list<const char *> vars = {"RUVDIR", "BINDIR", "NLSPATH", "RUV_CODESET",
                                                                         "LC_ALL", "LANG", "LC_MESSAGES", "LOCPATH"}) {
    for (const char *v : vars) {
      const char *val = std::getenv(v);
      saved_[v] = val != nullptr ? std::optional<std::string>(val) : std::nullopt;
    }
    if (const char *loc = std::setlocale(LC_ALL, nullptr)) locale_ = loc;
  }
  ~ProcessStateGuard() {
    ruv_uninit();
    for (const auto &[k, v] : saved_) {
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
    std::setlocale(LC_ALL, locale_.c_str());
  }
  ProcessStateGuard(const ProcessStateGuard &) = delete;
  ProcessStateGuard &operator=(const ProcessStateGuard &) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
  std::string locale_ = "C";
};

}  // namespace ruvtest
