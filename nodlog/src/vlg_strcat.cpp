// VlgStrACat: measure first, then copy into one block.
#include "vlg_strcat.h"

#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"

// Joins the non-null strings into one newly allocated block that the caller must free, or returns
// null when the allocation fails. A null array or a negative count gives an empty string.
char *VlgStrACat(int count, const char *const *strings, const char *separator) {
  if (strings == nullptr || count < 0) count = 0;
  size_t sepLength = BryStringLen(separator);
  // Starts at 1 for the terminator: "a", null, "b" with separator ", " gives 1 + 1 + 3 = 5 bytes.
  size_t total = 1;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    if (strings[i] == nullptr) continue;
    total += (first ? 0 : sepLength) + std::strlen(strings[i]);
    first = false;
  }
  auto *out = static_cast<char *>(BryMemoryMalloc(total));
  if (out == nullptr) return nullptr;
  char *end = out;
  first = true;
  for (int i = 0; i < count; ++i) {
    if (strings[i] == nullptr) continue;
    if (!first && sepLength > 0) {
      std::memcpy(end, separator, sepLength);
      end += sepLength;
    }
    size_t n = std::strlen(strings[i]);
    std::memcpy(end, strings[i], n);
    end += n;
    first = false;
  }
  *end = '\0';
  return out;
}
