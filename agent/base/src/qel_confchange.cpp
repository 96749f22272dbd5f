// Run-time configuration changes: the set option's name and value tables, and the rewrite of
// zelagent.ini. The rewrite works on a complete copy of the file and replaces the file only
// when the new content is complete (qel_filereplace.h), so the table can follow the file
// exactly. Traces go to the CORE logger.
#include "qel_confchange.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "qel_config.h"
#include "qel_filereplace.h"
#include "qel_proptext.h"
#include "qel_scoped.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_CORE]; }

// Names of the set option, tested in this order.
struct SetName {
  const char *name;
  bool prefix;  // the name only has to begin with it
  int index;
};
const SetName kSetNames[] = {
    {"scan_group", false, CONF_scan_group},
    {"trace_size", false, CONF_trace_size},
    {"trace_level", false, CONF_trace_level},
    {"trace_files", false, CONF_trace_files},
    {"msglog_size", false, CONF_msglog_size},
    {"msglog_files", false, CONF_msglog_files},
    {"orvane_common_dir", false, CONF_orvane_common_dir},
    {"server", false, CONF_server},
    {"port", false, CONF_port},
    {"use_proxy", false, CONF_use_proxy},
    {"proxy", false, CONF_proxy},
    {"proxy_port", false, CONF_proxy_port},
    {"secure_port", false, CONF_secure_port},
    {"client_auth_secure_port", false, CONF_client_auth_secure_port},
    {"security_level", false, CONF_security_level},
    {"fips_enabled", false, CONF_fips_enabled},
    {"userdata", true, CONF_userdata1},
    {"afs", false, CONF_assume_auto_fs},
    {"assume_auto_fs", false, CONF_assume_auto_fs},
    {"dsd", false, CONF_dsd_enabled},
    {"dsd_enabled", false, CONF_dsd_enabled},
};

enum ValueRule { kAnyText, kNumber, kWord };

const char *const kYesNo[] = {"y", "n", "Y", "N", nullptr};
const char *const kTraceLevels[] = {"MIN", "MID", "MAX", nullptr};
const char *const kAutoFs[] = {"local", "remote", "other", "none", nullptr};

// The values a run-time change accepts; a key without a row cannot change at run time.
struct ValueRow {
  int index;
  ValueRule rule;
  long low, high;
  const char *const *words;
};
const ValueRow kValueRows[] = {
    {CONF_agent_version, kAnyText, 0, 0, nullptr},
    {CONF_scan_group, kAnyText, 0, 0, nullptr},
    {CONF_server, kAnyText, 0, 0, nullptr},
    {CONF_proxy, kAnyText, 0, 0, nullptr},
    {CONF_orvane_common_dir, kAnyText, 0, 0, nullptr},
    {CONF_scan_exclude_dirs, kAnyText, 0, 0, nullptr},
    {CONF_userdata1, kAnyText, 0, 0, nullptr},
    {CONF_userdata2, kAnyText, 0, 0, nullptr},
    {CONF_userdata3, kAnyText, 0, 0, nullptr},
    {CONF_private_bex_path, kAnyText, 0, 0, nullptr},
    {CONF_port, kNumber, 1, 65535, nullptr},
    {CONF_secure_port, kNumber, 1, 65535, nullptr},
    {CONF_client_auth_secure_port, kNumber, 1, 65535, nullptr},
    {CONF_proxy_port, kNumber, 1, 65535, nullptr},
    {CONF_security_level, kNumber, 0, 2, nullptr},
    {CONF_fips_enabled, kWord, 0, 0, kYesNo},
    {CONF_use_proxy, kWord, 0, 0, kYesNo},
    {CONF_dsd_enabled, kWord, 0, 0, kYesNo},
    {CONF_trace_level, kWord, 0, 0, kTraceLevels},
    {CONF_trace_size, kNumber, 65536, 16777216, nullptr},
    {CONF_msglog_size, kNumber, 65536, 16777216, nullptr},
    {CONF_trace_files, kNumber, 1, 10, nullptr},
    {CONF_msglog_files, kNumber, 1, 10, nullptr},
    {CONF_assume_auto_fs, kWord, 0, 0, kAutoFs},
};

// Keys whose change takes effect through a reload of the file.
const int kReloadKeys[] = {CONF_agent_version, CONF_trace_level,  CONF_trace_size, CONF_msglog_size,
                           CONF_scan_exclude_dirs, CONF_assume_auto_fs, CONF_userdata1, CONF_userdata2,
                           CONF_userdata3, CONF_dsd_enabled};

