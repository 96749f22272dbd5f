// Key databases: the input is read as a PKCS #12 key database under a fixed password; what
// reads is written back, read again and compared entry by entry, and every entry's chain walked.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "vallox_km.h"
#include "vlx_keydb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string password = "fendrix";
  std::vector<vlx::KeyDbEntry> entries;
  if (vlx::parseKeyDb(data, size, password, entries) != VLXKM_OK) return 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].label.empty() || !entries[i].cert) zel_fuzz::fail("entry without label or certificate");
    if (vlx::chainOf(entries, i).front() != i) zel_fuzz::fail("chain does not start at its entry");
  }
  std::vector<unsigned char> bytes;
  if (vlx::serializeKeyDb(entries, password, bytes) != VLXKM_OK) return 0;
  std::vector<vlx::KeyDbEntry> again;
  if (vlx::parseKeyDb(bytes.data(), bytes.size(), password, again) != VLXKM_OK) zel_fuzz::fail("own output unreadable");
  if (again.size() != entries.size()) zel_fuzz::fail("entries lost on rewrite");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (again[i].label != entries[i].label || again[i].der != entries[i].der || again[i].epki != entries[i].epki)
      zel_fuzz::fail("entry changed on rewrite");
  }
  return 0;
}
