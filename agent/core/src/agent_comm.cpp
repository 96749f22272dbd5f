// Communication manager: services_lock, the service gate with its result conversions, and the
// signed, plain and staged file fetches.
#include "agent_comm.h"

#include <cstring>
#include <string>
#include <vector>

#include "agent_handlers.h"
#include "qel_agentcache.h"
#include "qel_confchange.h"
#include "qel_dirs.h"
#include "qel_config.h"
#include "qel_fileutil.h"
#include "qel_plugin.h"
#include "qel_rsa.h"
#include "qel_stoppipe.h"
#include "qel_trace.h"

// Connects the agent to its server: it builds the HTTP settings from the configuration, passes
// service calls to the HTTP layer and fetches files with their signatures. `initCommunication`
// must succeed first, because it creates the lock that the other calls take. Services and fetches
// hold the lock for reading and can overlap, while a settings change holds it for writing and so
// waits for them. Some server answers start follow-up work, such as a plugin run or a rescan, once
// the lock has been released.
Rwl services_lock = nullptr;

namespace {

auto logger() { return traceLoggers[TRACE_NETWORK]; }

void debug(const std::string &text) {
  VlgLogDebugMid(logger(), __FILE__, __func__, __LINE__, "%s", VLG_PARM_STRING, text.c_str(), VLG_PARM_END);
}
void error(const std::string &text) {
  Error(logger(), __FILE__, __func__, __LINE__, "%s", VLG_PARM_STRING, text.c_str(), VLG_PARM_END);
}

// Takes the buffer size from the array type, so it accepts real arrays only, not pointers. A value
// that cannot be read becomes an empty text instead of leaving the buffer unset.
template <size_t N>
void configValue(int key, char (&out)[N]) {
  if (getConfigurationValue(key, out, static_cast<int>(N)) != 1) out[0] = '\0';
}

// A missing or non-numeric value ends up as 0, which `initCommunication` treats as no port.
uint16_t configPort(int key) {
  char text[32];
  configValue(key, text);
  return static_cast<uint16_t>(std::atoi(text));
}

// Rescan outcome traces by scan result (hardware, software); null: "Unknown error occured!".
struct RescanRow {
  int result;
  const char *hw;
  const char *sw;
  bool debug;
};
const RescanRow kRescanRows[] = {
    {0, "Synchronous HW scan performed and uploaded successfully.",
     "Synchronous SW scan performed and uploaded successfully.", true},
    {25, "Synchronous HW scan failed! Cannot run HW scan right now!",
     "Synchronous SW scan failed! Cannot run SW scan right now!", false},
    {47, nullptr, "SW scan failed!", false},
    {48, "HW scan failed!", nullptr, false},
    {49, "HW scan was successfull but upload failed!", "SW scan was successfull but upload failed!", false},
    {50, "HW scan was successfull but upload failed!", "SW scan was successfull but upload failed!", false},
    {51, nullptr, "Software scan command is currently pending, cannot run another one in the same time.", true},
    {61, "Mobility: HW scan cannot be performed because of mobility pending",
     "Mobility: SW scan cannot be performed because of mobility pending", true},
    {63,
     "Hardware scan command is currently pending(plugin, upload_vm_hierarchies, upload_measures), cannot run another "
     "one in the same time.",
     nullptr, true},
};

// Runs the scan in the calling thread and only traces its outcome, so a failed scan does not reach
// the caller. A row with a null text is passed over: 63 from a software scan ends at the
// unknown-error trace, whereas 63 from a hardware scan has its own message.
void rescan(bool hardware) {
  char args[kCliParmSlots][kCliParmSize] = {};
  int rc = hardware ? commSyncHwScan(args, 1) : commSyncSwScan(args, 1);
  const char *prefix = hardware ? "HW_RESET: " : "SW_RESET: ";
  for (const RescanRow &r : kRescanRows) {
    const char *text = hardware ? r.hw : r.sw;
    if (r.result == rc && text != nullptr) {
      (r.debug ? debug : error)(std::string(prefix) + text);
      return;
    }
  }
  error(std::string(prefix) + "Unknown error occured!");
}

// The upload list a service takes from its input.
List *uploadsOf(int serviceId, void *input) {
  if (input == nullptr) return nullptr;
  switch (serviceId) {
    case SERVICE_UPLOAD_HW_SCAN:
      return static_cast<HwScanUploadInput *>(input)->files;
    case SERVICE_UPLOAD_REMOTE_INVENTORY:
      return static_cast<RemoteInventoryUploadInput *>(input)->files;
    case SERVICE_UPLOAD_DATA:
      return static_cast<List *>(input);
    default:
      return nullptr;
  }
}

// The name a download of the server path gets in the local directory.
std::string fileNameOf(const ServerRecord &server) {
  // Keeps what follows the last slash, so "/pkg/agent.zip" gives "agent.zip"; a path without a
  // slash is taken whole.
  const char *slash = std::strrchr(server.path, '/');
  std::string name = slash != nullptr ? slash + 1 : server.path;
  if (name.size() == 1) name = std::string(server.host) + std::to_string(server.port);
  return name;
}

}  // namespace

