// Base64 text with the standard alphabet and "=" padding.
#pragma once
#include <cstddef>

// Stores the encoded length, (length + 2) / 3 * 4, in *encodedLength when it is given, whatever
// happens next. 2, writing nothing, when `size` is smaller than that; else writes the text, a
// terminating NUL only when `size` is larger, and returns 0.
int encodeBase64(const unsigned char *input, size_t length, size_t size, char *output, size_t *encodedLength);

// The standard alphabet, and its reverse for bytes 0 to 127 (255: not in the alphabet).
extern const char base_64[65];
extern const unsigned char index_64[128];

// Decodes groups of 4 characters ("=" allowed in a group's third and fourth place, ending the
// text; a leading "+ " skipped) into output, which must hold length / 4 * 3 + 1 bytes; adds a
// NUL and stores the byte count in *decodedLength when it is given. 0, or 1 for a character
// outside the alphabet or above 127, a misplaced "=", or an incomplete last group.
int decodeBase64(const char *text, size_t length, unsigned char *output, size_t *decodedLength);
