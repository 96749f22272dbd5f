// Scanner file names and server versions: the input's first line is the "FileVersion" a
// download reply carries, parsed by qelDownloadFileFunction; the rest is a scanner file name
// for tokenizeScannerFilename and isScannerFileAllowed (agent cache in memory) and the value of
// each kind of validated parameter. A parse must keep what it refuses untouched and what it
// accepts consistent.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "qel_agentcache.h"
#include "qel_catalog.h"
#include "qel_dirs.h"
#include "qel_params.h"

namespace {

std::string replyVersion;
int fakeDownload(int, void *, void *output, int) {
  PropList *out = static_cast<PropList *>(output);
  addPropToList(&out, "FileVersion", replyVersion.c_str());
  addPropToList(&out, "FileHash", replyVersion.c_str());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    std::snprintf(cacheDir, sizeof cacheDir, "%s", zel_fuzz::scratch_dir().c_str());
    if (initAgentCache() != 0) zel_fuzz::fail("set-up");
    setAgentCacheIntValue(AGENT_CACHE_catalogMajorVersionSolaris, 3);
    setAgentCacheIntValue(AGENT_CACHE_catalogMinorVersionSolaris, 4);
    setAgentCacheIntValue(AGENT_CACHE_hwScanConfigVersion, 12);
    downloadService = fakeDownload;
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t nl = input.find('\n');
  replyVersion = input.substr(0, nl).c_str();
  const std::string name = nl == std::string::npos ? "" : input.substr(nl + 1).c_str();

  const QelVersion held{2, 1};
  QelVersion got{-7, -7};
  qel_int64 hash = 0;
  const int rc = qelDownloadFileFunction(5, "Solaris", "/nonexistent", 0, &held, &hash, &got);
  if (rc != 0 && rc != 1) zel_fuzz::fail("download result");
  if (rc == 0 && (got.major != -7 || got.minor != -7)) zel_fuzz::fail("refused version stored");

  char prefix[kQelPathSize], ext[kQelPathSize];
  QelVersion v{};
  if (tokenizeScannerFilename(name.c_str(), prefix, &v, ext) == 1) {
    if (std::strlen(prefix) + std::strlen(ext) >= name.size()) zel_fuzz::fail("token lengths");
    if (name.compare(0, std::strlen(prefix), prefix) != 0) zel_fuzz::fail("prefix");
  }
  for (const char *sub : {"", "/Solaris", "/Linux"}) {
    const int allowed = isScannerFileAllowed(name.c_str(), sub);
    if (allowed != 0 && allowed != 1) zel_fuzz::fail("allowed result");
  }

  PropList *list = createList(sizeof(PropEntry));
  addPropToList(&list, "p", name.c_str());
  int b = -1;
  qel_int64 i = 0, p = 0;
  if (getAndValidateBooleanProperty(list, "p", &b) == 1 && b != 0 && b != 1) zel_fuzz::fail("boolean");
  const int okInt = getAndValidateIntProperty(list, "p", &i);
  if (getAndValidatePositiveIntProperty(list, "p", &p) == 1 && (p < 0 || okInt != 1 || p != i))
    zel_fuzz::fail("non-negative");
  deletePropList(list);
  return 0;
}
