// Properties files: line reading of any length, the two line parsers, writing and look-up.
// Errors trace to the INSTALL logger; look-ups to the SERVICES logger.
#include "qel_props.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_filereplace.h"
#include "qel_proptext.h"
#include "qel_scoped.h"
#include "qel_trace.h"
#include "qel_zelagt.h"

namespace {

// The trace logger of this module.
auto logger() { return traceLoggers[TRACE_INSTALL]; }

// The starting size of the line buffer, in bytes.
constexpr size_t kLineStep = 512;
constexpr int kTraceTextMax = 511;  // key and value are traced up to this many bytes

using FilePtr = QelFile;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// Gives the first entry with this key in list order, so with duplicate keys the later ones stay
// hidden until the first is removed.
PropEntry *findEntry(PropList *list, const char *key) {
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) return entry;
  }
  return nullptr;
}

// The value's first and last characters: a double quote on one side only.
bool unmatchedQuotes(const char *value) {
  size_t n = std::strlen(value);
  if (n == 0) return false;
  return (value[0] == '"') != (value[n - 1] == '"');
}

const char kValueStrip[] = "\" \t";

}  // namespace

int createPropList(const char *path, PropList **out) { return createPropListAt(path, out, nullptr); }

// Returns 0 on success, 1 for a malformed line, 2 when the file cannot be opened, 4 for a null
// argument, 5 when a resource such as memory runs out and 6 for something other than a regular
// file; other codes of the line reader pass through. badLine is set only together with 1. On
// failure *out stays null, or untouched after a 4.
int createPropListAt(const char *path, PropList **out, int *badLine) {
  if (path == nullptr || out == nullptr) return 4;
  *out = nullptr;
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) return 5;
  // Opened without waiting (a FIFO with no writer would block), then taken only as a regular file.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    // A socket cannot be opened at all: still a file that is there but no regular one.
    const bool special = stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (special) QEL_TRACE_ERROR(logger(), "%s is not a regular file", VLG_PARM_STRING, path, VLG_PARM_END);
    deletePropList(list);
    return special ? 6 : 2;
  }
  // The check runs on the open descriptor, so it concerns the very file that is read below, even
  // if the path has been replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    QEL_TRACE_ERROR(logger(), "%s is not a regular file", VLG_PARM_STRING, path, VLG_PARM_END);
    ::close(fd);
    deletePropList(list);
    return 6;
  }
  // From here on the stream owns fd; only when fdopen fails must it be closed by hand.
  FilePtr f(fdopen(fd, "r"));
  if (!f) {
    ::close(fd);
    deletePropList(list);
    return 5;
  }
  size_t size = kLineStep;
  std::unique_ptr<char, FreeDeleter> hold(static_cast<char *>(std::malloc(size)));
  if (!hold) {
    deletePropList(list);
    return 5;
  }
  // The reader gets the address of buf and may replace the buffer, so a smart pointer cannot hold
  // it. The loop therefore leaves only by break, to reach the free below it.
  char *buf = hold.release();
  int rc = 0;
  for (int lineNo = 1;; ++lineNo) {
    int got = qelReadConfigLine(f.get(), &buf, &size);
    if (got == 0) break;
    char *key = nullptr;
    char *value = nullptr;
    // Here 1 means that a line was read, 0 ends the loop and 3 counts as malformed, just like a
    // line that parseln refuses. Anything else becomes the return code.
    if (got == 3 || (got == 1 && parseln(buf, &key, &value) != 0)) {
      QEL_TRACE_ERROR(logger(), "line %d of %s is malformed", VLG_PARM_INT, lineNo, VLG_PARM_STRING, path,
                      VLG_PARM_END);
      if (badLine != nullptr) *badLine = lineNo;
      rc = 1;
      break;
    }
    if (got != 1) {
      rc = got;
      break;
    }
    // A blank or comment line leaves key null and adds nothing. Key and value point into buf,
    // which the next line overwrites, so the list needs its own copies.
    if (key != nullptr && addPropToList(&list, key, value != nullptr ? value : "") != 0) {
      rc = 5;
      break;
    }
  }
  std::free(buf);
  if (rc != 0) {
    deletePropList(list);
    return rc;
  }
  *out = list;
  return 0;
}

