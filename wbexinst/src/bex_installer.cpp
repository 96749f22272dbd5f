// Rollback journal and variables of the installer context.
#include "bex_installer.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_beneath.h"
#include "bex_fileops.h"
#include "bex_replace_file.h"
#include "bex_text_replace.h"

// Keeps a journal of changes on disk so that an installation can be undone or made final, and
// holds named variables for text replacement. Code that changes the disk appends entries through
// logEvent; afterwards either rollbackEventLog undoes them or commitEventLog deletes the backups,
// and both leave the journal empty. The journal can also be saved as text and loaded again.
const char *const VariablePrefix = "$";

namespace {

struct OpLetter {
  EventLogOp op;
  char letter;
};
// Used for writing and for reading, so a letter changed here makes saved journals with the old
// letter unreadable.
const OpLetter kOpLetters[] = {{EVENT_BACKUP, 'B'}, {EVENT_FILE_CREATED, 'C'}, {EVENT_DIR_CREATED, 'D'}};

char letterOf(EventLogOp op) {
  for (const OpLetter &o : kOpLetters)
    if (o.op == op) return o.letter;
  return ' ';
}

const OpLetter *opOf(char letter) {
  for (const OpLetter &o : kOpLetters)
    if (o.letter == letter) return &o;
  return nullptr;
}

}  // namespace

void logEvent(std::vector<EventLogEntry> &journal, EventLogOp op, const std::string &path) {
  journal.push_back({op, path});
}

int Installer::rollbackEventLog() {
  // Newest first: files leave a created directory before the directory itself is removed, and a
  // new file goes before the backup of the same path returns. A failed step does not stop the
  // rest.
  for (auto it = eventLog.rbegin(); it != eventLog.rend(); ++it) {
    const std::string &p = it->path;
    switch (it->op) {
      case EVENT_BACKUP: (void)bexRename(getBackupName(p), p); break;
      case EVENT_FILE_CREATED: (void)bexRemoveFile(p); break;
      case EVENT_DIR_CREATED: (void)bexRemoveDir(p); break;
    }
  }
  eventLog.clear();
  return 0;
}

int Installer::commitEventLog() {
  // Created files and directories simply stay, so just the backups need work.
  for (auto it = eventLog.rbegin(); it != eventLog.rend(); ++it)
    if (it->op == EVENT_BACKUP) {
      const std::string backup = getBackupName(it->path);
      struct stat st;
      // A backup may be a whole renamed directory, which has to go with its contents.
      if (bexStatus(backup, &st) == 0 && S_ISDIR(st.st_mode)) (void)bexRemoveTree(backup);
      else (void)bexRemoveFile(backup);
    }
  eventLog.clear();
  return 0;
}

int Installer::saveEventLogToFile(const char *path) {
  if (path == nullptr) return 2;
  std::string text;
  for (const EventLogEntry &e : eventLog) {
    text += letterOf(e.op);
    text += ' ';
    text += e.path;
    text += '\n';
  }
  return bexReplaceFile(path, text) == 0 ? 0 : 2;
}

// Replaces the journal in memory. Returns 1 if the file cannot be opened and 4 at the first
// malformed line; the entries before that line remain loaded.
int Installer::loadEventLogFromFile(const char *path) {
  FILE *f = path != nullptr ? std::fopen(path, "re") : nullptr;
  if (f == nullptr) return 1;
  eventLog.clear();
  int rc = 0;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    std::string l(line, static_cast<size_t>(n));
    if (l.back() == '\n') l.pop_back();
    // The shortest valid line is a letter, a blank and one character of path.
    const OpLetter *o = l.size() >= 3 ? opOf(l[0]) : nullptr;
    if (o == nullptr) {
      rc = 4;
      break;
    }
    eventLog.push_back({o->op, l.substr(2)});
  }
  std::free(line);
  std::fclose(f);
  return rc;
}

std::pair<std::string, std::string> *Installer::lookupVariable(const std::string &name) {
  for (auto &v : variables)
    if (v.first == name) return &v;
  return nullptr;
}

void Installer::setVariable(const std::string &name, const std::string &value) {
  if (auto *v = lookupVariable(name)) v->second = value;
  else variables.emplace_back(name, value);
}

std::string Installer::getVariable(const std::string &name) {
  const auto *v = lookupVariable(name);
  return v != nullptr ? v->second : std::string();
}

// Variables are applied in the order they were first set, each to the text left by the one before,
// so a value that itself contains "$name" is replaced if that variable comes later. Returns the
// sum of the replacements.
int Installer::resolveVariables(std::string *text) {
  if (text == nullptr) return 0;
  int count = 0;
  for (const auto &v : variables) count += bexReplaceAll(*text, VariablePrefix + v.first, v.second);
  return count;
}

// Compares the path as text, so another spelling of the same file is not recognised.
bool Installer::hasBackup(const std::string &path) const {
  for (const EventLogEntry &e : eventLog)
    if (e.op == EVENT_BACKUP && e.path == path) return true;
  return false;
}
