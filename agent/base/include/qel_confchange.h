// Changing one configuration key while the agent runs: which names the set option accepts,
// which values a change may take, which keys take effect through a reload, and writing the
// value into zelagent.ini without disturbing the rest of the file while the table of
// qel_config.h follows. The file is always replaced whole through a temporary file, so a crash
// or a failed write leaves the old file, and a failed change leaves table and file unchanged.
#pragma once
#include "qel_config.h"  // the results (QelConfResult)

// The key index of a name typed for the set option, 0 when the name is refused (an error
// trace). Any name beginning with "userdata" gives the index of userdata1; "afs" and "dsd" give
// assume_auto_fs and dsd_enabled.
int discardAllButUnsupported(const char *name);
// 1 when the value may be set at run time for the key, 0 when refused (an error trace): NULL
// values, values holding a carriage return or line feed, indexes outside the table, keys that
// cannot change at run time and values outside the key's rule.
int acceptReloadableVal(const char *value, int index);
// 1 when a change of the key takes effect through a reload of the file; 0 otherwise (an error
// trace).
int isKeyReloadable(int index);

// Writes the value into the remembered file (rewriting the key's line, or appending the key
// when no line holds it) and then into the table, under the file mutex and then the key's
// mutex. 1 done; -2 not initialised, no file loaded, the file unreadable, empty or not
// writable, a NULL value or one holding a carriage return or line feed, or no memory; -4 index
// outside the table; -1 the key had to be appended and the file cannot be opened for appending.
// On every result but 1 the file and the table are unchanged.
int setConfigurationValue(int index, const char *value);
// Rewrites the last line of the remembered file that holds the key (the one the loader uses):
// the text after its "=" becomes one blank and the value, padded with blanks to the old length
// when shorter; every other byte stays. 1 rewritten; -3 no line holds the key; -2 the file cannot
// be read, is empty or cannot be written, its first line has an empty key, or the value is
// refused (as for setConfigurationValue). Takes the file mutex.
int qel_modify_param_in_file(int index, const char *value);
// Appends a line feed, the key's comment (if it has one), "key = value" and a line feed to the
// remembered file: 1; -1 the file cannot be opened for appending; -2 it cannot be read or
// written, or the value is refused. Takes the file mutex.
int qel_add_param_to_file(int index, const char *value);