// On success the strings belong to the list, and deletePropList or rmPropEntry frees them. On
// failure they are freed here; free accepts the null that a failed strdup leaves.
int addPropToList(PropList **list, const char *key, const char *value) {
  if (list == nullptr || *list == nullptr || key == nullptr || value == nullptr) return 4;
  PropEntry entry{strdup(key), strdup(value)};
  if (entry.key == nullptr || entry.value == nullptr || append(*list, &entry) != 0) {
    std::free(entry.key);
    std::free(entry.value);
    return 5;
  }
  return 0;
}

// The strings are freed first, while the entries can still be walked; deleteList then takes the
// list itself.
void deletePropList(PropList *list) {
  if (list == nullptr) return;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    std::free(entry->key);
    std::free(entry->value);
  }
  deleteList(list);
}

// With rewrite set, the entries replace the file through qelReplaceFile; otherwise they are
// appended to it. The list itself is not changed.
int writeProps(const char *path, PropList *list, int rewrite) {
  if (path == nullptr || list == nullptr) return 4;
  auto writeAll = [list](FILE *f) {
    // When appending, this newline keeps the first key off a last line that has no line end. The
    // blank line it can leave is skipped by parseln.
    if (std::fputc('\n', f) == EOF) return false;
    for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
      const PropEntry *entry = static_cast<const PropEntry *>(e);
      if (entry->key == nullptr || entry->value == nullptr) continue;
      if (std::fprintf(f, "%s%c%s%c", entry->key, '=', entry->value, '\n') < 0) return false;
    }
    return true;
  };
  if (rewrite != 0) {
    if (!qelReplaceFile(path, writeAll)) {
      QEL_TRACE_ERROR(logger(), "writeProps - cannot rewrite %s", VLG_PARM_STRING, path, VLG_PARM_END);
      return 6;
    }
    return 0;
  }
  FILE *f = std::fopen(path, "ae");
  if (f == nullptr) {
    QEL_TRACE_ERROR(logger(), "writeProps - cannot open %s", VLG_PARM_STRING, path, VLG_PARM_END);
    return 6;
  }
  bool ok = writeAll(f);
  // The calls stand before "&& ok" so that the flush and the close run even after a failed write.
  // Buffered data may fail only at this point, so both results count.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    QEL_TRACE_ERROR(logger(), "writeProps - cannot write %s", VLG_PARM_STRING, path, VLG_PARM_END);
    return 6;
  }
  return 0;
}

// The returned text is the list's own: it must not be freed, and it ends with the entry's removal
// or the deletion of the list.
char *getPropValueNoTrace(PropList *list, const char *key) {
  if (list == nullptr || key == nullptr) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_SERVICES], "Invalid parameters", VLG_PARM_END);
    return nullptr;
  }
  PropEntry *entry = findEntry(list, key);
  return entry != nullptr ? entry->value : nullptr;
}

char *getPropValue(PropList *list, const char *key) {
  // Null arguments are handed on so that only the invalid-parameter trace appears, and a null key
  // never reaches the "%s" below.
  if (list == nullptr || key == nullptr) return getPropValueNoTrace(list, key);
  char *value = getPropValueNoTrace(list, key);
  if (value == nullptr)
    QEL_TRACE_ERROR(traceLoggers[TRACE_SERVICES], "Value for %s not found", VLG_PARM_STRING, key, VLG_PARM_END);
  return value;
}

// Removes the first entry with this key and returns 0; later duplicates stay. A key that is not
// found gives 1, traced only at the MAX level.
int rmPropEntry(PropList *list, const char *key) {
  if (list == nullptr || key == nullptr) {
    QEL_TRACE_ERROR(logger(), "null parameter passed.", VLG_PARM_END);
    return 1;
  }
  PropEntry *found = findEntry(list, key);
  if (found == nullptr) {
    QEL_TRACE_MAX(logger(), "Entry to be deleted not found. Key: %s", VLG_PARM_STRING, key, VLG_PARM_END);
    return 1;
  }
  // The copy keeps the two string pointers, since the entry found may no longer be readable after
  // listRemove. The strings are freed only after a successful removal; until then the list still
  // owns them.
  PropEntry copy = *found;
  if (listRemove(list, &copy) != 0) {
    QEL_TRACE_ERROR(logger(), "entry found but failed to remove.", VLG_PARM_END);
    return 1;
  }
  std::free(copy.key);
  std::free(copy.value);
  return 0;
}

