// The agent's base64 decoder: any text decodes into a buffer of the documented size or is
// refused; what decodes, encoded again by the agent's encoder, decodes to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "qel_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  std::vector<unsigned char> out(size / 4 * 3 + 1);
  size_t n = 0;
  if (decodeBase64(text, size, out.data(), &n) != 0) return 0;
  if (n > size / 4 * 3) zel_fuzz::fail("decoded more than the text holds");
  std::vector<char> encoded((n + 2) / 3 * 4 + 1);
  size_t length = 0;
  if (encodeBase64(out.data(), n, encoded.size(), encoded.data(), &length) != 0) zel_fuzz::fail("re-encoding failed");
  std::vector<unsigned char> back(length / 4 * 3 + 1);
  size_t m = 0;
  if (decodeBase64(encoded.data(), length, back.data(), &m) != 0) zel_fuzz::fail("own encoding refused");
  if (m != n || std::memcmp(back.data(), out.data(), n) != 0) zel_fuzz::fail("round trip changed the bytes");
  return 0;
}
