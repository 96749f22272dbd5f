// Environment variables of the process: putenv-based setters and the list prepend.
#include "qel_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qel_trace.h"

namespace {

// Reads and changes the process environment through getenv and putenv. set_env_var builds a
// "name=value" block that becomes part of the environment itself, so it hands the block to
// keepBlock instead of freeing it. env_var_prepend combines the other functions: it measures and
// copies the old value, looks for the new entry in the colon-separated list, and sets the joined
// value only when the entry is absent. The mutex guards the list of kept blocks, not the
// environment.
auto logger() { return traceLoggers[TRACE_SYSTEM]; }

// Every block handed to putenv stays allocated for good (a reader may still hold a value that a
// later set replaced); they are kept here so that they stay reachable.
void keepBlock(char *block) {
  static std::mutex lock;
  // Never deleted, so no static destructor frees the list at exit.
  static std::vector<char *> *blocks = new std::vector<char *>;
  std::lock_guard<std::mutex> guard(lock);
  blocks->push_back(block);
}

}  // namespace

int set_env_var(const char *name, const char *value) {
  if (name == nullptr || value == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: set_env_var bad args", VLG_PARM_END);
    return 1;
  }
  const size_t nameLength = std::strlen(name), valueLength = std::strlen(value);
  // Two extra bytes for "=" and the terminator: "A" and "bc" need 1 + 2 + 2 = 5.
  char *entry = static_cast<char *>(std::malloc(nameLength + valueLength + 2));
  if (entry == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: malloc failed", VLG_PARM_END);
    return 1;
  }
  std::memcpy(entry, name, nameLength);
  entry[nameLength] = '=';
  std::memcpy(entry + nameLength + 1, value, valueLength + 1);
  if (putenv(entry) != 0) {
    QEL_TRACE_ERROR(logger(), "Error: error setting env var using putenv(%s) - errno: %d", VLG_PARM_STRING, entry,
                    VLG_PARM_INT, errno, VLG_PARM_END);
    // Freeing is right only here: after a successful putenv the environment points into this
    // block.
    std::free(entry);
    return 1;
  }
  keepBlock(entry);
  QEL_TRACE_MAX(logger(), "Env var setted: %s", VLG_PARM_STRING, entry, VLG_PARM_END);
  return 0;
}

int get_env_var(const char *name, char *buffer, int size) {
  if (name == nullptr || buffer == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: get_env_var bad args", VLG_PARM_END);
    return 1;
  }
  const char *value = std::getenv(name);
  // An unset variable counts as success and leaves the buffer untouched, so the caller must
  // initialise it.
  if (value == nullptr) return 0;
  // strncpy adds no terminator to a value that fills the space; the buffer's last byte must
  // already be zero, as calloc makes it in env_var_prepend.
  if (size > 1) std::strncpy(buffer, value, static_cast<size_t>(size) - 1);
  QEL_TRACE_MAX(logger(), "Env var retrieved: %s=%s", VLG_PARM_STRING, name, VLG_PARM_STRING, value, VLG_PARM_END);
  return 0;
}

int get_env_var_len(const char *name, int *length) {
  if (name == nullptr || length == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: get_env_var_len bad args", VLG_PARM_END);
    return 1;
  }
  const char *value = std::getenv(name);
  *length = value != nullptr ? static_cast<int>(std::strlen(value)) : 0;
  return 0;
}

// Compares whole tokens, so "/lib" is not found in "/usr/lib:/opt". strtok_r overwrites delimiters
// in text, which must therefore be a writable copy the caller can spare.
int s1_contains_s2(char *text, const char *word, const char *delimiters) {
  if (text == nullptr || word == nullptr || delimiters == nullptr) return 0;
  char *save = nullptr;
  for (char *token = strtok_r(text, delimiters, &save); token != nullptr; token = strtok_r(nullptr, delimiters, &save))
    if (std::strcmp(token, word) == 0) return 1;
  return 0;
}

int env_var_prepend(const char *name, const char *value) {
  int oldLength = 0;
  if (value == nullptr || get_env_var_len(name, &oldLength) != 0) {
    QEL_TRACE_ERROR(logger(), "Error: error retrieving lenght of env var %s", VLG_PARM_STRING,
                    name != nullptr ? name : "", VLG_PARM_END);
    return 1;
  }
  char *oldValue = static_cast<char *>(std::calloc(static_cast<size_t>(oldLength) + 1, 1));
  if (oldValue == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: old_var_value malloc failed", VLG_PARM_END);
    return 1;
  }
  const size_t valueLength = std::strlen(value);
  // Room for value, colon, old value and terminator: "/a" before "/b:/c" takes 2 + 1 + 5 + 1 = 9
  // bytes. The zeroed memory ends the string, as the copies below leave the terminator out.
  char *newValue = static_cast<char *>(std::calloc(valueLength + 1 + static_cast<size_t>(oldLength) + 1, 1));
  if (newValue == nullptr) {
    QEL_TRACE_ERROR(logger(), "Error: new_var_value malloc failed", VLG_PARM_END);
    std::free(oldValue);
    return 1;
  }
  int rc = 1;
  if (get_env_var(name, oldValue, oldLength + 1) == 0) {
    QEL_TRACE_MAX(logger(), "Old variable value: %s = %s", VLG_PARM_STRING, name, VLG_PARM_STRING, oldValue,
                  VLG_PARM_END);
    std::memcpy(newValue, value, valueLength);
    // No colon after a lone value: it would add an empty element, which lists such as PATH read as
    // the current directory.
    if (oldLength > 0) {
      newValue[valueLength] = ':';
      std::memcpy(newValue + valueLength + 1, oldValue, static_cast<size_t>(oldLength));
    }
    // Must follow the copy into newValue, because the search cuts oldValue at its colons. An entry
    // found anywhere in the list stays where it is.
    if (oldLength > 0 && s1_contains_s2(oldValue, value, ":")) {
      QEL_TRACE_MAX(logger(), "env variable %s already set", VLG_PARM_STRING, name, VLG_PARM_END);
      rc = 0;
    } else {
      QEL_TRACE_MAX(logger(), "New variable value: %s = %s", VLG_PARM_STRING, name, VLG_PARM_STRING, newValue,
                    VLG_PARM_END);
      rc = set_env_var(name, newValue);
    }
  }
  // Both are scratch memory; set_env_var made its own copy of newValue.
  std::free(oldValue);
  std::free(newValue);
  return rc;
}
