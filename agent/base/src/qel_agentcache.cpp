// The agent state cache. Each parameter has its own mutex; loading and writing take them one at
// a time and hold the file mutex only around the file access, never together with a parameter
// mutex.
#include "qel_agentcache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "qel_dirs.h"
#include "qel_mutex.h"
#include "qel_trace.h"

namespace {

// The trace logger of this module.
auto logger() { return traceLoggers[TRACE_CORE]; }

// Integer ids run from kAgentCacheFirstId up to, but not including, kAgentCacheFirstCharId; the
// string ids follow, with the last one included. An id minus its group's first id is its array
// index.
constexpr int kIntParams = kAgentCacheFirstCharId - kAgentCacheFirstId;  // 52
constexpr int kCharParams = kAgentCacheLastId - kAgentCacheFirstCharId + 1;  // 3

// value is shared and guarded by mutex. key is a copy of the kKeys entry, used in traces; mutex
// stays null until initAllAgentCacheValues creates it.
struct IntParam {
  char key[kAgentCacheKeySize];
  qel_int64 value;
  Mutex mutex;
};

// value is terminated after every write, as it is filled by snprintf or from a buffer of the same
// size that snprintf filled.
struct CharParam {
  char key[kAgentCacheKeySize];
  char value[kAgentCacheValueSize];
  Mutex mutex;
};

IntParam intParams[kIntParams];
CharParam charParams[kCharParams];
// Built by prepareAgentCache from cacheDir; reading and writing the cache rely on it, so they must
// come after.
char agent_prop_file[kQelPathSize];
Mutex properties_file_mtx;

// Indexed by id - kAgentCacheFirstId, so the lines of the .def file must follow the id order,
// integers first. The assertion below catches a wrong count but not a wrong order.
const char *const kKeys[] = {
#define QEL_AGENT_CACHE_PARAM(id, key) #key,
#include "qel_agentcache_keys.def"
#undef QEL_AGENT_CACHE_PARAM
};
static_assert(sizeof kKeys / sizeof kKeys[0] == kAgentCacheParams, "the agent cache has 55 parameters");

// The starting value of an integer parameter, which also replaces text in the file that is no
// valid number.
qel_int64 defaultIntValue(int id) {
  switch (id) {
    case AGENT_CACHE_serviceTimeout: return 30;
    case AGENT_CACHE_agentServerTimeOffset: return -1;
    default: return 0;
  }
}
const char *const defaultCharValues[kCharParams] = {"", "", ""};

bool isIntId(int id) { return id >= kAgentCacheFirstId && id < kAgentCacheFirstCharId; }
bool isCharId(int id) { return id >= kAgentCacheFirstCharId && id <= kAgentCacheLastId; }
bool isId(int id) { return id >= kAgentCacheFirstId && id <= kAgentCacheLastId; }

// Gives null for an unknown id; the lock and unlock functions test the id first, so that null does
// not reach the mutex calls.
Mutex mutexOf(int id) {
  if (isIntId(id)) return intParams[id - kAgentCacheFirstId].mutex;
  if (isCharId(id)) return charParams[id - kAgentCacheFirstCharId].mutex;
  return nullptr;
}

// A string the file could not give back as it was: a line break would cut it, "#" starts a
// comment, and an unmatched double quote makes the reader reject the whole file.
bool unstorable(const char *value) {
  size_t n = std::strlen(value);
  if (std::strpbrk(value, "\r\n#") != nullptr) return true;
  // Leaves before value[n - 1], which would lie in front of an empty text.
  if (n == 0) return false;
  bool opens = value[0] == '"';
  bool closes = value[n - 1] == '"';
  // Quotes are accepted at both ends or at neither. A lone quote is first and last character at
  // once, so it passes the comparison and needs the extra test.
  return opens != closes || (n == 1 && opens);
}

// Whether the value text suits parameter id.
bool validFor(int id, const char *value, qel_int64 *number) {
  // A null value is unsuitable for every parameter. number is filled for integer ids only; of the
  // strings, all but the server GUID are tested as checksums.
  if (value == nullptr) return false;
  if (isIntId(id)) return checkInt64Type(value, number) == 1;
  if (id == AGENT_CACHE_serverGUID) return isValidGUID(value) == 1;
  return isValidChecksum(value) == 1;
}

// Stores a checked value (or the default when invalid) under the parameter's mutex.
int loadParameter(PropList *list, int id) {
  // An unsuitable value does not fail the load: that parameter gets its default and the others
  // keep what the file says. Only a mutex failure returns 1.
  if (lockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex for parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  const char *value = getPropValueNoTrace(list, kKeys[id - kAgentCacheFirstId]);
  qel_int64 number = 0;
  if (!validFor(id, value, &number)) {
    // Called with the mutex held, which works because setAgentCacheDefaultValue takes no lock
    // itself.
    setAgentCacheDefaultValue(id);
  } else if (isIntId(id)) {
    intParams[id - kAgentCacheFirstId].value = number;
  } else {
    // Copied into the cache's own storage, cut to fit, because the callers delete the list after
    // loading.
    std::snprintf(charParams[id - kAgentCacheFirstCharId].value, kAgentCacheValueSize, "%s", value);
  }
  if (unlockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex", VLG_PARM_END);
    return 1;
  }
  return 0;
}

bool fileExists(const char *path) {
  struct stat st;
  // Any failure of stat counts as absent, a directory that may not be searched included.
  return stat(path, &st) == 0;
}

}  // namespace

// Accepts leading blanks, one optional sign and then digits up to the end: " -42" passes, while
// "42 " and "+" do not. out may be null when only the check is wanted, and it is left alone when
// the text is refused.
int checkInt64Type(const char *text, qel_int64 *out) {
  if (text == nullptr) return 0;
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p == '\0') {
    if (p != text) return 0;  // blanks alone are no number
    // An empty text counts as the number 0.
    if (out != nullptr) *out = 0;
    return 1;
  }
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return 0;
  while (*p >= '0' && *p <= '9') p++;
  if (*p != '\0') return 0;
  if (out != nullptr) *out = aToQelInt64(text);
  return 1;
}

