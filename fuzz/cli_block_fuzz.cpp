// Request blocks as the daemon receives them from its socket: the input (cut or zero-padded to
// 5128 bytes) goes through executeDaemonCommand with a recording handler in every row of the
// option table; a handler may only ever see terminated arguments, only the options that take
// arguments may see any, and no option that the front end runs itself may run at all.
#include <cstdint>
#include <cstring>

#include "agent_channel.h"
#include "agent_cli.h"
#include "agent_handlers.h"
#include "fuzz_util.h"

namespace {

int lastCount = -1;

int recorder(char args[][kCliParmSize], int count) {
  if (count < 0 || count > kCliParmSlots) zel_fuzz::fail("argument count out of range");
  for (int i = 0; i < count; ++i)
    if (std::memchr(args[i], '\0', kCliParmSize) == nullptr) zel_fuzz::fail("unterminated argument");
  lastCount = count;
  return 1234;
}

bool takesArguments(int id) { return id == 17 || id == 18 || id == 22 || id == 23 || id == 24 || id == 27; }

// The options the front end runs itself (starting, foreground run, boot links, cache reset, ...).
bool frontEndOnly(int id) {
  static const int kIds[] = {0, 2, 5, 6, 7, 9, 10, 13, 14, 20, 25};
  for (int f : kIds)
    if (f == id) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool installed = [] {
    for (AgentCommand &c : agentCommands) c.handler = recorder;
    return true;
  }();
  (void)installed;
  CliServiceRequest block{};
  std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
  lastCount = -1;
  const int rc = executeDaemonCommand(&block);
  const bool ran = lastCount >= 0;
  if (ran != (rc == 1234)) zel_fuzz::fail("result does not match the handler call");
  if (ran && (block.serviceId < 0 || block.serviceId >= kAgentCommandCount)) zel_fuzz::fail("id out of range ran");
  if (ran && frontEndOnly(block.serviceId)) zel_fuzz::fail("a front-end option ran in the daemon");
  if (ran && block.parm_num > 0 && lastCount != (takesArguments(block.serviceId) ? block.parm_num : 0))
    zel_fuzz::fail("wrong argument count handed over");
  if (!ran && rc != 1) zel_fuzz::fail("a refused block must answer 1");
  return 0;
}
