// Stand-ins until their modules exist: every scheduled command without its module fails with
// CommandResult 10 (retried at its period), the communication manager reaches no server
// (ServiceResult 1, connection error) when a ping is needed and answers "not needed" (16)
// otherwise, and no inventory thread is ever made. The name tables are the service layer's own,
// for the scans and the upload to use now.
#include "qel_core_placeholders.h"

#include <cstring>
#include <string>
#include <iterator>

#include "agent_trace.h"
#include "qel_command_handlers.h"

namespace {
constexpr int kNotBuilt = 10;
constexpr int kNameSize = 1024;
constexpr int kNoName = 6;

struct ScanNames {
  const char *outputPrefix;
  const char *contentName;
};
const ScanNames kScanNames[] = {
    {"zel_hw_", "HW Scan"},       {"zel_fullhw_", "Full HW Scan"},   {"zel_local_sw_", "SW Scan"},
    {"zel_remote_sw_", "Remote SW Scan"}, {nullptr, nullptr},        {nullptr, nullptr},
    {"zel_use_", "Use Scan"},     {nullptr, nullptr},                {nullptr, nullptr},
    {"zel_dep_", "Dependency Scan"},
};
const char *const kDownloadedPrefixes[] = {"zel_hw_config_",  "zel_fullhw_config_", "zel_local_sw_config_",
                                           "zel_remote_sw_config_", "zel_use_config_", "catalog_",
                                           nullptr,           "zel_dep_config_"};

int copyName(const char *name, char *out) {
  if (out == nullptr) return kNoName;
  std::memset(out, 0, kNameSize);
  if (name == nullptr) return kNoName;
  std::strncpy(out, name, kNameSize - 1);
  return 0;
}
}  // namespace

int qelCertificatePollingCommand(CommandRequest *, const char *) { return kNotBuilt; }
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

int ctrlCommService(const char *, int serviceId, void *input, void *, int) {
  const bool pingNeeded = serviceId == 1 && input != nullptr && *static_cast<int *>(input) == 1;
  return pingNeeded || serviceId != 1 ? 1 : 16;
}

int getDownloadedFileName(int type, char *out) {
  const bool known = type >= 0 && type < static_cast<int>(std::size(kDownloadedPrefixes));
  const int rc = copyName(known ? kDownloadedPrefixes[type] : nullptr, out);
  if (rc != 0) CORE_ERR(TRACE_NETWORK, "Wrong downloaded file type: %d. Cannot create name!", VLG_PARM_INT, type, VLG_PARM_END);
  return rc;
}

int getBexOutputFileBaseName(int scanType, char *out) {
  const bool known = scanType >= 0 && scanType < static_cast<int>(std::size(kScanNames));
  const int rc = copyName(known ? kScanNames[scanType].outputPrefix : nullptr, out);
  if (rc != 0)
    CORE_ERR(TRACE_NETWORK, "Wrong BEX output file type: %d - cannot create name!", VLG_PARM_INT, scanType, VLG_PARM_END);
  return rc;
}

int getUploadFileServiceContentName(int scanType, char *out) {
  const bool known = scanType >= 0 && scanType < static_cast<int>(std::size(kScanNames));
  const int rc = copyName(known ? kScanNames[scanType].contentName : nullptr, out);
  if (rc != 0)
    CORE_ERR(TRACE_NETWORK, "Wrong upload file type %d - cannot create uploading file content name!", VLG_PARM_INT,
             scanType, VLG_PARM_END);
  return rc;
}

qel_int64 lastInvalidCatalogReason = -1;
void executeInvalidCatalogProcessing(qel_int64 reason) {
  CORE_MIN(TRACE_CATALOG, "executeInvalidCatalogProcessing - Reset cache needed because of: %s", VLG_PARM_STRING,
           std::to_string(reason).c_str(), VLG_PARM_END);
  lastInvalidCatalogReason = reason;
}
