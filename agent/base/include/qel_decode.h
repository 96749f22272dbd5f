// Decoding of the percent-encoded values of the configuration tool's response file.
#pragma once

// Decodes text in place: "+" becomes a blank and "%" with two digits 0-9 or A-F the byte of that
// value; every other character must be printable ASCII. A decoded control character (below 0x20,
// or 0x7F) is refused, since it would break the line the value is written to; decoded bytes
// from 0x80 (UTF-8) are kept. 1 something was decoded; 0 the text is unchanged; -1 the text is
// invalid or NULL (it may then be partly rewritten and must not be used).
int decodeContent(char *text);
