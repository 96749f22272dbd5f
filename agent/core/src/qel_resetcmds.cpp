// Commands-file reset: a queue that lost a mandatory command is thrown away with its file, so
// that the agent starts over as a new one and plugs in again.
#include "qel_resetcmds.h"

#include <unistd.h>

#include <cstdio>

#include "agent_trace.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_dirs.h"

int executeResetCmdsCommand(void) {
  char path[kQelPathSize];
  int n = std::snprintf(path, sizeof path, "%s/%s", cacheDir, "cmds.properties");
  if (n < 0 || n >= static_cast<int>(sizeof path)) {
    CORE_ERR(TRACE_START_STOP, "ERROR - cmds.properties path too long: %s", VLG_PARM_STRING, cacheDir, VLG_PARM_END);
    return 0;
  }
  if (access(path, F_OK) != 0) return 1;
  if (unlink(path) != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Removing %s", VLG_PARM_STRING, path, VLG_PARM_END);
    return 0;
  }
  if (initCmdsCache() == 1) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Creating cmds.properties cache", VLG_PARM_END);
    return 0;
  }
  if (qelAgentInitCommands() != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Init cmds.properties cache", VLG_PARM_END);
    return 0;
  }
  return 1;
}
