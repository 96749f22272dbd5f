// Points RUVDIR at the generated code-set tables for one test, also when the test program runs
// without ctest's environment, and puts back what was there.
#pragma once
#include <cstdlib>
#include <string>

namespace nodlog_test {

class TablesEnv {
 public:
  TablesEnv() {
    const char *old = std::getenv("RUVDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("RUVDIR", ZEL_DATA_DIR, 1);
  }
  ~TablesEnv() {
    if (had_)
      setenv("RUVDIR", old_.c_str(), 1);
    else
      unsetenv("RUVDIR");
  }
  TablesEnv(const TablesEnv &) = delete;
  TablesEnv &operator=(const TablesEnv &) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace nodlog_test
