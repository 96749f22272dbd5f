// The scheduler cache, with the same file discipline as the agent state cache: one mutex per
// record, the file mutex only around the file access. Records are kept in file order: the six
// counters, then ten fields per command.
#include "qel_cmdscache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "qel_agentcache.h"
#include "qel_dirs.h"
#include "qel_mutex.h"
#include "qel_trace.h"

namespace {

// The trace logger of this module.
auto logger() { return traceLoggers[TRACE_CORE]; }

// Both id ranges are inclusive, hence the + 1. With 6 counters and 14 commands of 10 fields, the
// check below adds up as 6 + 14 * 10 = 146.
constexpr int kGenerals = kCmdsGeneralLast - kCmdsGeneralFirst + 1;
constexpr int kCommands = kCmdsCommandLast - kCmdsCommandFirst + 1;
static_assert(kGenerals + kCommands * kCmdsFields == kCmdsCacheEntries, "cmds.properties has 146 entries");

// One property. The mutex guards value; the key is written only by initAllCmdsCacheValues, which
// puts the same text there on each call. A null mutex marks a record that is not initialised or
// has been closed.
struct Record {
  char key[kCmdsKeySize];
  qel_int64 value;
  Mutex mutex;
};

Record records[kCmdsCacheEntries];
char cmds_prop_file[kQelPathSize];
Mutex cmds_properties_file_mtx;

// Indexed by generalIndex, so the order must follow the ids counted from kCmdsGeneralFirst, and
// defaultGeneralIntValues must keep the same order. Swapping two names would store each counter
// under the other's key in the file.
const char *const kGeneralKeys[kGenerals] = {
    "commandQueueCacheStatStatus", "commandQueueCacheStatOn",     "commandQueueCacheStatConn",
    "commandQueueCacheStatConnP",  "commandQueueCacheStatUpdate", "commandQueueCacheStatLastUpdate",
};
const qel_int64 defaultGeneralIntValues[kGenerals] = {-1, 0, 0, 0, 0, 0};

const char *const kCommandNames[kCommands] = {
    "CheckConnectionStatus", "PlugIn",     "CertificatePolling", "DownloadParameters", "InventoryScan",
    "HardwareScan",          "FullHardwareScan", "UploadData",   "DeleteData",         "UseSnapshot",
    "UseReport",             "SelfUpdate", "DependencyScan",     "DependencyReport",
};
const char *const kFieldNames[kCmdsFields] = {"ID",       "Active",        "Start",      "End",         "Period",
                                              "LastTry",  "LastExec",      "CurrentPeriod", "HistLastTry",
                                              "HistLastExec"};
// Indexed by field - 1, one row for all commands. The 0 for ID is not a usable command id, which
// is why the reset to defaults leaves that field out and initAllCmdsCacheValues fills it.
const qel_int64 defaultCommandsIntValues[kCmdsFields] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool isGeneral(int id) { return id >= kCmdsGeneralFirst && id <= kCmdsGeneralLast; }
// Fields count from 1, not 0. Callers must pass this test before commandIndex, which does no range
// check of its own.
bool isCommand(int commandId, int field) {
  return commandId >= kCmdsCommandFirst && commandId <= kCmdsCommandLast && field >= 1 && field <= kCmdsFields;
}
int generalIndex(int id) { return id - kCmdsGeneralFirst; }
// Position in records: the counters take 0 to 5, then each command takes ten places. For the
// second command and field 3 this gives 6 + 1 * 10 + 2 = 18.
int commandIndex(int commandId, int field) {
  return kGenerals + (commandId - kCmdsCommandFirst) * kCmdsFields + (field - 1);
}

// Checks and stores one record from the list under its mutex (default when missing or invalid).
int loadRecord(PropList *list, int index, qel_int64 defaultValue) {
  Record &r = records[index];
  if (lockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex for parameterId: %d", VLG_PARM_INT, index, VLG_PARM_END);
    return 1;
  }
  qel_int64 number = 0;
  const char *value = getPropValueNoTrace(list, r.key);
  // Bad or absent text is not a failure: the default goes in and the result is still 0. Only a
  // mutex error makes the load stop.
  r.value = checkInt64Type(value, &number) == 1 ? number : defaultValue;
  if (unlockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex", VLG_PARM_END);
    return 1;
  }
  return 0;
}

// Changes the value in memory only; the file follows at the next writeAllToCmdsCache. If the
// unlock fails the result is 1 although the new value is already stored.
int setRecord(int index, qel_int64 value) {
  Record &r = records[index];
  if (lockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    return 1;
  }
  r.value = value;
  char text[kQelInt64TextSize];
  qelInt64ToString(text, value);
  QEL_TRACE_MAX(logger(), "PropCache: Set %s=%s", VLG_PARM_STRING, r.key, VLG_PARM_STRING, text, VLG_PARM_END);
  if (unlockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  return 0;
}

int getRecord(int index, qel_int64 *out) {
  Record &r = records[index];
  if (lockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    return 1;
  }
  // The value is copied while the mutex is held and handed over only after the unlock succeeded,
  // so *out stays untouched whenever the result is 1.
  qel_int64 value = r.value;
  if (unlockMutex(r.mutex) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  *out = value;
  return 0;
}

// Tests the text in the list and leaves the record's value alone. The result 3 for absent or
// non-numeric text stays distinct from the 1 that the public check functions give for an unknown
// id.
int checkRecord(PropList *list, int index) {
  const char *value = getPropValueNoTrace(list, records[index].key);
  if (checkInt64Type(value, nullptr) == 1) {
    QEL_TRACE_MAX(logger(), "PropCache: Validation check ok: %s=%s", VLG_PARM_STRING, records[index].key,
                  VLG_PARM_STRING, value, VLG_PARM_END);
    return 0;
  }
  QEL_TRACE_ERROR(logger(), "PropCache: Error on validation check: %s=%s", VLG_PARM_STRING, records[index].key,
                  VLG_PARM_STRING, value != nullptr ? value : "", VLG_PARM_END);
  return 3;
}

void unknownCommand(int commandId, int field) {
  QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties command %d or its parameter %d", VLG_PARM_INT,
                  commandId, VLG_PARM_INT, field, VLG_PARM_END);
}

// Any stat failure counts as absent, not just a missing file. initCmdsCache then goes on to write
// the file, while initCmdsCacheReadOnly stays with the defaults.
bool fileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace

int createCache(void) {
  QEL_TRACE_MAX(logger(), "createCache()", VLG_PARM_END);
  QEL_TRACE_MAX(logger(), "Initializing agent.properties cache", VLG_PARM_END);
  if (initAgentCache() != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - Creating agent.properties cache", VLG_PARM_END);
    return 1;
  }
  if (initCmdsCache() != 0) {
    QEL_TRACE_ERROR(logger(), "ERROR - Creating cmds.properties cache", VLG_PARM_END);
    return 1;
  }
  QEL_TRACE_MAX(logger(), "OK - Cache created", VLG_PARM_END);
  return 0;
}

// Both writes have to come before the closes: writeAllToCmdsCache locks every record's mutex, and
// closeCmdsCache deletes them. The result is 0 even when a write failed, as the write results are
// not looked at.
int deleteCache(void) {
  writeAllToAgentCache();
  writeAllToCmdsCache();
  QEL_TRACE_MAX(logger(), "Cache wrote down to cache files.", VLG_PARM_END);
  closeAgentCache();
  closeCmdsCache();
  return 0;
}

// The buffer must have room for kCmdsKeySize bytes, because that bound is given to snprintf
// whatever the caller's real size is. It is not written when the result is 1.
int getCmdsGeneralPropertiesKeyName(int id, char *buf) {
  if (!isGeneral(id) || buf == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties parameter: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  std::snprintf(buf, kCmdsKeySize, "%s", kGeneralKeys[generalIndex(id)]);
  return 0;
}

int getCmdsCommandPropertiesKeyName(int commandId, int field, char *buf) {
  if (commandId < kCmdsCommandFirst || commandId > kCmdsCommandLast) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties commandId %d", VLG_PARM_INT, commandId, VLG_PARM_END);
    return 1;
  }
  if (field < 1 || field > kCmdsFields || buf == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties parameter %d for command %d", VLG_PARM_INT, field,
                    VLG_PARM_INT, commandId, VLG_PARM_END);
    return 1;
  }
  // Command and field names are joined with a dot: the first command with field 2 gives
  // "CheckConnectionStatus.Active". These are the exact keys looked up in cmds.properties.
  std::snprintf(buf, kCmdsKeySize, "%s.%s", kCommandNames[commandId - kCmdsCommandFirst], kFieldNames[field - 1]);
  return 0;
}

// These four functions let a caller hold a record's mutex around the default setters below, which
// do not lock. An id out of range gives 1, the same as a failed lock, and then nothing is held.
int lockMutexForCmdsGeneralParameter(int id) { return isGeneral(id) ? lockMutex(records[generalIndex(id)].mutex) : 1; }
int unlockMutexForCmdsGeneralParameter(int id) {
  return isGeneral(id) ? unlockMutex(records[generalIndex(id)].mutex) : 1;
}
int lockMutexForCmdsCommandParameter(int commandId, int field) {
  return isCommand(commandId, field) ? lockMutex(records[commandIndex(commandId, field)].mutex) : 1;
}
int unlockMutexForCmdsCommandParameter(int commandId, int field) {
  return isCommand(commandId, field) ? unlockMutex(records[commandIndex(commandId, field)].mutex) : 1;
}

// Writes without locking: the caller must already hold the record's mutex, as
// setCmdsCacheAllDefaultValues does.
int setCmdsCacheGeneralDefaultValue(int id) {
  if (!isGeneral(id)) return 1;
  records[generalIndex(id)].value = defaultGeneralIntValues[generalIndex(id)];
  return 0;
}

// Needs the record's mutex held by the caller too. Called with field 1 it would set the command's
// ID to 0.
int setCmdsCacheCommandDefaultValue(int commandId, int field) {
  if (!isCommand(commandId, field)) return 1;
  records[commandIndex(commandId, field)].value = defaultCommandsIntValues[field - 1];
  return 0;
}

int setCmdsCacheAllDefaultValues(void) {
  for (int id = kCmdsGeneralFirst; id <= kCmdsGeneralLast; id++) {
    if (lockMutexForCmdsGeneralParameter(id) != 0) return 1;
    setCmdsCacheGeneralDefaultValue(id);
    if (unlockMutexForCmdsGeneralParameter(id) != 0) return 1;
  }
  for (int cmd = kCmdsCommandFirst; cmd <= kCmdsCommandLast; cmd++) {
    // Starts at Active, not at field 1, so that the command ids set by initAllCmdsCacheValues
    // survive. After a load that may have changed them, that function has to run again first.
    for (int field = CMDS_FIELD_ACTIVE; field <= kCmdsFields; field++) {
      if (lockMutexForCmdsCommandParameter(cmd, field) != 0) return 1;
      setCmdsCacheCommandDefaultValue(cmd, field);
      if (unlockMutexForCmdsCommandParameter(cmd, field) != 0) return 1;
    }
  }
  return 0;
}

// Fills in key names, creates the mutexes and stores each command's id in its ID field. It has to
// run before setCmdsCacheAllDefaultValues, which locks the mutexes made here. Keys and ids are
// written without a lock.
int initAllCmdsCacheValues(void) {
  for (int id = kCmdsGeneralFirst; id <= kCmdsGeneralLast; id++)
    getCmdsGeneralPropertiesKeyName(id, records[generalIndex(id)].key);
  for (int cmd = kCmdsCommandFirst; cmd <= kCmdsCommandLast; cmd++)
    for (int field = 1; field <= kCmdsFields; field++)
      getCmdsCommandPropertiesKeyName(cmd, field, records[commandIndex(cmd, field)].key);
  for (Record &r : records) {
    // Only null handles are created, so calling this again after a failed load keeps the mutexes
    // already in place instead of replacing them.
    if (r.mutex == nullptr) r.mutex = createMutex();
    if (r.mutex == nullptr) return 1;
  }
  for (int cmd = kCmdsCommandFirst; cmd <= kCmdsCommandLast; cmd++)
    records[commandIndex(cmd, CMDS_FIELD_ID)].value = cmd;
  return 0;
}

// Mutexes, file path beside cacheDir, key names and defaults: 0, or 1 on the first failure.
static int prepareCmdsCache(void) {
  if (cmds_properties_file_mtx == nullptr) cmds_properties_file_mtx = createMutex();
  if (cmds_properties_file_mtx == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot create mutex for cmds.properties", VLG_PARM_END);
    return 1;
  }
  // snprintf returns the length the whole path needs, so a result equal to the buffer size already
  // means that the last character was cut off.
  int n = std::snprintf(cmds_prop_file, sizeof cmds_prop_file, "%s/%s", cacheDir, "cmds.properties");
  if (n < 0 || n >= static_cast<int>(sizeof cmds_prop_file)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cache directory path too long: %s", VLG_PARM_STRING, cacheDir, VLG_PARM_END);
    // A cut path could name some other file, so it is emptied before giving up.
    cmds_prop_file[0] = '\0';
    return 1;
  }
  QEL_TRACE_MAX(logger(), "PropCache: Initializing cmds.properties cache in following location: %s", VLG_PARM_STRING,
                cmds_prop_file, VLG_PARM_END);
  // The order matters: the first call creates the mutexes that the second one locks.
  if (initAllCmdsCacheValues() != 0 || setCmdsCacheAllDefaultValues() != 0) return 1;
  return 0;
}

// Does not write the file. A missing or unusable file leaves the defaults in memory and still
// gives 0; 1 means that the mutexes, the path or the defaults could not be set up.
int initCmdsCacheReadOnly(void) {
  if (prepareCmdsCache() != 0) return 1;
  if (fileExists(cmds_prop_file) && readAllFromCmdsCache() != 0) {
    QEL_TRACE_MAX(logger(), "PropCache: %s cannot be loaded, defaults kept in memory", VLG_PARM_STRING, cmds_prop_file,
                  VLG_PARM_END);
    // A partial load may have overwritten field 1 too.
    if (initAllCmdsCacheValues() != 0 || setCmdsCacheAllDefaultValues() != 0) return 1;
  }
  return 0;
}

int createCacheReadOnly(void) {
  if (initAgentCacheReadOnly() != 0) return 1;
  return initCmdsCacheReadOnly();
}

// Leaves a loaded cache and a file on disk. A file that loads is not rewritten; a missing one, or
// one that readAllFromCmdsCache rejects with 1 or 2, is written anew from the defaults.
int initCmdsCache(void) {
  if (prepareCmdsCache() != 0) return 1;
  if (!fileExists(cmds_prop_file)) {
    QEL_TRACE_MAX(logger(), "PropCache: Cache file %s does not exists, creating one", VLG_PARM_STRING, cmds_prop_file,
                  VLG_PARM_END);
    return writeAllToCmdsCache();
  }
  QEL_TRACE_MAX(logger(), "PropCache: Cache file %s already exists", VLG_PARM_STRING, cmds_prop_file, VLG_PARM_END);
  if (readAllFromCmdsCache() != 0) {
    // Field 1 may have been overwritten by a partial load: set the command ids again too.
    if (initAllCmdsCacheValues() != 0 || setCmdsCacheAllDefaultValues() != 0) return 1;
    return writeAllToCmdsCache();
  }
  return 0;
}

// Takes no lock before deleting the mutexes, so no other thread may still be using the cache. The
// handles go back to null so that a later init creates new ones; values and keys stay in memory.
int closeCmdsCache(void) {
  for (Record &r : records) {
    deleteMutex(r.mutex);
    r.mutex = nullptr;
  }
  deleteMutex(cmds_properties_file_mtx);
  cmds_properties_file_mtx = nullptr;
  return 0;
}

int setCmdsCacheGeneralIntValue(int id, qel_int64 value) {
  if (!isGeneral(id)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties parameter: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  return setRecord(generalIndex(id), value);
}

int getCmdsCacheGeneralIntValue(int id, qel_int64 *out) {
  if (!isGeneral(id) || out == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown cmds.properties parameter: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  return getRecord(generalIndex(id), out);
}

int setCmdsCacheCommandIntValue(int commandId, int field, qel_int64 value) {
  if (!isCommand(commandId, field)) {
    unknownCommand(commandId, field);
    return 1;
  }
  return setRecord(commandIndex(commandId, field), value);
}

int getCmdsCacheCommandIntValue(int commandId, int field, qel_int64 *out) {
  if (!isCommand(commandId, field) || out == nullptr) {
    unknownCommand(commandId, field);
    return 1;
  }
  return getRecord(commandIndex(commandId, field), out);
}

// Reads the fields one by one, each under its own mutex, so the values need not belong to one
// moment. When field i fails, values[0] to values[i - 1] are already filled. A count of 0 gives 0
// and writes nothing.
int getCmdsCacheCommandIntValues(int commandId, const int *fields, int count, qel_int64 *values) {
  if (fields == nullptr || values == nullptr) return 1;
  for (int i = 0; i < count; i++) {
    if (getCmdsCacheCommandIntValue(commandId, fields[i], &values[i]) != 0) {
      QEL_TRACE_ERROR(logger(), "%s: Could not read value for key %d", VLG_PARM_STRING, __func__, VLG_PARM_INT,
                      fields[i], VLG_PARM_END);
      return 1;
    }
  }
  return 0;
}

int checkCmdsCacheGeneralParameter(PropList *list, int id) {
  if (!isGeneral(id)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Given parameterIf outside of range, value: %d.", VLG_PARM_INT, id,
                    VLG_PARM_END);
    return 1;
  }
  return checkRecord(list, generalIndex(id));
}

int checkCmdsCacheCommandParameter(PropList *list, int commandId, int field) {
  if (!isCommand(commandId, field)) {
    unknownCommand(commandId, field);
    return 1;
  }
  return checkRecord(list, commandIndex(commandId, field));
}

int writeAllToCmdsCache(void) {
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot build the cmds.properties list", VLG_PARM_END);
    return 1;
  }
  // Each record is copied under its own mutex and released before the next one is taken. Writers
  // are held up only briefly, but a change made during the loop may reach the file without another
  // one made just before it.
  for (Record &r : records) {
    if (lockMutex(r.mutex) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
    char value[kQelInt64TextSize];
    qelInt64ToString(value, r.value);
    char key[kCmdsKeySize];
    std::memcpy(key, r.key, sizeof key);
    if (unlockMutex(r.mutex) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex", VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
    if (addPropToList(&list, key, value) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Cannot build the cmds.properties list", VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
  }
  // Taken only once the list is complete and no record mutex is held. The two kinds of mutex are
  // thus never held together here, and slow file access does not block setRecord or getRecord.
  if (lockMutex(cmds_properties_file_mtx) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    deletePropList(list);
    return 1;
  }
  int rc = writeProps(cmds_prop_file, list, 1);
  unlockMutex(cmds_properties_file_mtx);
  deletePropList(list);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot write the cache file %s", VLG_PARM_STRING, cmds_prop_file,
                    VLG_PARM_END);
    return 1;
  }
  return 0;
}

// Gives 1 for a mutex failure and 2 for a file that cannot be read or has the wrong number of
// entries. On 2 the records are unchanged; on 1 some may already hold file values, so both init
// functions reset everything.
int readAllFromCmdsCache(void) {
  if (lockMutex(cmds_properties_file_mtx) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    return 1;
  }
  PropList *list = nullptr;
  int rc = createPropList(cmds_prop_file, &list);
  // The list now holds what was read, so the file mutex can go before the records are locked.
  unlockMutex(cmds_properties_file_mtx);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot read properties from cmds.properties file! File seems corrupted!",
                    VLG_PARM_END);
    return 2;
  }
  int count = static_cast<int>(entries(list));
  QEL_TRACE_MAX(logger(), "PropCache: Size of properties list read from file cmds.properties: %d", VLG_PARM_INT, count,
                VLG_PARM_END);
  // The number must match exactly: 145 and 147 entries are both rejected. It says nothing about
  // the names, so a file with 146 entries and one misspelt key passes, and loadRecord gives that
  // record its default.
  if (count != kCmdsCacheEntries) {
    QEL_TRACE_ERROR(logger(), "PropCache: Too few parameters (no=%d) in cmds.properties file, cache corrupted",
                    VLG_PARM_INT, count, VLG_PARM_END);
    deletePropList(list);
    return 2;
  }
  for (int index = 0; index < kCmdsCacheEntries; index++) {
    // Undoes commandIndex to find the field: index 27 gives (27 - 6) % 10 = 1, the entry for
    // Active.
    qel_int64 def = index < kGenerals ? defaultGeneralIntValues[index]
                                      : defaultCommandsIntValues[(index - kGenerals) % kCmdsFields];
    if (loadRecord(list, index, def) != 0) {
      deletePropList(list);
      return 1;
    }
  }
  deletePropList(list);
  return 0;
}
