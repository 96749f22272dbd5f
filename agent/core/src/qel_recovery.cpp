// Cache reset and the scheduling helpers of the recovery commands.
#include "qel_recovery.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "agent_trace.h"
#include "qel_child.h"
#include "qel_command_handlers.h"
#include "qel_commands.h"
#include "qel_dirs.h"
#include "qel_system.h"

// Starts the agent's program with -resetcache as a detached process and offers helpers that queue
// this reset or an inventory scan. scheduleResetCache puts the handler in the queue; when it runs,
// a failed launch is only traced, and the handler returns the same dequeue result either way.
int qelAgentResetCacheCommand(CommandRequest *, const char *) {
  const std::string program = qelJoinPath(baseDir, filenames[0]);
  // Shown as it always was: the program in quotes, then the option.
  const std::string shown = "\"" + program + "\" -resetcache";
  CORE_MIN(TRACE_SERVICES, "qelAgentResetCacheCommand - cache needs to be reset -- invoking command '%s'",
           VLG_PARM_STRING, shown.c_str(), VLG_PARM_END);
  // The list must end with a null pointer. The program path is an argument of its own, so it needs
  // no quotes here; the quoted text above is only for the trace.
  const char *const argv[] = {program.c_str(), "-resetcache", nullptr};
  if (qel_systemv(0, argv, nullptr, QEL_DETACH_PROCESS, nullptr) != 1)
    CORE_MIN(TRACE_SERVICES, "qelAgentResetCacheCommand - Error launching %s - Command failed.", VLG_PARM_STRING,
             shown.c_str(), VLG_PARM_END);
  CORE_MIN(TRACE_SERVICES, "qelAgentResetCacheCommand - all recovery has been done, updating agent status",
           VLG_PARM_END);
  return CMD_RESULT_EXECUTED_DEQUEUE;
}

int scheduleInventoryScan(int delaySeconds) {
  // The delay is used twice, as the offset from now and as the last field of the request.
  const CommandRequest request{qelScanInventoryCommand, getNowWithOffset(delaySeconds), 0, delaySeconds};
  const int rc = pushCommand(&request, 0);
  if (rc == 0)
    CORE_MIN(TRACE_SERVICES, "scheduleInventoryScan -push plugin successfull", VLG_PARM_END);
  else
    CORE_MIN(TRACE_SERVICES, "scheduleInventoryScan -push plugin failure", VLG_PARM_END);
  return rc;
}

// The pid is formatted once, on the first call, and copied from then on. The caller's buffer must
// have room for it; 16 bytes are enough for whatever pid can hold.
char *getAgentPid(char *buffer) {
  static char pid[16];
  static const bool filled = [] {
    std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    return true;
  }();
  (void)filled;
  std::strcpy(buffer, pid);
  return buffer;
}

void scheduleResetCache(int delaySeconds) {
  int64_t period = 0;
  // A return of 0 means the reset is already queued, so a second one is not added; the period
  // itself is not used.
  if (getCommandPeriod(qelAgentResetCacheCommand, &period) == 0) {
    CORE_MIN(TRACE_SERVICES, "ResetCache already enqueued", VLG_PARM_END);
    return;
  }
  CommandRequest reset{qelAgentResetCacheCommand, getNowWithOffset(delaySeconds), 0, 600};
  if (pushCommand(&reset, 0) != 0) CORE_ERR(TRACE_SERVICES, "Failed to schedule ResetCache command", VLG_PARM_END);
}
