// Typed parameters of logging calls: the markers that precede each value in an argument list,
// and VlgParm, the record that holds one typed value.
#pragma once
#include <cstdint>

enum {
  VLG_PARM_END = 0,       // ends the list; no value
  VLG_PARM_PROP = 201,    // a property name, then a marker and its value
  VLG_PARM_BOOL = 501,    // int, stored as a signed byte
  VLG_PARM_INT = 502,     // int
  VLG_PARM_LONG = 503,    // long, stored as a signed 64-bit value
  VLG_PARM_FLOAT = 504,   // double (as promoted), stored as float
  VLG_PARM_DOUBLE = 505,  // double
  VLG_PARM_CHAR = 506,    // int, stored as a signed byte
  VLG_PARM_STRING = 507,  // NUL-terminated string, copied and owned by the parameter
};

// One typed value; the union member in use follows the marker.
struct VlgParm {
  int marker;
  union {
    int8_t byteValue;    // VLG_PARM_BOOL, VLG_PARM_CHAR
    int32_t intValue;    // VLG_PARM_INT
    int64_t longValue;   // VLG_PARM_LONG
    float floatValue;    // VLG_PARM_FLOAT
    double doubleValue;  // VLG_PARM_DOUBLE
    char *stringValue;   // VLG_PARM_STRING; owned, may be NULL
  } value;
};

// A new copy in memory from BryMemoryMalloc, its string duplicated; NULL for NULL or no memory.
// A marker without value is copied with a zero value. Free with VlgFreeParm.
VlgParm *VlgCopyParm(const VlgParm *parm);
// Frees the record and its string; NULL is ignored.
void VlgFreeParm(VlgParm *parm);
// The same copy into a record the caller holds (false: no memory for the string, copy left
// zeroed), and the release of what such a record owns; for containers that keep parameters
// in their own blocks.
bool vlgCopyParmInto(const VlgParm *parm, VlgParm *copy);
void vlgFreeParmContents(VlgParm *parm);
// 1 when both are NULL, or both carry the same value marker and equal values (strings compared
// exactly; two NULL strings are equal); else 0.
int VlgCmpParms(const VlgParm *a, const VlgParm *b);
