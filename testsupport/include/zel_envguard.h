// Environment variables a test changes, put back as they were (set or unset) when the guard
// goes, so that tests stay independent of their order. Every variable is saved the first time
// the guard sees it: in the constructor's list or at its first set() or unset().
#pragma once
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace zeltest {

class EnvGuard {
 public:
  // Saves the named variables without changing them.
  EnvGuard(std::initializer_list<const char *> names = {});
  // Restores every saved variable.
  ~EnvGuard() { restore(); }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

  // Sets the variable (saving it first); a null value removes it.
  void set(const char *name, const char *value);
  void set(const char *name, const std::string &value) { set(name, value.c_str()); }
  // Removes the variable (saving it first).
  void unset(const char *name) { set(name, nullptr); }
  // Puts every saved variable back now (for a caller that must act on the restored values, e.g.
  // call tzset); the guard then holds nothing until the next set().
  void restore();

 private:
  void save(const char *name);
  std::map<std::string, std::optional<std::string>> saved_;
};

#ifdef ZEL_DATA_DIR
// RUVDIR pointed at the generated code-set tables for the object's life, as ctest sets it, so
// that a test program also runs on its own. (ZEL_DATA_DIR is defined for the test programs.)
class TablesEnv {
 public:
  TablesEnv() { env_.set("RUVDIR", ZEL_DATA_DIR); }

 private:
  EnvGuard env_;
};
#endif

}  // namespace zeltest
