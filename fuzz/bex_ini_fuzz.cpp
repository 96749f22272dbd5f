// The component registry file bex.ini read from memory: both values found are terminated,
// start with no blank and stay within their sizes, whatever the lines hold.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "agent_bex.h"
#include "fuzz_util.h"

namespace {

void checkValue(const char *value, size_t size) {
  const size_t n = strnlen(value, size);
  if (n >= size) zel_fuzz::fail("value not terminated");
  // Trimmed before it is cut to size, so only its start is sure to be no blank.
  if (n > 0 && std::isspace(static_cast<unsigned char>(value[0]))) zel_fuzz::fail("value not trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (f == nullptr) return 0;
  BexIniValues values;
  const int found = readBexIni(f, &values);
  std::fclose(f);
  checkValue(values.home, sizeof values.home);
  checkValue(values.version, sizeof values.version);
  if (found == 0 && values.home[0] != '\0') zel_fuzz::fail("a home directory kept though none was found");
  return 0;
}