int checkInt64ValueRange(qel_int64 value, qel_int64 minimum, qel_int64 maximum) {
  // Both bounds are included and the comparison is unsigned, so a negative value ranks above the
  // non-negative ones: -1 against 0 to 100 becomes 2^64 - 1 and gives 0.
  uint64_t v = static_cast<uint64_t>(value);
  return static_cast<uint64_t>(minimum) <= v && v <= static_cast<uint64_t>(maximum) ? 1 : 0;
}

int isValidGUID(const char *) { return 1; }

// Passes an empty text or exactly 32 digits from 0-9 and A-F; lowercase letters are refused.
int isValidChecksum(const char *text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  if (n == 0) return 1;
  if (n != 32) return 0;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 0;
  }
  return 1;
}

int lockMutexForParameter(int id) { return isId(id) ? lockMutex(mutexOf(id)) : 1; }

int unlockMutexForParameter(int id) { return isId(id) ? unlockMutex(mutexOf(id)) : 1; }

// buf must hold kAgentCacheKeySize bytes, as no size is passed.
int getAgentPropertiesKeyName(int id, char *buf) {
  if (!isId(id) || buf == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown agent.properties parameter: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  std::snprintf(buf, kAgentCacheKeySize, "%s", kKeys[id - kAgentCacheFirstId]);
  return 0;
}

// Takes no lock: the caller holds the parameter's mutex, as loadParameter and
// setAgentCacheAllDefaultValues do.
int setAgentCacheDefaultValue(int id) {
  if (isIntId(id)) {
    intParams[id - kAgentCacheFirstId].value = defaultIntValue(id);
    return 0;
  }
  if (isCharId(id)) {
    std::snprintf(charParams[id - kAgentCacheFirstCharId].value, kAgentCacheValueSize, "%s",
                  defaultCharValues[id - kAgentCacheFirstCharId]);
    return 0;
  }
  QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
  return 1;
}

int setAgentCacheAllDefaultValues(void) {
  for (int id = kAgentCacheFirstId; id <= kAgentCacheLastId; id++) {
    if (lockMutexForParameter(id) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex for parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
      return 1;
    }
    int rc = setAgentCacheDefaultValue(id);
    // Unlocked before rc is looked at, so a refused default does not leave the mutex held.
    if (unlockMutexForParameter(id) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex", VLG_PARM_END);
      return 1;
    }
    if (rc != 0) return 1;
  }
  return 0;
}

// Can run again: mutexes that exist are kept and only missing ones are created. Integer values are
// not touched here; setAgentCacheAllDefaultValues must follow to set them.
int initAllAgentCacheValues(void) {
  for (int i = 0; i < kIntParams; i++) {
    std::snprintf(intParams[i].key, kAgentCacheKeySize, "%s", kKeys[i]);
    if (intParams[i].mutex == nullptr) intParams[i].mutex = createMutex();
    if (intParams[i].mutex == nullptr) return 1;
  }
  for (int i = 0; i < kCharParams; i++) {
    // The string keys come after all the integer keys in kKeys, hence the shift by kIntParams.
    std::snprintf(charParams[i].key, kAgentCacheKeySize, "%s", kKeys[kIntParams + i]);
    charParams[i].value[0] = '\0';
    if (charParams[i].mutex == nullptr) charParams[i].mutex = createMutex();
    if (charParams[i].mutex == nullptr) return 1;
  }
  return 0;
}

// Mutexes, file path beside cacheDir, key names and defaults: 0, or 1 on the first failure.
static int prepareAgentCache(void) {
  if (properties_file_mtx == nullptr) properties_file_mtx = createMutex();
  if (properties_file_mtx == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot create mutex for agent.properties", VLG_PARM_END);
    return 1;
  }
  int n = std::snprintf(agent_prop_file, sizeof agent_prop_file, "%s/%s", cacheDir, "agent.properties");
  // snprintf returns the length the whole path needs, so a result equal to the buffer size already
  // means that it was cut.
  if (n < 0 || n >= static_cast<int>(sizeof agent_prop_file)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cache directory path too long: %s", VLG_PARM_STRING, cacheDir, VLG_PARM_END);
    // Emptied so that no later call opens a cut path, which could name a different file.
    agent_prop_file[0] = '\0';
    return 1;
  }
  QEL_TRACE_MAX(logger(), "PropCache: Initializing agent.properties cache in following location: %s", VLG_PARM_STRING,
                agent_prop_file, VLG_PARM_END);
  // The order matters: setting the defaults locks the mutexes that the first call creates.
  if (initAllAgentCacheValues() != 0 || setAgentCacheAllDefaultValues() != 0) return 1;
  return 0;
}

// Afterwards memory holds the defaults or the file's values. A missing file is created from the
// defaults, and one that cannot be used is overwritten with them.
int initAgentCache(void) {
  if (prepareAgentCache() != 0) return 1;
  if (!fileExists(agent_prop_file)) {
    QEL_TRACE_MAX(logger(), "PropCache: Cache file %s does not exists, creating one", VLG_PARM_STRING, agent_prop_file,
                  VLG_PARM_END);
    return writeAllToAgentCache();
  }
  QEL_TRACE_MAX(logger(), "PropCache: Cache file %s already exists", VLG_PARM_STRING, agent_prop_file, VLG_PARM_END);
  // 2 means that the file could not be parsed or has the wrong number of entries; only then is it
  // rewritten.
  if (readAllFromAgentCache() == 2) {
    if (setAgentCacheAllDefaultValues() != 0) return 1;
    return writeAllToAgentCache();
  }
  return 0;
}

// Like initAgentCache but without any write: a missing or corrupt file stays as it is and the
// defaults serve from memory.
int initAgentCacheReadOnly(void) {
  if (prepareAgentCache() != 0) return 1;
  if (fileExists(agent_prop_file) && readAllFromAgentCache() == 2) {
    QEL_TRACE_MAX(logger(), "PropCache: %s is corrupt, defaults kept in memory", VLG_PARM_STRING, agent_prop_file,
                  VLG_PARM_END);
    return setAgentCacheAllDefaultValues();
  }
  return 0;
}

// No other thread may still be using the cache, since the mutexes themselves go away. Resetting
// them to null lets a later initialisation create new ones.
int closeAgentCache(void) {
  for (IntParam &p : intParams) {
    deleteMutex(p.mutex);
    p.mutex = nullptr;
  }
  for (CharParam &p : charParams) {
    deleteMutex(p.mutex);
    p.mutex = nullptr;
  }
  deleteMutex(properties_file_mtx);
  properties_file_mtx = nullptr;
  return 0;
}

// Changes memory only; the value reaches agent.properties when writeAllToAgentCache runs.
int setAgentCacheIntValue(int id, qel_int64 value) {
  if (!isIntId(id)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  if (lockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking int mutex; parameter: %d!", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  IntParam &p = intParams[id - kAgentCacheFirstId];
  p.value = value;
  char text[kQelInt64TextSize];
  qelInt64ToString(text, value);
  // Traced while the mutex is held, so the order of the traces for one parameter matches the order
  // of its changes.
  QEL_TRACE_MAX(logger(), "PropCache: Set %s=%s", VLG_PARM_STRING, p.key, VLG_PARM_STRING, text, VLG_PARM_END);
  if (unlockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  return 0;
}

int getAgentCacheIntValue(int id, qel_int64 *out) {
  if (!isIntId(id) || out == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  if (lockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking int mutex; parameter: %d!", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  IntParam &p = intParams[id - kAgentCacheFirstId];
  // Copied under the mutex and handed out only after the unlock has succeeded, so each failure
  // leaves *out as it was.
  qel_int64 value = p.value;
  char text[kQelInt64TextSize];
  qelInt64ToString(text, value);
  QEL_TRACE_MAX(logger(), "PropCache: Get %s=%s", VLG_PARM_STRING, p.key, VLG_PARM_STRING, text, VLG_PARM_END);
  if (unlockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  *out = value;
  return 0;
}

int setAgentCacheCharValue(int id, const char *value) {
  if (!isCharId(id) || value == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  // The text is cut first and checked afterwards, because cutting can drop a closing quote and
  // make a storable value unstorable.
  char kept[kAgentCacheValueSize];
  std::snprintf(kept, sizeof kept, "%s", value);
  // Refused before the lock is taken, so the former value stays. Only storability is tested here;
  // the checksum format is tested when the file is loaded.
  if (unstorable(kept)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Value refused for parameter %d: it cannot be stored in agent.properties",
                    VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  if (lockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking char mutex; parameter: %d!", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  CharParam &p = charParams[id - kAgentCacheFirstCharId];
  // Both arrays have kAgentCacheValueSize bytes, so the whole buffer fits, terminator included.
  std::memcpy(p.value, kept, sizeof kept);
  QEL_TRACE_MAX(logger(), "PropCache: Set %s=%s", VLG_PARM_STRING, p.key, VLG_PARM_STRING, kept, VLG_PARM_END);
  if (unlockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  return 0;
}

int getAgentCacheCharValue(int id, char *buf, int len) {
  if (!isCharId(id) || buf == nullptr || len < 1) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  if (lockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking char mutex; parameter: %d!", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  // A longer value is cut to len - 1 bytes and the call still returns 0; a buffer of
  // kAgentCacheValueSize bytes takes any value whole.
  std::snprintf(buf, static_cast<size_t>(len), "%s", charParams[id - kAgentCacheFirstCharId].value);
  if (unlockMutexForParameter(id) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex!", VLG_PARM_END);
    return 1;
  }
  return 0;
}

// Tests the list's text with the same rules as loading but leaves the cache alone, so it needs no
// mutex. Gives 0 when valid, 1 for an unknown id and 3 for a value that is unsuitable or null.
int checkAgentCacheParameter(PropList *list, int id) {
  if (!isId(id)) {
    QEL_TRACE_ERROR(logger(), "PropCache: Unknown parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
    return 1;
  }
  const char *key = kKeys[id - kAgentCacheFirstId];
  const char *value = getPropValueNoTrace(list, key);
  qel_int64 number = 0;
  if (validFor(id, value, &number)) {
    QEL_TRACE_MAX(logger(), "PropCache: Validation check ok: %s=%s", VLG_PARM_STRING, key, VLG_PARM_STRING, value,
                  VLG_PARM_END);
    return 0;
  }
  QEL_TRACE_ERROR(logger(), "PropCache: Error on validation check: %s=%s", VLG_PARM_STRING, key, VLG_PARM_STRING,
                  value != nullptr ? value : "", VLG_PARM_END);
  return 3;
}

// Copies every parameter into a private list first and writes the file from that list. Each value
// is taken under its own mutex, so two parameters changed meanwhile may be written one old and one
// new.
int writeAllToAgentCache(void) {
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot build the agent.properties list", VLG_PARM_END);
    return 1;
  }
  for (int id = kAgentCacheFirstId; id <= kAgentCacheLastId; id++) {
    if (lockMutexForParameter(id) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex for parameterId: %d", VLG_PARM_INT, id, VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
    // Sized for the longer of the two kinds, since the same buffer takes number text and string
    // values.
    char value[kAgentCacheValueSize > kQelInt64TextSize ? kAgentCacheValueSize : kQelInt64TextSize];
    if (isIntId(id))
      qelInt64ToString(value, intParams[id - kAgentCacheFirstId].value);
    else
      std::snprintf(value, sizeof value, "%s", charParams[id - kAgentCacheFirstCharId].value);
    if (unlockMutexForParameter(id) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Error unlocking mutex", VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
    if (addPropToList(&list, kKeys[id - kAgentCacheFirstId], value) != 0) {
      QEL_TRACE_ERROR(logger(), "PropCache: Cannot build the agent.properties list", VLG_PARM_END);
      deletePropList(list);
      return 1;
    }
  }
  // Taken only after the last parameter mutex was released. Holding both would create a lock order
  // that the other functions would have to respect.
  if (lockMutex(properties_file_mtx) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    deletePropList(list);
    return 1;
  }
  int rc = writeProps(agent_prop_file, list, 1);
  unlockMutex(properties_file_mtx);
  // Freed before rc is examined, so success and failure share one release.
  deletePropList(list);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot write the cache file %s", VLG_PARM_STRING, agent_prop_file,
                    VLG_PARM_END);
    return 1;
  }
  return 0;
}

// Returns 0 when loaded, 1 on a mutex failure and 2 when the file is unusable. The cached values
// are untouched in the case of 2, as both tests come before the first loadParameter.
int readAllFromAgentCache(void) {
  if (lockMutex(properties_file_mtx) != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Error locking mutex!", VLG_PARM_END);
    return 1;
  }
  PropList *list = nullptr;
  int rc = createPropList(agent_prop_file, &list);
  // The list belongs to this call alone, so the file mutex can go before the parameter mutexes are
  // taken one by one.
  unlockMutex(properties_file_mtx);
  if (rc != 0) {
    QEL_TRACE_ERROR(logger(), "PropCache: Cannot read properties from agent.properties file! File seems corrupted!",
                    VLG_PARM_END);
    return 2;
  }
  int count = static_cast<int>(entries(list));
  QEL_TRACE_MAX(logger(), "PropCache: Size of properties list read from file agent.properties: %d", VLG_PARM_INT, count,
                VLG_PARM_END);
  // The count must match exactly: with 55 parameters, a file of 54 or 56 entries is rejected whole
  // instead of being loaded in part.
  if (count != kAgentCacheParams) {
    QEL_TRACE_ERROR(logger(),
                    "PropCache: Too few or too many parameters (no=%d) in agent.properties file, cache corrupted",
                    VLG_PARM_INT, count, VLG_PARM_END);
    deletePropList(list);
    return 2;
  }
  for (int id = kAgentCacheFirstId; id <= kAgentCacheLastId; id++) {
    // Stops at the first mutex failure; parameters loaded before it keep the values from the file.
    if (loadParameter(list, id) != 0) {
      deletePropList(list);
      return 1;
    }
  }
  deletePropList(list);
  return 0;
}
