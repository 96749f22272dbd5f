// Joining strings with a separator, for the toolkit's messages and property values.
#pragma once

// A new string (free with BryMemoryFree): the non-NULL entries of strings[0..count) in order,
// separator (NULL for none) between two of them; NULL entries add neither text nor separator.
// Count 0 (or less, or a NULL array) or only NULL entries give "". NULL when memory runs out.
// Takes no lock.
char *VlgStrACat(int count, const char *const *strings, const char *separator);