// This file calls these five functions through pointers, so an implementation can be exchanged
// without touching the callers. The scan pointers lead by default to the option handlers, whose
// result codes the rescan table is keyed by.
PluginUnknownAgentFn commPluginUnknownAgent = pluginUnknownAgent;
SyncScanFn commSyncHwScan = execSyncHwScan;
SyncScanFn commSyncSwScan = execSyncSwScan;
VerifySignatureFn commVerifySignature = verifySignature;
SignatureLengthFn commSignatureLength = signatureLength;

// Returns 0 on success and 2 for failures, which differ only in the trace. `pollingNeeded` may be
// null and is written only once the HTTP layer is up.
int initCommunication(int *pollingNeeded) {
  debug("Initing socket IF...");
  if (initSocketIF() != 0) {
    error("Error - Init communication unable to init socket IF");
    return 2;
  }
  debug("Ititialize HTTP Net");
  CommSettings settings{};
  settings.useProxy = static_cast<int16_t>(agentUseProxy() != 0 ? 1 : 0);
  configValue(CONF_proxy, settings.proxy);
  settings.proxyPort = configPort(CONF_proxy_port);
  configValue(CONF_server, settings.server);
  configValue(CONF_path, settings.path);
  settings.port = configPort(CONF_port);
  settings.securePort = configPort(CONF_secure_port);
  settings.clientAuthSecurePort = configPort(CONF_client_auth_secure_port);
  // One of the plain and secure ports is enough, but the client authentication port is required.
  // Ports 80, 0 and 443 in that order pass, while 80, 443 and 0 are refused.
  if ((settings.port == 0 && settings.securePort == 0) || settings.clientAuthSecurePort == 0) {
    error("ERROR - Bad server port values");
    return 2;
  }
  char level[16];
  configValue(CONF_security_level, level);
  settings.securityLevel = static_cast<int8_t>(std::atoi(level));
  configValue(CONF_agentid, settings.agentId);
  configValue(CONF_organization, settings.organization);
  configValue(CONF_agent_temp_dir, settings.tempDir);
  configValue(CONF_agent_base_dir, settings.baseDir);
  // An existing lock is kept, so a repeated call does not replace one that other threads may be
  // using.
  if (services_lock == nullptr && initRwl(&services_lock) != 0) return 2;
  CommInitInfo info{};
  int rc = initHttpCommunication(&settings, &info);
  if (rc != 0) {
    // Resetting the pointer along with the free lets a later attempt create a new lock instead of
    // reusing a freed one.
    freeRwl(services_lock);
    services_lock = nullptr;
    return 2;
  }
  debug("Performing HTTP specific operations");
  if (pollingNeeded != nullptr) *pollingNeeded = info.pollingNeeded;
  setAgentCacheIntValue(141, info.caValidityStart);
  setAgentCacheIntValue(142, info.caValidityEnd);
  writeAllToAgentCache();
  std::string inForce = std::to_string(info.agentId);
  // The id reported by the HTTP layer wins over the configured one, and the configuration is
  // written only when the two texts differ.
  if (inForce != settings.agentId) setConfigurationValue(CONF_agentid, inForce.c_str());
  return 0;
}

