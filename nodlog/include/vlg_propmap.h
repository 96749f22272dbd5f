// Typed properties over string-to-string maps (objects, configurations and events all keep
// their properties as text), and VlgStrTok, the delimiter tokenizer of property values.
//
// Numbers are written and read in the C locale whatever the process locale is, so that a
// properties file reads the same under every locale. Text forms: bool "true"/"false" (read
// ignoring case, whole text), char the single character (read: the first byte, "" gives 0),
// int and long (64-bit) decimal, float and double with six digits after the point. Reading skips
// leading blanks and ignores text after the number ("12abc" reads as 12); an integer outside
// its type's range is invalid. None of these calls takes a lock; a NULL map reads as empty.
#pragma once
#include <cstdint>

#include "vlg_instances.h"

// A new copy of the value, or NULL; *found (when given) is 1 when a value was returned.
char *VlgGetMapProp(VlgStringToStringMap map, const char *name, uint8_t *found);
// The converted value; *valid (when given) is 1 only when the value exists and converts,
// else the result is 0.
uint8_t VlgGetMapPropBool(VlgStringToStringMap map, const char *name, uint8_t *valid);
char VlgGetMapPropChar(VlgStringToStringMap map, const char *name, uint8_t *valid);
int32_t VlgGetMapPropInt(VlgStringToStringMap map, const char *name, uint8_t *valid);
int64_t VlgGetMapPropLong(VlgStringToStringMap map, const char *name, uint8_t *valid);
float VlgGetMapPropFloat(VlgStringToStringMap map, const char *name, uint8_t *valid);
double VlgGetMapPropDouble(VlgStringToStringMap map, const char *name, uint8_t *valid);

// Put a copy of name and the value (or its text form), replacing an earlier value; the map is
// left unchanged when the text cannot be made. 1 on success, 0 otherwise.
int VlgSetMapProp(VlgStringToStringMap map, const char *name, const char *value);
int VlgSetMapPropBool(VlgStringToStringMap map, const char *name, int value);
int VlgSetMapPropChar(VlgStringToStringMap map, const char *name, char value);
int VlgSetMapPropInt(VlgStringToStringMap map, const char *name, int32_t value);
int VlgSetMapPropLong(VlgStringToStringMap map, const char *name, int64_t value);
int VlgSetMapPropFloat(VlgStringToStringMap map, const char *name, float value);
int VlgSetMapPropDouble(VlgStringToStringMap map, const char *name, double value);

// The conversions of the getters; NULL text gives 0 and invalid.
uint8_t vlgPropStrToBool(const char *text, uint8_t *valid);
char vlgPropStrToChar(const char *text, uint8_t *valid);
int32_t vlgPropStrToInt32(const char *text, uint8_t *valid);
int64_t vlgPropStrToInt64(const char *text, uint8_t *valid);
float vlgPropStrToFloat32(const char *text, uint8_t *valid);
double vlgPropStrToFloat64(const char *text, uint8_t *valid);

// The text forms of the setters, newly allocated (free with BryMemoryFree); NULL without memory.
char *vlgPropBoolToStr(int value);
char *vlgPropCharToStr(char value);
char *vlgPropInt32ToStr(int32_t value);
char *vlgPropInt64ToStr(int64_t value);
char *vlgPropFloat32ToStr(float value);
char *vlgPropFloat64ToStr(double value);

// Tokenizer, passed by value: the rest of the string and the delimiter set (NULL or "" means
// every character is a token of its own).
struct VlgStrTok {
  const char *position;
  const char *delimiters;
};

VlgStrTok VlgStrTokIterator(const char *text, const char *delimiters);
// 1 when another token remains.
int VlgStrTokIterHasNext(VlgStrTok it);
// A new copy of the next token, or NULL when none remains.
char *VlgStrTokIterGet(VlgStrTok it);
// The iterator moved past the next token; unchanged at the end.
VlgStrTok VlgStrTokIterNext(VlgStrTok it);