// Works inside line and allocates nothing: key and value point into the caller's buffer. A blank
// or comment line returns 0 with both untouched, so the caller must set them to null beforehand. A
// malformed line returns 3.
int parseln(char *line, char **key, char **value) {
  if (line == nullptr) return 0;
  char *hash = std::strchr(line, '#');
  if (hash != nullptr) {
    *hash = '\0';
    trimString(line);
    // Text without "=" is passed over when a "#" followed it, while the same text without a
    // comment is an error below.
    if (line[0] == '\0' || std::strchr(line, '=') == nullptr) return 0;
  } else {
    trimString(line);
    if (line[0] == '\0') return 0;
    if (std::strchr(line, '=') == nullptr) {
      QEL_TRACE_ERROR(logger(), "invalid line found [%s].", VLG_PARM_STRING, line, VLG_PARM_END);
      return 3;
    }
  }
  // Only the first "=" splits the line, so a=b=c gives the key a and the value b=c.
  char *eq = std::strchr(line, '=');
  *eq = '\0';
  char *k = line;
  char *v = eq + 1;
  trimString(k);
  trimString(v);
  // Shortened copies serve the trace, so a long key or value is cut there but not in the result.
  char shownKey[kTraceTextMax + 1];
  char shownValue[kTraceTextMax + 1];
  std::snprintf(shownKey, sizeof shownKey, "%s", k);
  std::snprintf(shownValue, sizeof shownValue, "%s", v);
  QEL_TRACE_MAX(logger(), "key[%s], value[%s]", VLG_PARM_STRING, shownKey, VLG_PARM_STRING, shownValue, VLG_PARM_END);
  // This must come before the strip below, which takes the quotes away and with them the evidence.
  if (unmatchedQuotes(v)) {
    QEL_TRACE_ERROR(logger(), "Not matching double quotes were found for key %s. This is an error.", VLG_PARM_STRING, k,
                    VLG_PARM_END);
    VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, 70, zelagt[70], VLG_PARM_STRING, k, VLG_PARM_END);
    VlgLogMsg(messageLogger, zelagt[0], kZelagtSet, 70, zelagt[70], VLG_PARM_STRING, k, VLG_PARM_END);
    return 3;
  }
  trim_any_of(v, kValueStrip);
  *key = k;
  *value = v;
  return 0;
}

// Unlike parseln, this refuses blank lines and a "#" anywhere with 3, and it does not check for
// unmatched quotes. An empty value, as in k=, is accepted. Key and value are set only on success.
int parselnStrict(char *line, char **key, char **value) {
  if (line == nullptr || line[0] == '\0' || std::strchr(line, '#') != nullptr) return 3;
  trimString(line);
  char *eq = std::strchr(line, '=');
  if (line[0] == '\0' || eq == nullptr) return 3;
  *eq = '\0';
  char *k = line;
  char *v = eq + 1;
  trimString(k);
  trimString(v);
  trim_any_of(v, kValueStrip);
  *key = k;
  *value = v;
  return 0;
}

// Copies one line to out with the value from the list. With port set to 2 in the list, the line
// "port = 1 # old" becomes "port=2 # old". The line should come without its line end, since one is
// added here.
int updateln(char *line, PropList *list, FILE *out) {
  if (line == nullptr || out == nullptr) return 1;
  if (std::strchr(line, '=') == nullptr) {
    std::fprintf(out, "%s%c", line, '\n');
    return 0;
  }
  char *eq = std::strchr(line, '=');
  char *comment = std::strchr(line, '#');
  if (comment != nullptr && comment < eq) comment = nullptr;  // a "#" in the key is no comment
  if (comment != nullptr) trimString(comment);
  *eq = '\0';
  char *key = line;
  trimString(key);
  if (key[0] == '\0') {
    QEL_TRACE_ERROR(logger(), "key not found in line.", VLG_PARM_END);
    return 1;
  }
  char *newValue = getPropValueNoTrace(list, key);
  // A key that is not in the list drops its line from the output, still with result 0.
  if (newValue == nullptr) return 0;
  if (comment != nullptr && comment[0] != '\0')
    std::fprintf(out, "%s%c%s %s%c", key, '=', newValue, comment, '\n');
  else
    std::fprintf(out, "%s%c%s%c", key, '=', newValue, '\n');
  // newValue belongs to this entry, so the removal must follow the write. Once all lines have
  // passed through, the list holds just the entries that no line has used.
  rmPropEntry(list, key);
  return 0;
}