// Holds the read lock for the exchange with the server and then translates its result. Failing to
// take or release the lock gives SERVICE_RESULT_FAILED, even if the server had already answered.
// Results without a case below are returned unchanged.
int ctrlCommService(ServerRecord *server, int serviceId, void *input, void *output, int16_t timeout) {
  debug("get lock and call ctrlHttpCommService");
  if (readLock(services_lock) != 0) return SERVICE_RESULT_FAILED;
  if (serviceId == SERVICE_PING) {
    // A ping without input counts as needed; only an explicit 0 skips the server call.
    int needed = input != nullptr ? static_cast<PingInput *>(input)->pingNeeded : 1;
    debug("PING command, ping_needed=" + std::to_string(needed));
    // This early exit has to release the lock itself, since the release further down is not
    // reached.
    if (needed == 0) {
      if (releaseLock(services_lock) != 0) {
        error("releaseLock failed...");
        return SERVICE_RESULT_FAILED;
      }
      debug("Ping not needed...");
      return SERVICE_RESULT_PING_NOT_NEEDED;
    }
  }
  int rc = ctrlHttpCommService(server, serviceId, input, uploadsOf(serviceId, input), output, timeout);
  if (releaseLock(services_lock) != 0) return SERVICE_RESULT_FAILED;
  switch (rc) {
    case SERVICE_RESULT_SERVER_OK:
      rc = SERVICE_RESULT_OK;
      break;
    case SERVICE_RESULT_TIME_NOT_VALID:
      rc = 8;
      break;
    case SERVICE_RESULT_UNKNOWN_AGENT:
      setAgentCacheIntValue(143, 0);
      commPluginUnknownAgent();
      // The caller is told that a new plugin was started and does not see the unknown-agent
      // answer; what the plugin hook returns is not looked at.
      rc = SERVICE_RESULT_NEW_PLUGIN;
      break;
    case SERVICE_RESULT_HW_RESET:
    case SERVICE_RESULT_SW_RESET:
      // After the lock is released, so that the rescan's own upload takes it normally.
      rescan(rc == SERVICE_RESULT_HW_RESET);
      // The service counts as done whether or not the rescan worked, since its result is only
      // traced.
      rc = SERVICE_RESULT_OK;
      break;
    default:
      break;
  }
  debug("ctrlCommService returning " + std::to_string(rc));
  return rc;
}

// Waits until running services and fetches have released their read locks, so none of them sees
// half-changed settings. A thread that still holds the read lock must not call this, as it would
// wait for itself.
int changeCommSettings(CommSettings *settings) {
  if (writeLock(services_lock) != 0) return 2;
  int rc = changeHttpCommSettings(settings);
  if (releaseLock(services_lock) != 0) return 2;
  return rc;
}

// Stops only the socket interface; the lock and the HTTP layer stay in place until
// `closeCommunication`.
int stopCommunication(void) {
  if (stopSocketIF() != 0) {
    error("Error - stopService unable to stop socket IF");
    return -1;
  }
  return 0;
}

// Frees the lock without taking it, so services and fetches must have ended before this call. The
// null pointer left behind makes the next `initCommunication` create a new lock.
int closeCommunication(void) {
  if (services_lock != nullptr) {
    freeRwl(services_lock);
    services_lock = nullptr;
  }
  closeSocketIF();
  return closeHttpCommunication();
}

// With `appendName` 1 the path is a directory ending in a slash, with 0 it is the complete local
// file name; `qelGetSignedFileFromServer` uses both forms.
int qelGetFile(ServerRecord *server, char *path, int size, int appendName) {
  debug(std::string("Get the signed file ") + (path != nullptr ? path : "") + " from server");
  if (readLock(services_lock) != 0) return 2;
  int rc = qelGetFileFromServer(server, path, size, appendName);
  if (releaseLock(services_lock) != 0) return 2;
  return rc;
}

