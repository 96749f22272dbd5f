// Stand-ins until their modules exist: every scheduled command without its module fails with
// CommandResult 10 (retried at its period), and no inventory thread is ever made.
#include "qel_core_placeholders.h"

#include <string>

#include "agent_trace.h"
#include "qel_command_handlers.h"

namespace {
constexpr int kNotBuilt = 10;
}  // namespace

int qelAgentDownloadParametersCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelScanInventoryCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemConfigurationUpdateCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemFullHWScanCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemUseSnapshotCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemUseReportCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelAgentCheckForNewAgentCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemDependencyScanCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemDependencyReportCommand(CommandRequest *, const char *) { return kNotBuilt; }

QelThread *inv_thread = nullptr;

qel_int64 lastInvalidCatalogReason = -1;
void executeInvalidCatalogProcessing(qel_int64 reason) {
  CORE_MIN(TRACE_CATALOG, "executeInvalidCatalogProcessing - Reset cache needed because of: %s", VLG_PARM_STRING,
           std::to_string(reason).c_str(), VLG_PARM_END);
  lastInvalidCatalogReason = reason;
}
