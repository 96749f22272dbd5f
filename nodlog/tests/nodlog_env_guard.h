// Environment variables changed for one test and put back as they were afterwards; TablesEnv
// points RUVDIR at the generated code-set tables, also when the test program runs without
// ctest's environment.
#pragma once
#include <cstdlib>
#include <string>

namespace nodlog_test {

class EnvGuard {
 public:
  explicit EnvGuard(const char *name) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  void set(const std::string &value) { setenv(name_.c_str(), value.c_str(), 1); }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

class TablesEnv {
 public:
  TablesEnv() { dir_.set(ZEL_DATA_DIR); }

 private:
  EnvGuard dir_{"RUVDIR"};
};

}  // namespace nodlog_test
