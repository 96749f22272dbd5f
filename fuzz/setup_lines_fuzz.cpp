// The configuration tool's splitter of child output into lines, fed in blocks of random size:
// the first byte of each block gives its length. Lines never hold a line end nor pass 1023
// bytes, and together with the line ends they account for every byte fed.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "setup_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string fed, joined;
  size_t lines = 0;
  OutputLines splitter([&](const std::string &line) {
    if (line.size() > kSetupLineMax) zel_fuzz::fail("a line is too long");
    if (line.find('\n') != std::string::npos) zel_fuzz::fail("a line holds a line end");
    joined += line;
    lines++;
  });
  size_t at = 0;
  while (at < size) {
    const size_t block = 1 + static_cast<size_t>(data[at++]) * 8;
    const size_t n = block < size - at ? block : size - at;
    splitter.feed(reinterpret_cast<const char *>(data + at), n);
    fed.append(reinterpret_cast<const char *>(data + at), n);
    at += n;
  }
  splitter.finish();
  std::string withoutEnds;
  for (char c : fed)
    if (c != '\n') withoutEnds += c;
  if (joined != withoutEnds) zel_fuzz::fail("bytes were lost or added");
  if (lines < static_cast<size_t>(std::count(fed.begin(), fed.end(), '\n'))) zel_fuzz::fail("a line end was lost");
  return 0;
}
