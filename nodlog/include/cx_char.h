// Character tests of the portability layer and the EBCDIC-to-ASCII conversion an EBCDIC host
// would need; on the ASCII hosts this system runs on the conversion changes nothing.
#pragma once

// Each gives 1 or 0 for one character of the host's character set.
int CxIsASCIIDigit(signed char c);  // ASCII '0' to '9'
int CxIsLocalDigit(signed char c);  // the host's own '0' to '9'
int CxIsASCIIAlpha(signed char c);  // ASCII letters only; 0 for every byte from 0x80 up

// Converts count characters of text in place from the host's EBCDIC to ASCII: a no-op on an
// ASCII host (and for a count of 0 or less).
void CxETOA(char *text, int count);

// EBCDIC to ISO 8859-1, indexed by the EBCDIC byte: code page 037, and code page 1047 with
// 0x15 as line feed and 0x25 as 0x85.
extern const unsigned char CxEbcdic037ToLatin1[256];
extern const unsigned char CxEbcdic1047ToLatin1[256];
