// The scheduling pass over any commands cache: the input gives the 146 cache values (8 bytes
// each, little-endian, in file order), then the clock, the calendar rates, the plug-in state,
// the ping's answer and the result of each command's handler. The queue is loaded from the
// values and one pass runs over the fake clock with recording handlers; the pass must end with
// a wait of at least 2 seconds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_dirs.h"
#include "qel_scheduler.h"
#include "qel_taskmgr.h"

namespace {

// Reads the input front to back; missing bytes read as 0.
struct Reader {
  const uint8_t *data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int64_t int64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(byte()) << (8 * i);
    return static_cast<int64_t>(v);
  }
};

AgentTime now = 0;
AgentTime fakeClock() { return now; }

int handlerResults[defCommandsNum];
int recorder(CommandRequest *request, const char *argument) {
  if (argument == nullptr || std::strlen(argument) >= kCommandArgSize) zel_fuzz::fail("argument text");
  int id = getCommandID(request->handler);
  if (id < 0) zel_fuzz::fail("request of an unknown command");
  return handlerResults[id];
}

int pingAnswer = 0;
int fakePing(int, int) { return pingAnswer; }

// Every CommandResult a handler may give, some without a meaning of their own.
const int kResults[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    std::snprintf(cacheDir, sizeof cacheDir, "%s", zel_fuzz::scratch_dir().c_str());
    qelSetTimeSources(fakeClock, nullptr);
    if (initAgentCache() != 0 || initCmdsCache() != 0 || init_taskmgr() != 0) zel_fuzz::fail("set-up");
    for (int id = 0; id < defCommandsNum; id++) schedulerSetCommandRunner(id, recorder);
    schedulerSetPingService(fakePing);
    return true;
  }();
  (void)ready;
  Reader in{data, size};
  for (int id = kCmdsGeneralFirst; id <= kCmdsGeneralLast; id++)
    if (setCmdsCacheGeneralIntValue(id, in.int64()) != 0) zel_fuzz::fail("counter");
  for (int c = kCmdsCommandFirst; c <= kCmdsCommandLast; c++)
    for (int f = 1; f <= kCmdsFields; f++)
      if (setCmdsCacheCommandIntValue(c, f, in.int64()) != 0) zel_fuzz::fail("command field");
  if (writeAllToCmdsCache() != 0) zel_fuzz::fail("cache file");
  now = static_cast<AgentTime>(static_cast<uint64_t>(in.int64()) % 253402300800ULL);
  setAgentCacheIntValue(AGENT_CACHE_swInventoryType, in.byte() % 4);
  setAgentCacheIntValue(AGENT_CACHE_swInventoryValue, in.byte());
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryType, in.byte() % 4);
  setAgentCacheIntValue(AGENT_CACHE_hwInventoryValue, in.byte());
  uint8_t state = in.byte();
  pingAnswer = in.byte() % 20;
  for (int &r : handlerResults) r = kResults[in.byte() % (sizeof kResults / sizeof kResults[0])];

  std::memset(commandQueue.commands, 0, sizeof commandQueue.commands);
  if (qelAgentInitCommands() != 0) zel_fuzz::fail("qelAgentInitCommands");
  setAgentCacheIntValue(AGENT_CACHE_agentState, state % 3);  // 2: neither state
  int wait = -1;
  int result = scheduleCommands(&wait);
  if (result != 0 && result != 4) zel_fuzz::fail("pass result");
  if (wait < 2) zel_fuzz::fail("wait below 2 seconds");
  return 0;
}