bool validIndex(int index) { return index >= 0 && index < QEL_CONF_KEYS; }

// A decimal number filling the whole text (the empty text is 0), as the loader reads numbers.
bool numberInRange(const char *text, long low, long high) {
  long v = 0;
  if (text[0] != '\0') {
    errno = 0;
    char *end = nullptr;
    v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
  }
  return v >= low && v <= high;
}

bool oneOf(const char *text, const char *const *words) {
  for (; *words != nullptr; words++)
    if (std::strcmp(text, *words) == 0) return true;
  return false;
}

// A line break in a value would add key lines to the file, and with them keys the set option
// refuses.
bool holdsLineBreak(const char *value) { return std::strpbrk(value, "\r\n") != nullptr; }

bool valueRefused(int index, const char *value) {
  if (value == nullptr) {
    QEL_TRACE_ERROR(logger(), "the passed value for the key %d is null.", VLG_PARM_INT, index, VLG_PARM_END);
    return true;
  }
  if (holdsLineBreak(value)) {
    QEL_TRACE_ERROR(logger(), "the passed value for the key %d holds a line break.", VLG_PARM_INT, index, VLG_PARM_END);
    return true;
  }
  return false;
}

// The whole file: true, or false when it cannot be read.
bool readWhole(const char *path, std::string *out) {
  QelFile f(std::fopen(path, "rbe"));
  if (!f) return false;
  out->clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->append(buf, n);
  return std::ferror(f.get()) == 0;
}

