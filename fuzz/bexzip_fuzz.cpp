// The component package reader over hostile archives held in memory: the entry list is read
// (central directory or the local-header walk), every entry is opened and read in sizes drawn
// from the input, and the streams' promises are checked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bex_zip.h"
#include "fuzz_util.h"

namespace {

// A bound on the work for one input: entries may share one highly compressed payload.
constexpr size_t kMaxBytesPerInput = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto bytes = std::make_shared<const std::string>(zel_fuzz::as_text(data, size));
  ZipFile zip([bytes] { return openMemoryByteSource(bytes); }, "memory");
  std::vector<ZipEntry> again;
  std::unique_ptr<ByteSource> src = openMemoryByteSource(bytes);
  const int rc = ZipFile::readArchive(*src, again);
  if (rc != 0 && !again.empty()) zel_fuzz::fail("a list kept after a failure");
  if (again.size() != zip.getEntries().size()) zel_fuzz::fail("two readings differ");

  uint32_t seed = static_cast<uint32_t>(size) * 2654435761u;
  size_t budget = kMaxBytesPerInput;
  std::vector<char> buf(70000);
  for (const ZipEntry &e : zip.getEntries()) {
    if (zip.getEntry(e.name) == nullptr) zel_fuzz::fail("listed entry not found by name");
    std::unique_ptr<InputStream> in(zip.getEntryStream(&e));
    if (!in) continue;
    unsigned left = in->available();
    while (budget > 0) {
      seed = seed * 1103515245u + 12345u;
      if ((seed & 0x7000) == 0) {  // now and then one byte
        const int c = in->read();
        if (c < -1 || c > 255) zel_fuzz::fail("byte out of range");
        if (c == -1) break;
        if (left == 0) zel_fuzz::fail("a byte past the declared size");
      } else {
        const int want = 1 + static_cast<int>((seed >> 8) % (seed & 0x100 ? 9000u : 16u));
        const int n = in->read(buf.data(), want);
        if (n < -1 || n > want) zel_fuzz::fail("count out of range");
        if (n == -1) {
          char c;
          if (in->read(&c, 1) != -1) zel_fuzz::fail("a failed stream read again");
          break;
        }
        if (n == 0) break;
        if (static_cast<unsigned>(n) > left) zel_fuzz::fail("more than the declared size");
        budget -= std::min(budget, static_cast<size_t>(n));
      }
      if (in->available() > left) zel_fuzz::fail("available grew");
      left = in->available();
    }
  }
  return 0;
}
