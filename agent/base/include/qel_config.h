// The agent configuration file zelagent.ini: the fixed table of its keys (tagValues, addressed by
// index), loading and reloading the file with the keys' checks and defaults, and copies of
// values for callers. The configuration tool builds this module with QEL_SETUP_BUILD defined,
// which gives the table its 31st key; everything that counts keys follows QEL_CONF_KEYS.
#pragma once

#include "qel_mutex.h"

// Key indexes (CONF_agent_version = 0 ...), the index being a key's identity everywhere.
enum QelConfKey {
#define QEL_CONF_KEY(name, ...) CONF_##name,
#include "qel_config_keys.def"
#undef QEL_CONF_KEY
  QEL_CONF_KEYS
};

// The results of the configuration calls below and of qel_confchange.h; each call says which
// of them it gives. The numbers are the interface.
enum QelConfResult {
  QEL_CONF_OK = 1,                // done; every checked value valid
  QEL_CONF_NO_FILE = -1,          // the file cannot be opened (for appending)
  QEL_CONF_FAILED = -2,           // a mandatory value missing or invalid, not initialised, no memory
  QEL_CONF_NO_LINE = -3,          // no line of the file holds the key
  QEL_CONF_BAD_INDEX = -4,        // index outside the table, or no buffer
  QEL_CONF_NO_VALUE = -6,         // the key has no value
  QEL_CONF_NOT_RELOADABLE = -7,   // a reload may not change the key
  QEL_CONF_DEFAULTED = -12,       // optional values missing or invalid, replaced by their defaults
};

// Decides whether a reload may change a key: called with the key, the new value and an
// optional message sink; 1 accepts, anything else keeps the current value.
typedef int (*QelConfReloadCb)(const char *key, const char *value, void *sink);
// Always -7: the key is not reloadable.
int default_cb_func(const char *key, const char *value, void *sink);
// Always 1: a reload takes the new value.
int reload_cb_func(const char *key, const char *value, void *sink);

struct QelConfTag {
  const char *key;
  char *value;             // heap copy (malloc), NULL when the key has no value
  QelConfReloadCb reload;
  const char *comment;     // written in front of the key when it is appended to the file
  unsigned char mandatory;
  Mutex mutex;             // guards value; created by qel_conf_init
};

// The table and the module state. A key's value is read or changed only under its mutex; the
// remembered file name only under qel_conf_file_mtx, which is taken first when both are needed.
extern QelConfTag tagValues[QEL_CONF_KEYS];
extern unsigned char qel_conf_init_done;
extern char *qel_conf_file_name;
extern Mutex qel_conf_file_mtx;
extern char qel_default_temp_dir[1024];

// Creates the key mutexes and the file mutex and keeps (at most 1023 bytes of) the default
// temporary directory (empty for NULL): 1, or -2 when a mutex cannot be created. A second call
// only replaces the temporary directory.
int qel_conf_init(const char *defaultTempDir);
// Loads (reload 0) or reloads (1) the file with the checks of format version 1-11: 1 all
// checked values valid; -12 some optional values missing or invalid and replaced by defaults;
// -2 a mandatory value missing or invalid (a reload keeps a mandatory key's previous valid value
// and still gives -2), not initialised, or no memory; -1 the file cannot be opened.
int loadConfFile(const char *path, int reload, int version);
// Copies a value into buf, cut to len - 1 bytes and NUL-terminated: 1; -2 not initialised;
// -4 index out of range (or no buffer); -6 the key has no value (buf gets the empty text).
int getConfigurationValue(int index, char *buf, int len);
// Copies a key name the same way: 1, -2, -4.
int getConfigurationKey(int index, char *buf, int len);
// The index of a key name (exact), or QEL_CONF_KEYS + 1 when no key has that name.
int keyFromString(const char *name);
// Frees every value and the remembered file path; nothing before qel_conf_init.
void deleteConfigurationVariables(void);
// 1 when use_proxy is Y, y or yes; 0 for N, n, no, any other value, or no value.
int agentUseProxy(void);

// The rules behind loading, for the run-time changes of the file. Each takes the key's mutex
// itself where it touches the value.
// Replaces the value by a copy of the key's default (no default: the value is removed).
void setDefaultValue(int index);
// 1 when the present value satisfies the key's rule under that format version, else 0.
int isValidValue(int index, int version);
// 1 when the key has no value.
int isMissingValue(int index);
// The mandatory flag.
int isCriticalValue(int index);
// 1 valid; -2 a mandatory value missing or invalid; -12 an optional one replaced by its
// default (missing quiet keys give 1).
int checkValue(int index, int version);
// checkValue over every key the version checks: -2 before -12 before 1.
int checkConf(int version);
