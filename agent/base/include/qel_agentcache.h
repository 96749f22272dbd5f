// The agent state cache: 55 parameters (ids 101-152 integers, 153-155 strings) kept in memory,
// each under its own mutex, and mirrored in agent.properties in the cache directory. Callers
// change parameters through the accessors and save the whole cache with writeAllToAgentCache.
// All results are 0 success, 1 failure unless said otherwise; failures trace to CORE.
#pragma once
#include <cstddef>

#include "qel_int64.h"
#include "qel_props.h"

// Parameter ids: AGENT_CACHE_useSnapshotPeriod = 101 ... AGENT_CACHE_zelSubcapacityChecksum = 155.
enum AgentCacheParam {
#define QEL_AGENT_CACHE_PARAM(id, key) AGENT_CACHE_##key = id,
#include "qel_agentcache_keys.def"
#undef QEL_AGENT_CACHE_PARAM
};

enum {
  kAgentCacheFirstId = 101,
  kAgentCacheFirstCharId = 153,
  kAgentCacheLastId = 155,
  kAgentCacheParams = 55,
  kAgentCacheKeySize = 40,    // key names of at most 38 characters
  kAgentCacheValueSize = 64,  // string values of at most 63 characters
};

// Creates the mutexes, fills the defaults and loads agent.properties under cacheDir; a missing
// or corrupt file is (re)written with the defaults. 1 when a mutex cannot be created or a
// needed write fails, else 0.
int initAgentCache(void);
// initAgentCache without ever writing: a missing or corrupt file leaves the defaults in memory
// and nothing on disk. For readers beside a running daemon; free with closeAgentCache.
int initAgentCacheReadOnly(void);
// Destroys the parameter mutexes and the file mutex; 0.
int closeAgentCache(void);

// Integer parameters 101-152; the file is not written.
int setAgentCacheIntValue(int id, qel_int64 value);
// On failure *out is left unchanged.
int getAgentCacheIntValue(int id, qel_int64 *out);
// String parameters 153-155: keeps at most the first 63 bytes. Refuses (1) a value that holds
// CR, LF or "#", or begins or ends with a double quote without one at the other end, as the
// file could not give it back.
int setAgentCacheCharValue(int id, const char *value);
// Copies the value cut to len - 1 bytes and NUL-terminated.
int getAgentCacheCharValue(int id, char *buf, int len);

// Writes all parameters to the file (replaced as a whole); 1 when a mutex fails or the file
// cannot be written.
int writeAllToAgentCache(void);
// 0 loaded; 1 a mutex failed; 2 the file is corrupt (unreadable, a bad line, not 55 entries).
// Missing or invalid values take their defaults.
int readAllFromAgentCache(void);
// 0 the entry of the id's key in list is valid; 3 invalid or missing; 1 unknown id.
int checkAgentCacheParameter(PropList *list, int id);
// The key name of id into a buffer of kAgentCacheKeySize bytes: 0, or 1 for an unknown id.
int getAgentPropertiesKeyName(int id, char *buf);

// Stores the id's default; the caller holds the parameter's mutex.
int setAgentCacheDefaultValue(int id);
// Defaults for 101 to 155, stopping at the first failure.
int setAgentCacheAllDefaultValues(void);
// Fills the key names, empties the strings and creates the 55 mutexes.
int initAllAgentCacheValues(void);
int lockMutexForParameter(int id);
int unlockMutexForParameter(int id);

// Checks shared with the scheduler cache.
// 1 when text is a decimal integer filling it (optional leading white space and sign; the
// empty text is 0), with the number in *out; 0 for NULL or any other text.
int checkInt64Type(const char *text, qel_int64 *out);
// 1 when minimum <= value <= maximum, compared as unsigned 64-bit numbers.
int checkInt64ValueRange(qel_int64 value, qel_int64 minimum, qel_int64 maximum);
// Always 1.
int isValidGUID(const char *text);
// 1 for the empty text or 32 characters of 0-9, A-F; 0 otherwise.
int isValidChecksum(const char *text);
