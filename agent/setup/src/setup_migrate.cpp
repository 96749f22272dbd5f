// Migration of an older configuration: the configuration table of the runtime base is borrowed
// to load the previous file under each known format until one checks out.
#include "setup_migrate.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "qel_agentid.h"
#include "qel_config.h"
#include "qel_fileutil_misc.h"
#include "qel_int64.h"
#include "qel_props.h"
#include "setup_conffiles.h"
#include "setup_params.h"
#include "setup_text.h"

// Collects the values that survive from an older configuration and leaves them in the globals
// below and in inst_params. loadOldConfigurationFile clears the globals, finds the format that
// accepts the old file, lets carryOver copy the values key by key and empties the borrowed table
// again. Without an old file it generates an agent id and sets defaults instead. The log filters
// follow a separate path: their defaults are built during static initialization, and
// loadOldLogFilters replaces those for which the old properties file has a value.
int32_t devisedAgentVersion;
// Holds the version being installed, never the one found in the old file; devisedAgentVersion
// tells which format that file had.
char agentVersion[1024];
qel_int64 agentID;
char traceLevel[5];
int32_t traceSize;
int32_t traceFiles;
int32_t msglogSize;
int32_t msglogFiles;
char excludedDirs[kCarriedTextSize];
char usrdt1[kCarriedTextSize];
char usrdt2[kCarriedTextSize];
char usrdt3[kCarriedTextSize];
char assumeAutoFS[8];
NodLogFilterEntry nodlogFilters[kNodlogFilters];

