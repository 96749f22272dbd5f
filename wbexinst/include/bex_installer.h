// The installer context: the rollback journal of every file change made through the file
// operations, the switch that keeps overwritten files as backups, and named text variables.
// A journal is committed (backups removed) or rolled back (newest first) by main.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum EventLogOp : int32_t {
  EVENT_BACKUP = 1,        // path has a backup under path + ".bak"
  EVENT_FILE_CREATED = 2,  // the file at path was created or rewritten
  EVENT_DIR_CREATED = 4,   // the directory at path was created
};

struct EventLogEntry {
  EventLogOp op;
  std::string path;
};

// A variable token is "$" and the name, without a closing delimiter.
extern const char *const VariablePrefix;

void logEvent(std::vector<EventLogEntry> &journal, EventLogOp op, const std::string &path);

class Installer {
 public:
  bool backupOnOverwrite = true;
  std::vector<EventLogEntry> eventLog;                       // oldest first
  std::vector<std::pair<std::string, std::string>> variables;  // in the order first set
  std::string failure;  // the entry and reason of the last failed extraction, for its message

  // Undoes the journal newest first (best effort), then empties it; 0.
  int rollbackEventLog();
  // Removes the backups the journal names, then empties it; 0.
  int commitEventLog();
  // One "%c %s\n" line per entry, oldest first, written to a temporary file renamed into place;
  // 0, or 2 when it cannot be written. The journal is not changed.
  int saveEventLogToFile(const char *path);
  // Replaces the journal by a journal file: 0; 1 when it cannot be opened (journal unchanged);
  // 4 at the first line that is not an entry (the entries before it stay).
  int loadEventLogFromFile(const char *path);

  std::pair<std::string, std::string> *lookupVariable(const std::string &name);
  void setVariable(const std::string &name, const std::string &value);
  std::string getVariable(const std::string &name);
  // Substitutes every variable's token, variable by variable; the number of substitutions. A
  // value holding its own token is inserted once per occurrence present before.
  int resolveVariables(std::string *text);

  // True when the journal already holds a backup of path: a second backup would replace it.
  bool hasBackup(const std::string &path) const;
};
