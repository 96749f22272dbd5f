// Text helpers of every configuration reader of the agent: Unicode white-space trimming, the
// boolean-word reader, the scan-group and percent-encoding checks, and the check of response
// values read into property lists.
#pragma once

#include <cstdio>

#include "qel_props.h"

// Reads one line of a configuration file, without its newline, into the malloc'd *buf (grown
// as needed, *size its capacity): 1 a line, 0 the end of the file, 3 a line holding a NUL byte
// (damaged; it ends at its own newline and is never joined to the next), 5 no memory, 6 a read
// error.
int qelReadConfigLine(FILE *f, char **buf, size_t *size);

// The value of key (NULL when absent) with *valid set by validateProp; NULL when key or valid
// is NULL. A boolean value is replaced in the list by its canonical word.
char *getAndValidatePropValue(PropList *list, const char *key, int *valid);
// 1 valid, 0 invalid, by the response-key table. *value must be NULL or a malloc'd string: a
// recognised boolean replaces it by a new malloc'd copy of its canonical word.
int validateProp(const char *key, char **value);
// 0 when in is one of false/no/N or true/yes/Y (any case, equal length): out receives the
// caller's falseWord or trueWord. 1 when not recognised or an argument is NULL.
int get_bool_value(char *out, const char *in, const char *trueWord, const char *falseWord);
// 1 for 1 to 120 bytes without any of "#&;<>", else 0.
int isValidScanGroup(const char *name);
// 1 when every byte is printable ASCII and each "%" is followed by two of 0-9, A-F; else 0.
int decodable(const char *text);
// Strips every leading and trailing character that is in `set`.
void trim_any_of(char *text, const char *set);
// Strips leading and trailing Unicode white space from UTF-8 text in place; bytes between the
// cuts stay as they were (also bytes that are not valid UTF-8).
void trimString(char *text);
// The same for text in the default code set.
void trimEBCDICString(char *text);
