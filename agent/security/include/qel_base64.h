// Base64 text with the standard alphabet and "=" padding.
#pragma once
#include <cstddef>

// Stores the encoded length, (length + 2) / 3 * 4, in *encodedLength when it is given, whatever
// happens next. 2, writing nothing, when `size` is smaller than that; else writes the text, a
// terminating NUL only when `size` is larger, and returns 0.
int encodeBase64(const unsigned char *input, size_t length, size_t size, char *output, size_t *encodedLength);
