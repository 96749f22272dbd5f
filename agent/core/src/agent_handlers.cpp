// The daemon side of a command: receive one block, check it, run its option, answer.
#include "agent_handlers.h"

#include <cstdio>
#include <cstring>

#include "agent_cli.h"
#include "agent_daemon.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_logconf.h"

namespace {

// Options whose handler receives the block's arguments; the others get none.
const int kArgumentIds[] = {17, 18, 22, 23, 24, 27};

// A block from the front end: parm_num 0-10 and every slot below it terminated.
bool blockWellFormed(const CliServiceRequest &block) {
  // The count is checked before it serves as the loop's bound. Only the slots below it are looked
  // at, so a block with a count of 0 passes whatever its slots hold.
  if (block.parm_num < 0 || block.parm_num > kCliParmSlots) return false;
  for (int i = 0; i < block.parm_num; ++i)
    if (std::memchr(block.parms[i], '\0', kCliParmSize) == nullptr) return false;
  return true;
}

}  // namespace

// Gives 1 for a block it refuses and otherwise the handler's own code, so a caller cannot tell a
// refusal from a handler that returned 1; the traces can.
int executeDaemonCommand(CliServiceRequest *block) {
  // Tested first, so that the table lookup below gets an id within the table.
  if (block->serviceId < 0 || block->serviceId >= kAgentCommandCount) {
    CORE_ERR(TRACE_AGENT_CLI, "executeDaemonCommand : the service requested is not valid (id out of range)",
             VLG_PARM_END);
    return 1;
  }
  if (!blockWellFormed(*block)) {
    CORE_ERR(TRACE_AGENT_CLI, "executeDaemonCommand : malformed request block (parm_num %d)", VLG_PARM_INT,
             block->parm_num, VLG_PARM_END);
    return 1;
  }
  AgentCommandRequest req{};
  // The option table says which side runs an option; a front-end option sent on the channel
  // (-g, -f, -r, -i, -resetcache, ...) is no daemon service and is refused as an unknown one.
  if (getCommand_from_id(block->serviceId, &req) != 0 || req.command.runInDaemon != 1) {
    CORE_ERR(TRACE_AGENT_CLI, "executeDaemonCommand : the service requested is not valid (id %d is no daemon option)",
             VLG_PARM_INT, block->serviceId, VLG_PARM_END);
    return 1;
  }
  // Zeroed, so slots beyond the count are empty strings to a handler that looks at them.
  char args[kCliParmSlots][kCliParmSize] = {};
  // Stays 0 for an option that takes no arguments, whatever the block claims. With a parm_num of
  // 2, id 17 gets two arguments and id 16 gets none.
  int count = 0;
  for (int id : kArgumentIds)
    if (id == block->serviceId) count = block->parm_num;
  for (int i = 0; i < count; ++i) std::memcpy(args[i], block->parms[i], kCliParmSize);
  const int rc = req.command.handler(args, count);
  CORE_MIN(TRACE_AGENT_CLI, "execCommand: return code from executed command: %d ", VLG_PARM_INT, rc, VLG_PARM_END);
  return rc;
}

// Serves one request from wait to answer. Its result steers the loop of serviceMain, where 5 means
// stop and other values mean another round.
int handleCLIRequest(void) {
  CliServiceRequest block{};
  int rc = waitClientRequest();
  // A stop of the channel brings no request block, so there is nothing to read or answer; the stop
  // sequence runs directly and its 5 ends the loop.
  if (rc == CLI_STOP) return stopAgentCMD(nullptr, 0);
  if (rc != CLI_DONE) {
    CORE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: waitClient exited with code %d", VLG_PARM_INT, rc, VLG_PARM_END);
    return rc;
  }
  rc = readService(&block);
  if (rc != CLI_DONE) {
    CORE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: readService exited abnormally with code %d", VLG_PARM_INT, rc,
             VLG_PARM_END);
    return rc;
  }
  // The command works on a copy, which leaves the received block as it was for the trace after it.
  CliServiceRequest copy = block;
  rc = executeDaemonCommand(&copy);
  CORE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: the service %d exited with code %d", VLG_PARM_INT, block.serviceId,
           VLG_PARM_INT, rc, VLG_PARM_END);
  // Tested before the answer: stopAgentCMD has by then run the whole stop sequence, so this path
  // returns without calling answService.
  if (rc == 5) {
    CORE_MIN(TRACE_AGENT_CLI, "handleCLIRequest : exit by agent STOP", VLG_PARM_END);
    return 5;
  }
  const int answered = answService(rc);
  if (answered != CLI_DONE) {
    CORE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: answService exited abnormally with code %d", VLG_PARM_INT, answered,
             VLG_PARM_END);
    return answered;
  }
  return rc;
}

// Loads the file again and applies the log settings at once. Gives 22 when the load failed and
// nothing was applied, 26 when loadConfFile gave -12, which still counts as usable, and 0
// otherwise.
int reload_configuration_file(char[][kCliParmSize], int) {
  std::snprintf(conf_file, sizeof conf_file, "%.1000s/zelagent.ini", confDir);
  const int loaded = loadConfFile(conf_file, 1, 3);
  if (loaded != 1 && loaded != -12) {
    CORE_ERR(TRACE_AGENT_CLI, "ERROR - reload_configuration_file: reloading the configuration file.", VLG_PARM_END);
    return 22;
  }
  struct Apply { int key; void (*apply)(const char *); };
  static const Apply kApply[] = {
      {CONF_trace_level, confTraceLevel}, {CONF_trace_size, confTraceSize}, {CONF_msglog_size, confMsgLogSize}};
  // Only these three settings are put into effect here. One that cannot be read from the table is
  // skipped, so its current value stays in force.
  for (const Apply &a : kApply) {
    char value[64];
    if (getConfigurationValue(a.key, value, sizeof value) == 1) a.apply(value);
  }
  return loaded == -12 ? 26 : 0;
}