namespace {

constexpr char kCurrentVersion[] = "7.5.0.111";

struct Format {
  int version;
  const char *release;
};
// Formats are tried from the top and the first that loads wins, so the newest stays first.
// loadOldConfigurationFile tries entry 0 separately because that attempt also shows whether there
// is a file at all.
const Format kFormats[] = {
    {11, "Agent 7.5.0.10 configuration file loaded successfully"},
    {9, "Agent 7.5 configuration file loaded successfully"},
    {6, "Agent 7.2.2.1 configuration file loaded successfully"},
    {5, "Agent 7.2.2 configuration file loaded successfully"},
    {4, "Agent 7.2.1 configuration file loaded successfully"},
    {3, "Agent 7.2 configuration file loaded successfully"},
    {2, "Agent 7.1 configuration file loaded successfully"},
    {1, "Agent 2.2FP1 / 2.3 configuration file loaded successfully"},
};

const char *const kComponents[] = {"3RDPARTY", "NETWORK", "SERVICES",  "START_STOP", "CATALOG",   "LICENSE",
                                   "INVENTORY", "SYSTEM", "CORE",      "MESSAGE",    "AGENT_CLI", "INSTALL"};
// Each component owns three consecutive filter entries, so the 12 names need 36. A new name
// without a larger kNodlogFilters stops the build here.
static_assert(sizeof kComponents / sizeof kComponents[0] * 3 == kNodlogFilters);

// The old value of the key into a text of size bytes, traced; false (the text untouched) when
// the key has no value.
bool carryText(int index, char *text, int size, bool traceEmpty = true) {
  // The lookup gets at least 1024 bytes even for a small field such as traceLevel with 5. The copy
  // into the field is then bound by the field's own size.
  std::string value(1024 > size ? 1024 : size, '\0');
  if (getConfigurationValue(index, value.data(), static_cast<int>(value.size())) != 1) return false;
  value.resize(std::strlen(value.c_str()));
  joinInto(text, static_cast<size_t>(size), {value});
  // With traceEmpty false only the trace of an empty value is dropped; the empty text is still
  // stored and true returned.
  if (traceEmpty || text[0] != '\0') {
    char key[64] = {};
    getConfigurationKey(index, key, sizeof key);
    SETUP_TRACE("Setting %s to its old value %s", VLG_PARM_STRING, key, VLG_PARM_STRING, text, VLG_PARM_END);
  }
  return true;
}

// Takes the size from the array itself, so it works for true arrays only; a pointer needs the
// overload above with an explicit size.
template <size_t N>
bool carryText(int index, char (&text)[N], bool traceEmpty = true) {
  return carryText(index, text, static_cast<int>(N), traceEmpty);
}

// Without a value the number keeps what it had, for example the port from the response file. A
// value that is present but does not start with a number becomes 0 through atoi.
void carryNumber(int index, int32_t *number) {
  char text[64] = {};
  if (carryText(index, text)) *number = std::atoi(text);
}

// Old values override both defaults and response file in inst_params. The security level is
// carried before the branch that tests it.
void carryOver(int version) {
  InstParams &p = inst_params;
  char id[64] = {};
  if (carryText(CONF_agentid, id)) agentID = aToQelInt64(id);
  carryText(CONF_agent_temp_dir, p.agentTempDir);
  carryNumber(CONF_security_level, &p.securityLevel);
  // In format 1 at level 2 the secure port also serves as the client authentication port: an old
  // secure_port of 9999 ends up in both clientAuthSecurePort and securePort. Organization and
  // servlet path then keep their current values.
  if (version == 1 && p.securityLevel == 2) {
    carryNumber(CONF_secure_port, &p.clientAuthSecurePort);
  } else {
    // Emptied first, so that a key absent from the old file yields an empty text rather than the
    // default or response value. The servlet path and scan group are treated the same way.
    p.organization[0] = '\0';
    carryText(CONF_organization, p.organization);
    p.servletPath[0] = '\0';
    carryText(CONF_path, p.servletPath);
    carryNumber(CONF_client_auth_secure_port, &p.clientAuthSecurePort);
  }
  p.scanGroup[0] = '\0';
  // Formats 1 and 2 keep the scan group under the division key.
  carryText(version <= 2 ? CONF_division : CONF_scan_group, p.scanGroup);
  carryText(CONF_server, p.server);
  carryNumber(CONF_port, &p.port);
  carryNumber(CONF_secure_port, &p.securePort);
  carryText(CONF_fips_enabled, p.fipsEnabled);
  carryNumber(CONF_proxy_port, &p.proxyPort);
  carryText(CONF_proxy, p.proxyName);
  carryText(CONF_use_proxy, p.useProxy);
  carryText(CONF_trace_level, traceLevel);
  carryNumber(CONF_trace_size, &traceSize);
  carryNumber(CONF_trace_files, &traceFiles);
  carryNumber(CONF_msglog_size, &msglogSize);
  carryNumber(CONF_msglog_files, &msglogFiles);
  carryText(CONF_scan_exclude_dirs, excludedDirs, false);
  carryText(CONF_userdata1, usrdt1, false);
  carryText(CONF_userdata2, usrdt2, false);
  carryText(CONF_userdata3, usrdt3, false);
  carryText(CONF_assume_auto_fs, assumeAutoFS, false);
  carryText(CONF_dsd_enabled, p.dsd);
}

// Makes a repeated load start from nothing. A devisedAgentVersion of 0 later means that no old
// file was loaded.
void resetCarried() {
  devisedAgentVersion = 0;
  agentVersion[0] = '\0';
  agentID = 0;
  traceLevel[0] = '\0';
  traceSize = traceFiles = msglogSize = msglogFiles = 0;
  excludedDirs[0] = usrdt1[0] = usrdt2[0] = usrdt3[0] = assumeAutoFS[0] = '\0';
}

}  // namespace

// The defaults are in place before anything reads the table.
[[maybe_unused]] static const bool kFiltersReady = (resetNodlogFilters(), true);

// Component c and row r land in entry c * 3 + r. NETWORK is component 1, so its level is entry 5,
// with the key "agentLogger.agentTraceLogger.NETWORK.level" and the value "DEBUG_MAX". Enabled
// stays 0 until loadOldLogFilters finds an old value.
void resetNodlogFilters(void) {
  for (int c = 0; c < kNodlogFilters / 3; c++) {
    const std::string base = std::string("agentLogger.agentTraceLogger.") + kComponents[c];
    const std::string description = c == 0 ? std::string("logger for ") + kComponents[c] + " component"
                                           : std::string("logger for ") + kComponents[c] + " agent component";
    const std::string rows[3][2] = {
        {base + ".description", description}, {base + ".isInherited", "true"}, {base + ".level", "DEBUG_MAX"}};
    for (int r = 0; r < 3; r++) {
      NodLogFilterEntry &e = nodlogFilters[c * 3 + r];
      joinInto(e.key, {rows[r][0]});
      joinInto(e.value, {rows[r][1]});
      e.enabled = 0;
    }
  }
}

