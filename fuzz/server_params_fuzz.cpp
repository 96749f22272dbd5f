// Server parameters from memory: key=value lines become a parameter list (no file), then the
// self-update, calendar, time-out and period groups run over the real queue with a fixed clock
// (no network, no scanner files), and the self-update answer checks run on an answer made of
// the same input ("fileName", every "file", "args"). The groups must never leave the ping,
// configuration update or upload command one-shot, and the checks must never accept a name or
// line that could leave the temporary directory or be cut.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_dirs.h"
#include "qel_props.h"
#include "qel_selfupdate.h"
#include "qel_server_params.h"
#include "qel_taskmgr.h"
#include "qel_time.h"

namespace {

AgentTime now = 1700000000;
AgentTime fakeClock() { return now; }

struct ListFree {
  void operator()(PropList *l) const { deletePropList(l); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    std::snprintf(cacheDir, sizeof cacheDir, "%s", zel_fuzz::scratch_dir().c_str());
    qelSetTimeSources(fakeClock, nullptr);
    if (initAgentCache() != 0 || initCmdsCache() != 0 || init_taskmgr() != 0 || qelAgentInitCommands() != 0)
      zel_fuzz::fail("set-up");
    return true;
  }();
  (void)ready;
  std::unique_ptr<PropList, ListFree> list(createList(sizeof(PropEntry)));
  PropList *raw = list.get();
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string fileName, args;
  bool haveName = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    addPropToList(&raw, key.c_str(), value.c_str());
    if (key == "fileName") fileName = value, haveName = true;
    if (key == "args") args = value;
    if (key == "file" && selfUpdateInstallFileValid(value.c_str()) == 1 && value[0] == 'S') {
      const std::string rest = value.substr(1);
      const size_t slash = rest.rfind('/');
      if ((slash == std::string::npos ? rest : rest.substr(slash + 1)) == "installagent")
        zel_fuzz::fail("an unsigned installer accepted");
    }
    if (key == "now") now = 1700000000 + static_cast<AgentTime>(value.size()) * 86400;
  }
  processSelfUpdateParameters(raw);
  processSwScanParameters(raw);
  processFullHWScanParameters(raw);
  processServiceTimeoutParameters(raw);
  processHWScanPeriodParameters(raw);
  processUploadDataPeriodParameters(raw);
  processPingPeriodParameters(raw);
  processDownloadParametersPeriod(raw);
  for (int id : {0, 5, 7}) {
    int64_t period = -1;
    if (getCommandPeriod(defCommands[id].handler, &period) == 0 && period == 0) zel_fuzz::fail("mandatory one-shot");
  }
  qel_int64 timeout = 0;
  if (getAgentCacheIntValue(AGENT_CACHE_serviceTimeout, &timeout) == 0 && timeout != 0 && timeout < 30)
    zel_fuzz::fail("service timeout below 30");

  if (haveName && selfUpdateReplyFileNameValid(fileName.c_str()) == 1 &&
      (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == ".." ||
       fileName == "installagent"))
    zel_fuzz::fail("a reply name leaving the directory accepted");
  char line[512];
  const std::string dir = "/var/opt/agent/tmp";
  if (buildSelfUpdateInstallerLine(dir.c_str(), args.c_str(), line, sizeof line) == 1) {
    const std::string expected = "\"" + dir + "/installagent\" " + args;
    if (expected != line) zel_fuzz::fail("installer line cut or changed");
  }
  return 0;
}