// Changes `server->path` as it works, so callers must not reuse the record as if it were
// untouched: after a normal fetch of "/pkg/a.zip" it reads "/pkg/a.zip.sign2". `path` names the
// local directory.
int qelGetSignedFileFromServer(ServerRecord *server, char *path, int size) {
  if (server == nullptr || path == nullptr || size <= 0) return 2;
  debug(std::string("Get the file ") + server->path + " and its signature from server");
  std::string directory(path, strnlen(path, 1023));
  // The move takes as many bytes as the old text is long, which includes the terminating zero:
  // "Sca.pem" becomes "ca.pem".
  if (server->path[0] == 'S') {
    // A certificate file: fetched as it is, under its name without the mark.
    std::memmove(server->path, server->path + 1, std::strlen(server->path));
    char target[kDownloadPathSize];
    std::snprintf(target, sizeof target, "%s/", directory.c_str());
    if (qelGetFile(server, target, sizeof target, 1) != 0) return 2;
    debug("qelGetSignedFile - Certificate file: no signature file needed.");
    return 0;
  }
  // Both files arrive under names of their own and the file takes its name only once verified,
  // so a failure leaves an earlier file of that name as it was.
  std::string name = fileNameOf(*server);
  std::string final = directory + "/" + name;
  std::string unverified = final + ".unverified";
  std::string signature = final + ".sign2";
  // Each fetch gets a fresh writable buffer, because `qelGetFile` takes a non-const path. A name
  // that does not fit with its terminating zero is refused, as a cut one would point to another
  // file.
  auto fetchInto = [&](const std::string &local) {
    char target[kDownloadPathSize];
    if (local.size() >= sizeof target) return 2;
    std::snprintf(target, sizeof target, "%s", local.c_str());
    return qelGetFile(server, target, sizeof target, 0);
  };
  if (fetchInto(unverified) != 0) {
    qel_fremove(unverified.c_str());
    return 2;
  }
  std::string filePath = server->path;
  // The 6 is the length of ".sign2". In a 256-byte field a path of 249 characters still fits,
  // since 249 + 6 = 255, and 250 is refused before the suffix could be cut.
  if (filePath.size() + 6 > sizeof server->path - 1) {
    qel_fremove(unverified.c_str());
    return 2;
  }
  std::snprintf(server->path, sizeof server->path, "%s.sign2", filePath.c_str());
  // From here on `ok` carries the outcome: a failure skips the remaining checks but still reaches
  // the clean-up below, so new steps should set it rather than return.
  bool ok = fetchInto(signature) == 0;
  // As many bytes as the key is long; a shorter file fails.
  const int length = commSignatureLength();
  std::vector<unsigned char> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  ok = ok && length > 0;
  if (ok) {
    FILE *s = std::fopen(signature.c_str(), "rbe");
    ok = s != nullptr && std::fread(bytes.data(), 1, bytes.size(), s) == bytes.size();
    if (s != nullptr) std::fclose(s);
  }
  // The verifier gets the temporary file opened anew from its start, and the file is closed again
  // before the rename.
  if (ok) {
    FILE *f = std::fopen(unverified.c_str(), "rbe");
    ok = f != nullptr && commVerifySignature(f, bytes.data()) == 0;
    if (f != nullptr) std::fclose(f);
  }
  // The signature file has served its purpose and goes in either case, including after a failed
  // fetch.
  qel_fremove(signature.c_str());
  // The rename runs only if all earlier steps succeeded, and it replaces an existing file of that
  // name. The one trace below covers a failed fetch, a short signature, a mismatch and a failed
  // rename alike.
  if (!ok || std::rename(unverified.c_str(), final.c_str()) != 0) {
    error("qelGetSignedFile - the signature of " + name + " does not match, file discarded");
    qel_fremove(unverified.c_str());
    return 2;
  }
  return 0;
}

// Takes the file from the "qastmp" directory under the agent's base directory instead of the
// server; `server->path` supplies just the name. Any failure of the move is reported as 2.
int qelMoveFile(ServerRecord *server, char *path) {
  if (server == nullptr || path == nullptr) return 2;
  char base[1024];
  configValue(CONF_agent_base_dir, base);
  std::string source = qelJoinPath(base, "qastmp");
  if (source.size() > 255) source.resize(255);
  std::string name(server->path, strnlen(server->path, 255));
  return moveFile(path, name.c_str(), source.c_str()) == 0 ? 0 : 2;
}

// Source 1 fetches from the server and 2 takes a staged file, for which `size` is not used; other
// values are refused before the lock is taken. The read lock spans the whole operation, so the
// settings cannot change between fetching a file and fetching its signature.
int qelGetSignedFile(ServerRecord *server, char *path, int size, int source) {
  if (source != 1 && source != 2) {
    error("source of files not supported");
    return 2;
  }
  if (readLock(services_lock) != 0) {
    error("readLock unsuccessfull");
    return 2;
  }
  int rc = source == 1 ? qelGetSignedFileFromServer(server, path, size) : qelMoveFile(server, path);
  // A failed release gives 2 even if the file has already arrived under its final name.
  if (releaseLock(services_lock) != 0) {
    error("releaseLock unsuccessfull");
    return 2;
  }
  return rc;
}
