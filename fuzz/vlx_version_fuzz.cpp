// The toolkit's version text: the first two input bytes give the buffer size (0 to 65535), the
// rest is the kjni library's text; nothing is ever written past the buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "vallox_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int bufferSize = data[0] | (data[1] << 8);
  std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
  // The guard bytes behind the buffer must stay as they are.
  std::vector<char> buffer(static_cast<size_t>(bufferSize) + 8, '#');
  int rc = getVlxVersionFromSCCSInfo(text.c_str(), buffer.data(), bufferSize);
  for (size_t i = static_cast<size_t>(bufferSize); i < buffer.size(); ++i) {
    if (buffer[i] != '#') zel_fuzz::fail("wrote past the buffer");
  }
  if (rc == 0 && std::strlen(buffer.data()) >= static_cast<size_t>(bufferSize)) zel_fuzz::fail("version not terminated inside the buffer");
  return 0;
}
