// The configuration table and its loader. The key rules come from qel_config_keys.def, so that
// the agent's 30-key table and the configuration tool's 31-key table share one definition.
// Traces go to the CORE logger.
#include "qel_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qel_int64.h"
#include "qel_proptext.h"
#include "qel_scoped.h"
#include "qel_trace.h"

namespace {

// The trace logger of this module.
auto logger() { return traceLoggers[TRACE_CORE]; }

}  // namespace

char qel_default_temp_dir[1024];
// Set at the end of qel_conf_init and not cleared by deleteConfigurationVariables, so the table
// can be loaded again without a new init.
unsigned char qel_conf_init_done;
// Path of the last file loadConfFile opened, owned here as a strdup copy. It is guarded by
// qel_conf_file_mtx, and the run-time change functions rewrite the file it names.
char *qel_conf_file_name;
Mutex qel_conf_file_mtx;

// Reload callbacks. parseBuffer takes a new value on reload only when the answer is 1, so a key
// with this callback keeps the value of its first load, while reload_cb_func lets the value
// change.
int default_cb_func(const char *, const char *, void *) { return -7; }
int reload_cb_func(const char *, const char *, void *) { return 1; }

namespace {

enum QelConfRule { kConfRuleAny, kConfRuleVersion, kConfRuleAgentId, kConfRuleNumber, kConfRuleWord,
                   kConfRuleAbsolutePath };

constexpr int kConfAnyVersion = INT_MAX;
constexpr int kConfNoVersion = INT_MAX;  // as first checked version: never checked

const char *const kYesNoWords[] = {"y", "n", "Y", "N", nullptr};
const char *const kTraceLevelWords[] = {"MIN", "MID", "MAX", nullptr};
const char *const kAutoFsWords[] = {"local", "remote", "other", "none", nullptr};

const char kAgentIdComment[] = "\n\n# Agent Identifier\n";
const char kScanGroupComment[] =
    "\n\n"
    "# Scan Group (division) that the agent should be a member of.\n"
    "# This is a recommendation and is only used for the initial registration with\n"
    "# the server. The server may ignore the recommendation and reassign the agent\n"
    "# into a default scan group that has been designated by the inventory\n"
    "# administrator on the server. The inventory administrator may also reassign\n"
    "# the agent to another scan group at anytime. This value may not reflect the\n"
    "# current scan group that the agent is actually assigned to if it has\n"
    "# reassigned on the server.\n";

// low and high count only for kConfRuleNumber, and words, ended by a null pointer, only for
// kConfRuleWord. quietDefault makes checkValue report a missing value as 1 instead of -12.
// emptyReloadRestores lets an empty value on reload bring the default back.
struct KeyRule {
  const char *defaultValue;
  QelConfRule rule;
  long low, high;
  const char *const *words;
  int firstChecked, lastChecked;
  bool quietDefault;
  bool emptyReloadRestores;
};

// Expanded from the same list as tagValues below, so one index selects the same key in both
// tables.
const KeyRule kRules[QEL_CONF_KEYS] = {
#define QEL_CONF_KEY(name, mandatory, def, rule, low, high, words, reload, comment, first, last, quiet, restores) \
  {def, rule, low, high, words, first, last, quiet != 0, restores != 0},
#include "qel_config_keys.def"
#undef QEL_CONF_KEY
};

// agent_version required by each file format version; other versions accept any value.
const struct {
  int format;
  const char *version;
} kFormatVersions[] = {{4, "7.2.1.0"}, {5, "7.2.2.0"}, {6, "7.2.2.1"}, {7, "7.2.2.12"},
                       {8, "7.2.2.2"}, {9, "7.5.0.0"}, {10, "7.5.0.10"}};

bool validIndex(int index) { return index >= 0 && index < QEL_CONF_KEYS; }

// Both ends are inclusive. checkConfWith skips a key outside its versions altogether, so such a
// key is not given its default there either.
bool checkedIn(int index, int version) {
  return version >= kRules[index].firstChecked && version <= kRules[index].lastChecked;
}

// A decimal integer filling the whole text (the empty text is 0).
bool checkInteger(const char *text, long *out) {
  if (text[0] == '\0') {
    *out = 0;
    return true;
  }
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(text, &end, 10);
  // "80x" fails on the rest after the digits, and "x" because nothing was converted.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

bool checkRange(long v, long low, long high) { return v >= low && v <= high; }

bool checkID64(const char *text) {
  if (text[0] == '\0') return false;
  for (const char *p = text; *p != '\0'; p++)
    if (*p < '0' || *p > '9') return false;
  // A conversion result of 0 is believed only when the text starts with 0. "0" and "007" pass; a
  // text such as "12..." that converts to 0 is refused.
  return aToQelInt64(text) != 0 || text[0] == '0';
}

bool isAbsolutePath(const char *text) { return text[0] == '/'; }

// Whether a value text satisfies the key's rule.
bool validText(int index, const char *text, int version) {
  const KeyRule &r = kRules[index];
  switch (r.rule) {
    case kConfRuleAny:
      return true;
    case kConfRuleVersion:
      for (const auto &f : kFormatVersions)
        if (f.format == version) return std::strcmp(text, f.version) == 0;
      return true;
    case kConfRuleAgentId:
      // Besides a number, the placeholder %AGENT_ID is valid, in upper or lower case.
      return (text[0] == '%' && strcasecmp(text + 1, "AGENT_ID") == 0) || checkID64(text);
    case kConfRuleNumber: {
      long v = 0;
      return checkInteger(text, &v) && checkRange(v, r.low, r.high);
    }
    case kConfRuleWord:
      for (const char *const *w = r.words; *w != nullptr; w++)
        if (std::strcmp(text, *w) == 0) return true;
      return false;
    case kConfRuleAbsolutePath:
      return isAbsolutePath(text);
  }
  return false;
}

// Handles one line of the file: stores the value of a known key (reload: where the key's
// callback takes it). refused[index] is set when a reload keeps a mandatory key's valid value
// in place of an invalid new one.
void parseBuffer(char *line, int reload, int version, bool *refused) {
  char *eq = std::strchr(line, '=');
  if (eq == nullptr) return;  // no key on this line (also blank and comment lines)
  *eq = '\0';
  char *key = line;
  trimString(key);
  // A comment line such as "# a = b" holds an "=" and gets past the test above, so it is dropped
  // here.
  if (key[0] == '\0' || key[0] == '#') return;
  int index = 0;
  while (index < QEL_CONF_KEYS && std::strcmp(tagValues[index].key, key) != 0) index++;
  if (index == QEL_CONF_KEYS) return;
  char *value = eq + 1;
  trimString(value);
  QelConfTag &tag = tagValues[index];
  // An empty value is not stored. On a first load the key is left for checkConfWith to handle as
  // missing; on reload it keeps its value unless its rule restores the default. setDefaultValue
  // locks tag.mutex itself, so it is called before the hold below.
  if (value[0] == '\0') {
    if (reload != 0 && kRules[index].emptyReloadRestores) setDefaultValue(index);
    return;
  }
  // loadConfFile already holds the file mutex here. The order is file mutex, then key mutex, the
  // same as in setConfigurationValue; turning it round in one place could deadlock.
  QelMutexHold hold(tag.mutex);
  if (!hold.held()) return;
  bool take = reload == 0 || tag.reload(tag.key, value, nullptr) == 1;
  // Only mandatory keys are protected like this. An invalid value for an optional key is stored,
  // and checkValue then replaces it with the default. validText is called directly because
  // isValidValue would lock the mutex already held.
  if (take && reload != 0 && tag.mandatory && !validText(index, value, version) && tag.value != nullptr &&
      validText(index, tag.value, version)) {
    refused[index] = true;
    take = false;
  }
  // When a key appears twice, the later line wins, and that is also the line a run-time change
  // rewrites.
  if (take) {
    char *copy = strdup(value);
    std::free(tag.value);
    tag.value = copy;  // no memory: the key is left without value
  }
}

// Reads one line of any length into *buf (grown in 1024-byte steps): true, or false at the end.
int checkConfWith(int version, const bool *refused) {
  int result = 1;
  // Goes through all keys even after a failure, since checkValue also fills in the defaults as it
  // goes.
  for (int index = 0; index < QEL_CONF_KEYS; index++) {
    if (!checkedIn(index, version)) continue;
    int rc = checkValue(index, version);
    // The old value kept by parseBuffer is valid and would give 1, so the refusal has to be put
    // back in for the caller to learn of it.
    if (refused != nullptr && refused[index]) rc = -2;
    if (rc == -2) {
      QEL_TRACE_MAX(logger(), "Mandatory attribute %d not present in config file", VLG_PARM_INT, index, VLG_PARM_END);
      result = -2;
    } else if (rc == -12) {
      QEL_TRACE_MAX(logger(), "Failed loading attribute %d value. Using default", VLG_PARM_INT, index, VLG_PARM_END);
      // -2 outranks -12: a replaced default does not hide a mandatory key that failed earlier.
      if (result == 1) result = -12;
    }
  }
  return result;
}

}  // namespace

QelConfTag tagValues[QEL_CONF_KEYS] = {
#define QEL_CONF_KEY(name, mandatory, def, rule, low, high, words, reload, comment, first, last, quiet, restores) \
  {#name, nullptr, reload, comment, mandatory, nullptr},
#include "qel_config_keys.def"
#undef QEL_CONF_KEY
};

// The first successful call creates the mutexes; later calls only replace the temporary directory.
// After a failure, another call creates just the mutexes that are still null.
int qel_conf_init(const char *defaultTempDir) {
  if (qel_conf_init_done == 0) {
    for (QelConfTag &tag : tagValues) {
      if (tag.mutex == nullptr) tag.mutex = createMutex();
      if (tag.mutex == nullptr) return -2;
    }
    if (qel_conf_file_mtx == nullptr) qel_conf_file_mtx = createMutex();
    if (qel_conf_file_mtx == nullptr) return -2;
  }
  std::snprintf(qel_default_temp_dir, sizeof qel_default_temp_dir, "%s",
                defaultTempDir != nullptr ? defaultTempDir : "");
  qel_conf_init_done = 1;
  return 1;
}

// Frees the old value and stores a copy of the default. Without a default, or without memory for
// the copy, the key ends up with no value. The caller must not hold the key's mutex.
void setDefaultValue(int index) {
  if (!validIndex(index)) return;
  QelConfTag &tag = tagValues[index];
  const char *def = kRules[index].defaultValue;
  char *copy = nullptr;
  if (def != nullptr) {
    copy = strdup(def);
    if (copy == nullptr) QEL_TRACE_ERROR(logger(), "setDefaultValue - malloc failed", VLG_PARM_END);
  }
  QelMutexHold hold(tag.mutex);
  if (!hold.held()) {
    std::free(copy);
    return;
  }
  std::free(tag.value);
  tag.value = copy;
}

int isValidValue(int index, int version) {
  if (!validIndex(index)) return 0;
  QelConfTag &tag = tagValues[index];
  QelMutexHold hold(tag.mutex);
  if (!hold.held()) return 0;
  return tag.value != nullptr && validText(index, tag.value, version) ? 1 : 0;
}

int isMissingValue(int index) {
  if (!validIndex(index)) return 1;
  QelConfTag &tag = tagValues[index];
  QelMutexHold hold(tag.mutex);
  if (!hold.held()) return 1;
  return tag.value == nullptr ? 1 : 0;
}

int isCriticalValue(int index) { return validIndex(index) && tagValues[index].mandatory != 0 ? 1 : 0; }

// Checks and repairs in one: 1 is usable, -2 is a mandatory key that is missing or invalid and is
// left as it is, -12 is an optional key now set to its default. Each step locks on its own, so the
// value is not held steady between them.
int checkValue(int index, int version) {
  if (!validIndex(index)) return -2;
  bool mandatory = isCriticalValue(index) != 0;
  if (isMissingValue(index) == 0) {
    if (isValidValue(index, version) != 0) return 1;
    if (mandatory) return -2;
    setDefaultValue(index);
    return -12;
  }
  if (mandatory) return -2;
  setDefaultValue(index);
  return kRules[index].quietDefault ? 1 : -12;
}

int checkConf(int version) { return checkConfWith(version, nullptr); }

// Gives -1 when there is no path or the file cannot be opened, -2 when the module is not
// initialised or a lock or memory fails, and otherwise the result of checking the whole table. The
// file mutex is held for the whole read, so a run-time rewrite cannot come in between.
int loadConfFile(const char *path, int reload, int version) {
  if (qel_conf_init_done == 0) {
    QEL_TRACE_MAX(logger(), "loadConfFile: the access to the file has not been initialized.", VLG_PARM_END);
    return -2;
  }
  if (path == nullptr) return -1;
  QelMutexHold fileHold(qel_conf_file_mtx);
  if (!fileHold.held()) return -2;
  QelFile f(std::fopen(path, "re"));
  if (!f) {
    fileHold.unlock();
    QEL_TRACE_MAX(logger(), "loadConfFile: the configuration file not found.", VLG_PARM_END);
    return -1;
  }
  size_t size = 1024;
  char *buf = static_cast<char *>(std::malloc(size));
  if (buf == nullptr) {
    fileHold.unlock();
    QEL_TRACE_ERROR(logger(), "loadConfFile: cannot allocate memory for the buffer.", VLG_PARM_END);
    return -2;
  }
  bool refused[QEL_CONF_KEYS] = {};
  int got;
  // The reader gives 1 for a line and 3 for a line with a NUL byte, which is skipped but still
  // counted. Any other result ends the loop, and 5 among them means no memory.
  for (int line = 1; (got = qelReadConfigLine(f.get(), &buf, &size)) == 1 || got == 3; line++) {
    if (got == 3) {
      QEL_TRACE_ERROR(logger(), "loadConfFile: line %d holds a NUL byte and is ignored.", VLG_PARM_INT, line,
                      VLG_PARM_END);
      continue;
    }
    parseBuffer(buf, reload, version, refused);
  }
  const bool noMemory = got == 5;
  std::free(buf);
  f.reset();
  // Copied before the old name is freed, so the caller may pass qel_conf_file_name itself. If the
  // copy fails, the previous name stays.
  char *name = strdup(path);
  if (name != nullptr) {
    std::free(qel_conf_file_name);
    qel_conf_file_name = name;
  }
  fileHold.unlock();
  // The lines read before memory ran out are already in the table, but the check and its defaults
  // are skipped.
  if (noMemory) {
    QEL_TRACE_ERROR(logger(), "loadConfFile: cannot allocate memory for the buffer.", VLG_PARM_END);
    return -2;
  }
  if (name == nullptr) {
    QEL_TRACE_ERROR(logger(), "loadConfFile: error allocating the configuration file name.", VLG_PARM_END);
    return -2;
  }
  return checkConfWith(version, refused);
}

// Gives 1 even when the value was cut to fit: "65535" with len 4 arrives as "655". A key without
// value gives -6 and an empty buffer; on -2 and -4 the buffer is not touched.
int getConfigurationValue(int index, char *buf, int len) {
  if (qel_conf_init_done == 0) return -2;
  if (!validIndex(index) || buf == nullptr || len < 1) return -4;
  QelConfTag &tag = tagValues[index];
  QelMutexHold hold(tag.mutex);
  if (!hold.held()) return -2;
  if (tag.value == nullptr) {
    buf[0] = '\0';
    return -6;
  }
  std::snprintf(buf, static_cast<size_t>(len), "%s", tag.value);
  return 1;
}

int getConfigurationKey(int index, char *buf, int len) {
  if (qel_conf_init_done == 0) return -2;
  if (!validIndex(index) || buf == nullptr || len < 1) return -4;
  std::snprintf(buf, static_cast<size_t>(len), "%s", tagValues[index].key);
  return 1;
}

int keyFromString(const char *name) {
  if (name != nullptr)
    for (int index = 0; index < QEL_CONF_KEYS; index++)
      if (std::strcmp(tagValues[index].key, name) == 0) return index;
  QEL_TRACE_ERROR(logger(), "key: %s is not part of the configuration.", VLG_PARM_STRING,
                  name != nullptr ? name : "(null)", VLG_PARM_END);
  // Lies outside the table, so getConfigurationValue answers -4 if this result is passed on
  // unchecked.
  return QEL_CONF_KEYS + 1;
}

// Drops the values and the file name but keeps the mutexes. Until the next load
// getConfigurationValue gives -6, and the run-time change functions give -2 because no file is
// remembered.
void deleteConfigurationVariables(void) {
  if (qel_conf_init_done == 0) return;
  for (QelConfTag &tag : tagValues) {
    QelMutexHold hold(tag.mutex);
    if (!hold.held()) continue;
    std::free(tag.value);
    tag.value = nullptr;
  }
  QelMutexHold fileHold(qel_conf_file_mtx);
  if (!fileHold.held()) return;
  std::free(qel_conf_file_name);
  qel_conf_file_name = nullptr;
}

int agentUseProxy(void) {
  char value[64];
  if (getConfigurationValue(CONF_use_proxy, value, sizeof value) != 1) {
    QEL_TRACE_ERROR(logger(), "agentUseProxy - Needed tag \"%s\" not found", VLG_PARM_STRING,
                    tagValues[CONF_use_proxy].key, VLG_PARM_END);
    return 0;
  }
  // Accepts "yes" and "no" besides the words in kYesNoWords. The comparison is exact, so "Yes" is
  // traced as a bad value and counts as no proxy, like every other failure here.
  static const char *const kYes[] = {"Y", "y", "yes"};
  static const char *const kNo[] = {"N", "n", "no"};
  for (const char *w : kYes)
    if (std::strcmp(value, w) == 0) return 1;
  for (const char *w : kNo)
    if (std::strcmp(value, w) == 0) return 0;
  QEL_TRACE_ERROR(logger(), "agentUseProxy - Bad proxy_needed value: %s", VLG_PARM_STRING, value, VLG_PARM_END);
  return 0;
}
