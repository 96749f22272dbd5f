// Recognises a message identifier in one of the KMV layouts at the start of a message text,
// such as "VLGFF0030E": letters for the component, digits for the number, a severity letter.
#pragma once
#include <cstdint>

// The identifier found, or the empty result (NULL layout, all else zero).
struct CxKMVID {
  const char *layoutName;  // "KDN5.4.1" and the like: letters, digits, severity letters
  int32_t layoutNumber;    // the layout's digits as a number, 541; 0 when none
  int32_t length;          // characters of the identifier (7 to 10); 0 when none
  char identifier[11];     // a copy of the identifier, NUL-terminated
  char severity;           // 'I', 'W' or 'E'; 0 when none
};

// What follows the identifier is not examined; NULL gives the empty result.
CxKMVID CxParseKMVID(const char *text);
