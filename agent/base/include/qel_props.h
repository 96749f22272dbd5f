// Plain key=value properties files and the property lists they are read into: reading,
// writing, look-up and the line parsers. The text helpers they use are in qel_proptext.h.
#pragma once
#include <cstdio>

#include "qel_list.h"

// One property; key and value are NUL-terminated heap copies (malloc) owned by the list.
struct PropEntry {
  char *key;
  char *value;
};

// A List of PropEntry, in the order read or added; keys may repeat and lookups find the first.
typedef List PropList;

// Reads a properties file: 0 read (the list may be empty), 1 a line was rejected (no key, or a
// NUL byte in it), 2 the file cannot be opened, 4 path NULL (out untouched), 5 no memory, 6 a
// read failed or the file is no regular file (a FIFO, device or socket). On every result but 0
// and 4 *out is NULL and nothing is left allocated.
int createPropList(const char *path, PropList **out);
// The same; on result 1 *badLine (when not NULL) is the number of the rejected line, counted from 1.
int createPropListAt(const char *path, PropList **out, int *badLine);
// Appends copies of key and value: 0, 4 an argument NULL (or no list), 5 no memory.
int addPropToList(PropList **list, const char *key, const char *value);
// Frees every key and value, then the list; NULL is accepted.
void deletePropList(PropList *list);
// Writes an empty line and then key=value lines (entries with both set). rewrite nonzero
// replaces the file through a temporary file in the same directory, flushed to disk and
// renamed over it (keeping the old file's mode); 0 appends. 0 done, 4 path or list NULL,
// 6 the file cannot be opened, written, flushed, closed or renamed.
int writeProps(const char *path, PropList *list, int rewrite);
// The value of the first entry with exactly that key, pointing into the list, or NULL (traced
// as an error; getPropValueNoTrace does not trace a missing key).
char *getPropValue(PropList *list, const char *key);
char *getPropValueNoTrace(PropList *list, const char *key);
// Removes the first entry with that key and frees its strings: 0, or 1 (NULL argument, absent).
int rmPropEntry(PropList *list, const char *key);

// Splits one properties line in place: 0 with *key and *value pointing into the line (both left
// unset when the line holds no entry), 3 an invalid line (no "=" outside a comment, unmatched
// double quotes around the value).
int parseln(char *line, char **key, char **value);
// The strict protocol form: 3 for NULL, empty, "#" anywhere, or no "="; no quote check, no trace.
int parselnStrict(char *line, char **key, char **value);
// Writes the line to out with its value replaced from the list (the used entry is removed from
// the list); a line without "=" is copied. 0, or 1 when the line's key is empty.
int updateln(char *line, PropList *list, FILE *out);
