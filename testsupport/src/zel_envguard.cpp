// Environment guard of the tests.
#include "zel_envguard.h"

#include <cstdlib>

namespace zeltest {

EnvGuard::EnvGuard(std::initializer_list<const char *> names) {
  for (const char *n : names) save(n);
}

void EnvGuard::restore() {
  for (const auto &[name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  saved_.clear();
}

void EnvGuard::save(const char *name) {
  // A later set() of the same name must not replace the saved value with the test's own.
  if (saved_.count(name) != 0) return;
  const char *old = std::getenv(name);
  // Copied at once, since a following setenv may invalidate getenv's pointer; nullopt keeps an
  // unset variable apart from an empty one.
  saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
}

void EnvGuard::set(const char *name, const char *value) {
  save(name);
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

}  // namespace zeltest
