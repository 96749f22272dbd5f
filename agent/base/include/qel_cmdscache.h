// The scheduler cache: the command queue's 6 general counters (ids 201-206) and ten fields for
// each of the 14 scheduled commands (command ids 207-220, fields 1-10), all 64-bit integers,
// each under its own mutex, mirrored in cmds.properties in the cache directory. Also creating
// and removing both agent caches together. Results are 0 success, 1 failure unless said
// otherwise; failures trace to CORE.
#pragma once

#include "qel_int64.h"
#include "qel_props.h"

enum {
  kCmdsGeneralFirst = 201,
  kCmdsGeneralLast = 206,
  kCmdsCommandFirst = 207,
  kCmdsCommandLast = 220,
  kCmdsFields = 10,
  kCmdsCacheEntries = 146,
  kCmdsKeySize = 40,  // key names of at most 39 characters
};

// Fields of every command.
enum CmdsCacheField {
  CMDS_FIELD_ID = 1,
  CMDS_FIELD_ACTIVE = 2,
  CMDS_FIELD_START = 3,
  CMDS_FIELD_END = 4,
  CMDS_FIELD_PERIOD = 5,
  CMDS_FIELD_LAST_TRY = 6,
  CMDS_FIELD_LAST_EXEC = 7,
  CMDS_FIELD_CURRENT_PERIOD = 8,
  CMDS_FIELD_HIST_LAST_TRY = 9,
  CMDS_FIELD_HIST_LAST_EXEC = 10,
};

// Creates the agent state cache and then this one: 0, or 1 when either fails (this one is not
// created when the first fails).
int createCache(void);
// Writes both caches to their files and frees their mutexes; 0.
int deleteCache(void);

// Creates the mutexes, fills the defaults and loads cmds.properties under cacheDir; a missing,
// corrupt or unloadable file is (re)written with the defaults. 1 when a mutex cannot be created
// or a needed write fails, else 0.
int initCmdsCache(void);
// initCmdsCache without ever writing: a missing, corrupt or unloadable file leaves the defaults
// in memory and nothing on disk. Free with closeCmdsCache.
int initCmdsCacheReadOnly(void);
// Both read-only loads (agent state cache first): 0, or 1 when either fails. Free with
// closeAgentCache and closeCmdsCache, never deleteCache (which writes both files).
int createCacheReadOnly(void);
// Destroys the 146 record mutexes and the file mutex; 0.
int closeCmdsCache(void);

int setCmdsCacheGeneralIntValue(int id, qel_int64 value);
// On failure *out is left unchanged.
int getCmdsCacheGeneralIntValue(int id, qel_int64 *out);
int setCmdsCacheCommandIntValue(int commandId, int field, qel_int64 value);
int getCmdsCacheCommandIntValue(int commandId, int field, qel_int64 *out);
// Reads count fields into values in order; at the first failure 1, the values read so far set.
int getCmdsCacheCommandIntValues(int commandId, const int *fields, int count, qel_int64 *values);

// Writes all records to the file (replaced as a whole); 1 when a mutex fails, memory runs out
// or the file cannot be written.
int writeAllToCmdsCache(void);
// 0 loaded; 1 a mutex or a default failed; 2 the file is corrupt (unreadable, a bad line, not
// 146 entries). Missing or invalid values take their defaults.
int readAllFromCmdsCache(void);
// 0 the record's entry in list is valid; 3 invalid or missing; 1 an id out of range.
int checkCmdsCacheGeneralParameter(PropList *list, int id);
int checkCmdsCacheCommandParameter(PropList *list, int commandId, int field);
// The key into a buffer of kCmdsKeySize bytes: 0, or 1 for an id out of range.
int getCmdsGeneralPropertiesKeyName(int id, char *buf);
int getCmdsCommandPropertiesKeyName(int commandId, int field, char *buf);

// Store the default; the caller holds the record's mutex.
int setCmdsCacheGeneralDefaultValue(int id);
int setCmdsCacheCommandDefaultValue(int commandId, int field);
// Defaults for the counters and fields 2-10 of every command (field 1 keeps the command id).
int setCmdsCacheAllDefaultValues(void);
// Fills the key names, creates the 146 mutexes and sets field 1 of each command to its id.
int initAllCmdsCacheValues(void);
int lockMutexForCmdsGeneralParameter(int id);
int unlockMutexForCmdsGeneralParameter(int id);
int lockMutexForCmdsCommandParameter(int commandId, int field);
int unlockMutexForCmdsCommandParameter(int commandId, int field);
