// The logging properties-file reader: a line-oriented key-value text with comments, escapes,
// continuation lines and \u escapes, read by a table-driven state machine into the log
// manager's object configurations or into a plain property list.
#pragma once
#include <cstdint>

#include "cx_proplist.h"

// Reads path. With a list, every entry is put into it; without, each key is split at its last
// '.' into a configuration name and a property name for the log manager (a key without such a
// split fails the read). 1 when the whole file was read; 0 on an open or read failure
// (reported as a platform error) or malformed input. Entries stored before a failure stay.
// Expects the API lock held, or no other thread using the toolkit.
int vlgDoReadProps(const char *path, CxPropList *list);

// vlgDoReadProps into the log manager, as a byte; takes no lock.
uint8_t VlgLogMgrReadProps(const char *path);

// vlgDoReadProps into list; 0 for a NULL list without reading.
int CxPropListRead(const char *path, CxPropList *list);
