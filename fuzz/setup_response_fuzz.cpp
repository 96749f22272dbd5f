// The configuration tool's response reading: each input line "key=value" (split at its first
// "=") becomes an entry of a property list, which is renamed and read into the installation
// record as from a response file. Every text field must stay terminated within its buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "qel_dirs.h"
#include "qel_props.h"
#include "qel_trace.h"
#include "setup_params.h"
#include "setup_response.h"

namespace {

void terminated(const char *field, size_t size, const char *what) {
  if (memchr(field, '\0', size) == nullptr) zel_fuzz::fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::snprintf(baseDir, sizeof baseDir, "%s", ZEL_DATA_DIR);
  setRuvDir();
  setNlsDir();
  qelLocalizationInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text = zel_fuzz::as_text(data, size);
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) return 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) addPropToList(&list, line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    start = end + 1;
  }
  setDefaultInstParams("/opt/agent/", "/var/agent/");
  const int rc = readResponseList(list);
  if (rc != 0 && rc != -1) zel_fuzz::fail("unexpected result");
  const InstParams &p = inst_params;
  for (const char *f : {p.stagingDir, p.scanGroup, p.server, p.servletPath, p.organization, p.useProxy, p.proxyName,
                        p.fipsEnabled, p.installPath, p.dataPath, p.agentTempDir, p.dsd, p.bexDestinationDir})
    terminated(f, kInstFieldSize, "a text field runs past its buffer");
  terminated(p.bexPrivateInstance, sizeof p.bexPrivateInstance, "the private-instance field runs past its buffer");
  for (const auto &slot : inst_srcfiles) terminated(slot, kInstFieldSize, "a path slot runs past its buffer");
  if (std::strcmp(p.installPath, "/opt/agent/") != 0) zel_fuzz::fail("the install path changed");
  deletePropList(list);
  return 0;
}