// Whether the file may be written: a replacement by rename would also succeed on a read-only
// file, so the file itself is opened (without changing it) first.
bool openable(const char *path, int flags) {
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// An administrator may link zelagent.ini to a file kept elsewhere: that file is rewritten.
bool replaceWith(const char *path, const std::string &text) {
  return qelReplaceLinkedFile(path,
                              [&text](FILE *f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

// The last line holding the key, by the loader's reading: lines end at a line feed, the key is
// the text before the line's first "=" with white space trimmed. *eq receives the position of
// that "=", *end the end of its value (the first carriage return or line feed after it, or the
// end of the text). 0 found, -3 no such line, -2 the file's first line has an empty key.
int findKeyLine(const std::string &text, const char *key, size_t *eq, size_t *end) {
  int rc = -3;
  for (size_t start = 0; start < text.size();) {
    size_t lineEnd = text.find('\n', start);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const void *hit = std::memchr(text.data() + start, '=', lineEnd - start);
    if (hit != nullptr) {
      size_t at = static_cast<size_t>(static_cast<const char *>(hit) - text.data());
      std::string name = text.substr(start, at - start);
      trimString(name.data());
      name.resize(std::strlen(name.c_str()));
      if (name.empty() && start == 0) {
        QEL_TRACE_MAX(logger(), "qel_modify_param_in_file - key_end<0", VLG_PARM_END);
        return -2;
      }
      if (name == key) {
        *eq = at;
        size_t stop = text.find_first_of("\r\n", at + 1);
        *end = stop == std::string::npos ? text.size() : stop;
        rc = 0;
      }
    }
    start = lineEnd + 1;
  }
  return rc;
}

int modifyParam(const char *path, int index, const char *value) {
  if (!validIndex(index) || valueRefused(index, value)) return -2;
  std::string text;
  if (!readWhole(path, &text) || text.empty()) {
    QEL_TRACE_ERROR(logger(), "qel_modify_param_in_file - cannot read the file %s", VLG_PARM_STRING, path,
                    VLG_PARM_END);
    return -2;
  }
  size_t eq = 0, end = 0;
  int rc = findKeyLine(text, tagValues[index].key, &eq, &end);
  if (rc != 0) return rc;
  std::string replacement = " " + std::string(value);
  size_t oldLength = end - (eq + 1);
  if (replacement.size() < oldLength) replacement.append(oldLength - replacement.size(), ' ');
  text.replace(eq + 1, oldLength, replacement);
  if (!openable(path, O_WRONLY) || !replaceWith(path, text)) {
    QEL_TRACE_ERROR(logger(), "qel_modify_param_in_file - cannot write the file %s", VLG_PARM_STRING, path,
                    VLG_PARM_END);
    return -2;
  }
  return 1;
}

int addParam(const char *path, int index, const char *value) {
  if (!validIndex(index) || valueRefused(index, value)) return -2;
  if (!openable(path, O_WRONLY | O_APPEND)) {
    QEL_TRACE_ERROR(logger(), "qel_add_param_to_file - cannot open the file %s for appending", VLG_PARM_STRING, path,
                    VLG_PARM_END);
    return -1;
  }
  std::string text;
  if (!readWhole(path, &text)) return -2;
  const QelConfTag &tag = tagValues[index];
  text += "\n";
  if (tag.comment != nullptr) text += tag.comment;
  text += std::string(tag.key) + " = " + value + "\n";
  if (!replaceWith(path, text)) {
    QEL_TRACE_ERROR(logger(), "qel_add_param_to_file - cannot write the file %s", VLG_PARM_STRING, path, VLG_PARM_END);
    return -2;
  }
  return 1;
}

// Runs the file step on the remembered file under the file mutex: its result, or -2 when the
// module is not initialised or no file has been loaded.
template <typename Step>
int onRememberedFile(Step step) {
  if (qel_conf_init_done == 0 || lockMutex(qel_conf_file_mtx) != 0) return -2;
  int rc = qel_conf_file_name != nullptr ? step(qel_conf_file_name) : -2;
  unlockMutex(qel_conf_file_mtx);
  return rc;
}

}  // namespace

int discardAllButUnsupported(const char *name) {
  QEL_TRACE_MAX(logger(), "Checking agent's configuration parameter to be set: %s", VLG_PARM_STRING,
                name != nullptr ? name : "(null)", VLG_PARM_END);
  if (name != nullptr)
    for (const SetName &row : kSetNames)
      if (row.prefix ? std::strncmp(name, row.name, std::strlen(row.name)) == 0 : std::strcmp(name, row.name) == 0)
        return row.index;
  QEL_TRACE_ERROR(logger(), "the configuration parameter %s cannot be set.", VLG_PARM_STRING,
                  name != nullptr ? name : "(null)", VLG_PARM_END);
  return 0;
}

int acceptReloadableVal(const char *value, int index) {
  if (valueRefused(index, value)) return 0;
  if (!validIndex(index)) {
    QEL_TRACE_ERROR(logger(), "the passed key %d is not a possible configuration key.", VLG_PARM_INT, index,
                    VLG_PARM_END);
    return 0;
  }
  for (const ValueRow &row : kValueRows) {
    if (row.index != index) continue;
    bool ok = row.rule == kAnyText || (row.rule == kNumber ? numberInRange(value, row.low, row.high)
                                                           : oneOf(value, row.words));
    if (!ok)
      QEL_TRACE_ERROR(logger(), "the passed value %s is not valid for the key %d.", VLG_PARM_STRING, value,
                      VLG_PARM_INT, index, VLG_PARM_END);
    return ok ? 1 : 0;
  }
  QEL_TRACE_ERROR(logger(), "the passed key %d is not reloadable.", VLG_PARM_INT, index, VLG_PARM_END);
  return 0;
}

int isKeyReloadable(int index) {
  for (int key : kReloadKeys)
    if (key == index) return 1;
  QEL_TRACE_ERROR(logger(), "the passed key %d is not reloadable.", VLG_PARM_INT, index, VLG_PARM_END);
  return 0;
}

int setConfigurationValue(int index, const char *value) {
  if (qel_conf_init_done == 0) return -2;
  if (!validIndex(index)) return -4;
  if (valueRefused(index, value)) return -2;
  // The copy is made first: once the file holds the value, the table must be able to follow.
  char *copy = strdup(value);
  if (copy == nullptr) {
    QEL_TRACE_ERROR(logger(), "setConfigurationValue - no memory for the value", VLG_PARM_END);
    return -2;
  }
  QelConfTag &tag = tagValues[index];
  int rc = onRememberedFile([&](const char *path) {
    if (lockMutex(tag.mutex) != 0) return -2;
    int step = modifyParam(path, index, value);
    if (step == -3) step = addParam(path, index, value);
    if (step == 1) {
      std::free(tag.value);
      tag.value = copy;
      copy = nullptr;
    }
    unlockMutex(tag.mutex);
    return step;
  });
  std::free(copy);
  return rc;
}

int qel_modify_param_in_file(int index, const char *value) {
  return onRememberedFile([&](const char *path) { return modifyParam(path, index, value); });
}

int qel_add_param_to_file(int index, const char *value) {
  return onRememberedFile([&](const char *path) { return addParam(path, index, value); });
}