// Returns 1 both after a migration and after setting up fresh values. Failures are -21 for the
// table, -6 for a file no format accepts and -3 for the agent id.
int loadOldConfigurationFile(void) {
  resetCarried();
  char path[kInstFieldSize + 16];
  joinInto(path, {confdir, "zelagent.ini"});
  char temp[1024];
  defaultTempDir(temp, sizeof temp);
  if (qel_conf_init(temp) != 1) {
    SETUP_ERROR("Error occurs while initializing configuration", VLG_PARM_END);
    return -21;
  }
  deleteConfigurationVariables();
  SETUP_TRACE("Try to load Agent configuration file (%s)", VLG_PARM_STRING, path, VLG_PARM_END);
  const int first = loadConfFile(path, 0, kFormats[0].version);
  // -1 skips the search and leads to fresh values. Any result other than 1 and -1 means trying the
  // remaining formats.
  if (first != -1) {
    const Format *found = first == 1 ? &kFormats[0] : nullptr;
    for (size_t i = 1; found == nullptr && i < sizeof kFormats / sizeof kFormats[0]; i++) {
      // Emptied before each attempt, so that entries left by a failed format do not mix with those
      // of the next.
      deleteConfigurationVariables();
      if (loadConfFile(path, 0, kFormats[i].version) == 1) found = &kFormats[i];
    }
    if (found == nullptr) {
      deleteConfigurationVariables();
      SETUP_ERROR("Old configuration file found but is either corrupted or from not supported release", VLG_PARM_END);
      return -6;
    }
    devisedAgentVersion = found->version;
    SETUP_TRACE("%s", VLG_PARM_STRING, found->release, VLG_PARM_END);
  }
  joinInto(agentVersion, {kCurrentVersion});
  SETUP_TRACE("Setting %s to its default value %s)", VLG_PARM_STRING, "agent_version", VLG_PARM_STRING, agentVersion,
              VLG_PARM_END);
  if (devisedAgentVersion != 0) {
    // The values must be copied out before the table is emptied on the next line.
    carryOver(devisedAgentVersion);
    deleteConfigurationVariables();
    return 1;
  }
  SETUP_TRACE("Generating a new agent id", VLG_PARM_END);
  // Uses the security level already set by setParametersNew; a negative id means failure.
  agentID = createID(inst_params.securityLevel);
  if (agentID < 0) {
    SETUP_ERROR("Could not generate agentID.", VLG_PARM_END);
    return -3;
  }
  char id[32];
  qelInt64toA(id, agentID);
  SETUP_TRACE("AgentID generated: %s.", VLG_PARM_STRING, id, VLG_PARM_END);
  SETUP_TRACE("Setting default values for the rest of parameters", VLG_PARM_END);
  // These defaults serve only the case without an old file. After a migration, a key that file
  // lacks stays as resetCarried left it.
  joinInto(traceLevel, {"MIN"});
  traceSize = 1000000;
  traceFiles = 10;
  msglogSize = 1000000;
  msglogFiles = 4;
  return 1;
}

// The argument comes back unchanged in every case, so it tells nothing about success. A missing or
// empty file leaves the filters as they were.
int loadOldLogFilters(int value) {
  char path[kInstFieldSize + 32];
  joinInto(path, {confdir, "zellog.properties"});
  PropList *list = nullptr;
  if (createPropList(path, &list) != 0 || list == nullptr || entries(list) == 0) {
    deletePropList(list);
    return value;
  }
  for (NodLogFilterEntry &e : nodlogFilters) {
    // A filter without an old value keeps its current value and enabled flag. The text is copied
    // before the list that supplied it is deleted.
    if (const char *old = getPropValueNoTrace(list, e.key); old != nullptr) {
      joinInto(e.value, {old});
      e.enabled = 1;
    }
  }
  deletePropList(list);
  return value;
}
