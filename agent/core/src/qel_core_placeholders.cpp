// Stand-ins until their modules exist: every scheduled command but the ping fails with
// CommandResult 10 (retried at its period), the plug-in module is always ready, the
// communication manager reaches no server (ServiceResult 1, connection error) when a ping is
// needed and answers "not needed" (16) otherwise, and no inventory thread is ever made.
#include "qel_core_placeholders.h"

#include "qel_command_handlers.h"

namespace {
constexpr int kNotBuilt = 10;
}

int qelAgentGetNodeCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelCertificatePollingCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelAgentDownloadParametersCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelScanInventoryCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemConfigurationUpdateCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemFullHWScanCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelAgentUploadDataCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemUseSnapshotCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemUseReportCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelAgentCheckForNewAgentCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemDependencyScanCommand(CommandRequest *, const char *) { return kNotBuilt; }
int qelSystemDependencyReportCommand(CommandRequest *, const char *) { return kNotBuilt; }

QelThread *inv_thread = nullptr;

int qelAgentInitPolling(void) { return 1; }

int ctrlCommService(const char *, int serviceId, void *input, void *, int) {
  const bool pingNeeded = serviceId == 1 && input != nullptr && *static_cast<int *>(input) == 1;
  return pingNeeded || serviceId != 1 ? 1 : 16;
}
