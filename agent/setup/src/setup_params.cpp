// Installation parameters: defaults, the choice and reading of the response file, the renaming
// of older key names and the typed reading of each key.
#include "setup_params.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "qel_decode.h"
#include "qel_fileutil_misc.h"
#include "qel_proptext.h"
#include "ruv_mbcase.h"
#include "setup_response.h"
#include "setup_text.h"

// Builds the installation parameters in two layers: setDefaultInstParams fills the globals, then
// readResponseList overwrites those for which the response file has a usable value.
// setParametersNew runs both and picks the file. Key names are first unified by mapPropNames, so
// the reading code knows only the new names. A rejected value leaves its field untouched, which is
// how the default survives; the defaults must therefore be in place before any key is read. Later
// steps take the results straight from these globals.
InstParams inst_params;
char inst_srcfiles[kInstFileSlots][kInstFieldSize];
char inst_destfiles[kInstFileSlots][kInstFieldSize];
// The install path with its closing slash; the staging directory is derived from it, and
// getAgentFilesPath hands it out.
char destdir[kInstFieldSize];
char certdir[kInstFieldSize];
char privatedir[kInstFieldSize];

// Paired by position with newPropNames: entry 3, "SecureAuth", becomes "secure_port" and entry 4,
// "SecureAll", becomes "client_auth_secure_port". Entries must be added or moved in both tables
// together.
const char *const oldPropNames[kOldPropNames] = {
    "ScanGroup",     "MessageHandlerAddress",    "Port",           "SecureAuth",        "SecureAll",
    "UseProxy",      "ProxyAddress",             "ProxyPort",      "SecurityLevel",     "InstallServerCertificate",
    "ServerCertFilePath", "AgentCertFilePath",   "BEXInstallPath", "FipsEnabled",       "AgentInstallPath",
    "AgentTempPath", "InstallOnDD",              "SystemActiveProcessors", "SharedPoolCapacity", "ProcessorType",
    "MachineType",
};
const char *const newPropNames[kOldPropNames] = {
    "scanGroup",     "server",                   "port",           "secure_port",       "client_auth_secure_port",
    "useProxy",      "proxyName",                "proxyPort",      "security_level",    "installCertificate",
    "certificate_path", "private_certificate_path", "BEX_DestinationDirectory", "fips_enabled", "agt_install_path",
    "agt_tmp_path",  "dsd",                      "system_active_processors", "shared_pool_capacity", "processor_type",
    "machine_type",
};

namespace {

constexpr char kResponseEnv[] = "QPF_RESPONSE_FILE_PATH";
constexpr char kDefaultResponseFile[] = "/etc/response_file.txt";

// Only traces. The default takes effect because the caller leaves the field as it was.
void useDefault(const char *key) {
  SETUP_TRACE("Lack of parameter: %s", VLG_PARM_STRING, key, VLG_PARM_END);
  SETUP_TRACE("Default value for %s will be used.", VLG_PARM_STRING, key, VLG_PARM_END);
}

// A text value fits a field when it leaves room for its terminator.
bool fitsField(const char *value) { return std::strlen(value) < kInstFieldSize; }

// An int32_t from the whole text: false when no digit is there or anything follows the number.
bool wholeNumber(const char *text, int32_t *out) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // "9988" passes, while "", "9988x" and "9988 " fail. The range check catches values such as
  // 3000000000 where long is wider than 32 bits. On failure the output stays untouched.
  if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The comparison is exact and case-sensitive: "yes" does not cover "Yes" or "YES".
bool oneOf(const char *value, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (std::strcmp(value, w) == 0) return true;
  return false;
}

}  // namespace

void setDefaultInstParams(const char *installPath, const char *dataPath) {
  // Clearing first removes what an earlier run left, so the source slots not set below, such as
  // the certificates, start empty.
  std::memset(&inst_params, 0, sizeof inst_params);
  std::memset(inst_srcfiles, 0, sizeof inst_srcfiles);
  InstParams &p = inst_params;
  // destdir comes first because other paths build on it: "/opt/agent" gives "/opt/agent/" and the
  // staging directory "/opt/agent/utilities/default/".
  joinInto(destdir, {withSlash(installPath)});
  joinInto(p.installPath, {destdir});
  joinInto(p.dataPath, {withSlash(dataPath)});
  joinInto(p.stagingDir, {destdir, "utilities", "/", "default", "/"});
  joinInto(inst_srcfiles[kSlotAgentIni], {p.stagingDir, "zelagent.ini"});
  joinInto(inst_srcfiles[kSlotLogProps], {p.stagingDir, "zellog.properties"});
  joinInto(p.organization, {"DEFAULT_CUSTOMER"});
  // The default takes the same decoding as a kRespEncoded value from the response file, so the
  // field has one form whatever its source. The server below is handled alike.
  decodeContent(p.organization);
  joinInto(p.server, {"localhost"});
  decodeContent(p.server);
  joinInto(p.fipsEnabled, {"n"});
  joinInto(p.servletPath, {"/msghandler/service"});
  p.clientAuthSecurePort = 9977;
  joinInto(p.scanGroup, {"DEFAULT"});
  p.port = 9988;
  p.securePort = 9999;
  joinInto(p.useProxy, {"n"});
  joinInto(p.proxyName, {"none"});
  p.proxyPort = 3128;
  p.securityLevel = 0;
  joinInto(certdir, {dataPath, "keydb/"});
  joinInto(privatedir, {certdir, "private/"});
  p.bexSingleUserMode = 0;
  joinInto(p.dsd, {"n"});
  char temp[kInstFieldSize];
  defaultTempDir(temp, sizeof temp);
  joinInto(p.agentTempDir, {withSlash(temp)});
}

// Returns -1 for an empty list or when memory runs out; keys renamed before that stay renamed.
int mapPropNames(PropList *list) {
  if (list == nullptr || entries(list) == 0) return -1;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    auto *entry = static_cast<PropEntry *>(e);
    for (int i = 0; i < kOldPropNames; i++) {
      // Case does not matter here, so "PORT" becomes "port" too. New names that differ from their
      // old ones by more than case, such as "server", are not matched and must be spelled exactly.
      if (ruv_stricmp(default_codeset, nullptr, entry->key, oldPropNames[i]) != 0) continue;
      const size_t need = std::strlen(newPropNames[i]) + 1;
      // Only a longer name needs a new block: "SecurityLevel" takes 14 bytes with its terminator
      // and "security_level" 15. A shorter one such as "server" is written over
      // "MessageHandlerAddress" in place.
      if (need > std::strlen(entry->key) + 1) {
        char *grown = static_cast<char *>(std::realloc(entry->key, need));
        // After a failed realloc the old block is still valid and still owned by the entry, so the
        // list can be deleted as usual.
        if (grown == nullptr) {
          SETUP_ERROR("Memory for key %s could not be reallocated, exiting...", VLG_PARM_STRING, entry->key,
                      VLG_PARM_END);
          return -1;
        }
        entry->key = grown;
      }
      // Traced before the copy, while the entry still holds its old name.
      SETUP_TRACE("Mapping %s to %s", VLG_PARM_STRING, entry->key, VLG_PARM_STRING, newPropNames[i], VLG_PARM_END);
      std::memcpy(entry->key, newPropNames[i], need);
    }
  }
  return 0;
}

// The kind decides how the untyped field is written, so the two must agree: text and encoded
// values need kInstFieldSize bytes, yes/no values at least 2, integers and switches an int32_t. A
// mismatch is not noticed by the compiler.
void readAndValidResponseParam(PropList *list, void *field, const char *key, int kind) {
  int valid = 0;
  const char *value = getAndValidatePropValue(list, key, &valid);
  const bool usable = value != nullptr && valid == 1;
  auto *text = static_cast<char *>(field);
  auto *number = static_cast<int32_t *>(field);
  switch (kind) {
    case kRespText:
    case kRespEncoded: {
      if (!usable || value[0] == '\0' || !fitsField(value)) {
        useDefault(key);
        return;
      }
      // Decoding works in place on the field, so the earlier content is saved and put back when it
      // fails.
      char previous[kInstFieldSize];
      std::memcpy(previous, text, kInstFieldSize);
      joinInto(text, kInstFieldSize, {value});
      if (kind == kRespEncoded && decodeContent(text) < 0) {
        SETUP_TRACE("Parameter validation error on decode: %s ", VLG_PARM_STRING, key, VLG_PARM_END);
        SETUP_TRACE("Default value for %s will be used.", VLG_PARM_STRING, key, VLG_PARM_END);
        std::memcpy(text, previous, kInstFieldSize);
      }
      return;
    }
    case kRespInteger:
      // An empty value converts no digit: it is no number, not 0.
      if (!usable || !wholeNumber(value, number)) useDefault(key);
      return;
    case kRespYesNo:
      // A word in neither list, for example "true", counts as unusable and keeps the current
      // value.
      if (usable && oneOf(value, {"yes", "Y", "y"})) {
        joinInto(text, 2, {"y"});
      } else if (usable && oneOf(value, {"no", "N", "n"})) {
        joinInto(text, 2, {"n"});
      } else {
        useDefault(key);
      }
      return;
    case kRespSwitch:
      // Unlike yes/no, any usable value outside the list sets 0, while a missing one leaves the
      // number alone and is not traced.
      if (usable) *number = oneOf(value, {"Y", "y", "true", "yes"}) ? 1 : 0;
      return;
    default:
      return;
  }
}

// Returns 0 when the response file was applied, 1 when the defaults stand and -1 on an error. The
// file is chosen in the order argument, environment variable, fixed path.
int setParametersNew(const char *installPath, const char *dataPath, const char *responseFile) {
  setDefaultInstParams(installPath, dataPath);
  std::string file;
  if (responseFile != nullptr && responseFile[0] != '\0') {
    file = responseFile;
  } else if (const char *named = std::getenv(kResponseEnv); named != nullptr) {
    struct stat st {};
    // A file named by the environment must exist. A variable that is set but empty also ends here,
    // since stat fails on an empty path; it does not fall back to the default file.
    if (stat(named, &st) != 0) {
      SETUP_ERROR("Response file does not exists %s", VLG_PARM_STRING, named, VLG_PARM_END);
      return -1;
    }
    file = named;
  } else {
    file = kDefaultResponseFile;
  }
  if (file.size() >= kInstFieldSize) {
    SETUP_ERROR("Response file path too long: %s", VLG_PARM_STRING, file.c_str(), VLG_PARM_END);
    return -1;
  }
  PropList *list = nullptr;
  int badLine = 0;
  const int read = createPropListAt(file.c_str(), &list, &badLine);
  if (read == 2) return 1;
  // The reader refuses a FIFO, device or socket without waiting on it, and a line without "="
  // or holding a NUL byte.
  if (read == 6) std::fprintf(stderr, "zelsetup: response file %s refused: not a readable regular file\n", file.c_str());
  if (read == 1)
    std::fprintf(stderr, "zelsetup: response file %s refused: line %d has no '=' or holds a NUL byte\n",
                 file.c_str(), badLine);
  // A file that can be read but holds no entries is an error as well, not a request for the
  // defaults.
  if (read != 0 || list == nullptr || entries(list) == 0) {
    SETUP_ERROR("Error: Not create properties list", VLG_PARM_END);
    deletePropList(list);
    return -1;
  }
  // The list must outlive the reading, as the values are taken from its entries; it is deleted
  // whatever the result.
  const int rc = readResponseList(list);
  deletePropList(list);
  return rc;
}

// Expects setDefaultInstParams to have run. Names are mapped before the first lookup, because the
// keys below are the new ones.
int readResponseList(PropList *list) {
  if (mapPropNames(list) != 0) {
    SETUP_ERROR("Error: Map properties list", VLG_PARM_END);
    return -1;
  }
  InstParams &p = inst_params;
  // Read ahead of the other keys because the paths of cert.arm and zelagent.ini are built from the
  // staging directory further down.
  readAndValidResponseParam(list, p.stagingDir, "temp_dir", kRespText);
  // The empty test keeps the index of the last character from going below zero. The length test
  // leaves room for both the slash and the terminator.
  if (p.stagingDir[0] != '\0' && p.stagingDir[std::strlen(p.stagingDir) - 1] != '/' &&
      std::strlen(p.stagingDir) + 1 < kInstFieldSize)
    std::strcat(p.stagingDir, "/");
  // Ties each field to its key and kind. Texts are given as arrays and numbers by address, and the
  // kind must suit the field, since void * hides its type.
  struct Key {
    void *field;
    const char *key;
    int kind;
  };
  const Key kKeys[] = {
      {p.scanGroup, "scanGroup", kRespText},
      {p.server, "server", kRespEncoded},
      {&p.port, "port", kRespInteger},
      {&p.securePort, "secure_port", kRespInteger},
      {&p.clientAuthSecurePort, "client_auth_secure_port", kRespInteger},
      {p.servletPath, "uri", kRespText},
      {p.organization, "organization", kRespEncoded},
      {p.useProxy, "useProxy", kRespYesNo},
      {p.proxyName, "proxyName", kRespText},
      {&p.proxyPort, "proxyPort", kRespInteger},
      {&p.securityLevel, "security_level", kRespInteger},
      {p.fipsEnabled, "fips_enabled", kRespYesNo},
      {p.agentTempDir, "agt_tmp_path", kRespText},
      {p.bexDestinationDir, "BEX_DestinationDirectory", kRespText},
      {&p.bexSingleUserMode, "BEXSingleUserMode", kRespSwitch},
      {p.bexPrivateInstance, "BEX_PrivateInstance", kRespYesNo},
  };
  for (const Key &k : kKeys) readAndValidResponseParam(list, k.field, k.key, k.kind);

  // Starting with "n" means that no certificate path is read unless the response file asks for it.
  char install[kInstFieldSize] = "n";
  readAndValidResponseParam(list, install, "installCertificate", kRespYesNo);
  if (std::strcmp(install, "y") == 0) {
    // The variable still holds "y" here, so a missing or unusable ServerCustomSSLCertificate
    // counts as yes and certificate_path is read. Only an explicit no selects cert.arm from the
    // staging directory.
    readAndValidResponseParam(list, install, "ServerCustomSSLCertificate", kRespYesNo);
    if (std::strcmp(install, "y") == 0)
      readAndValidResponseParam(list, inst_srcfiles[kSlotServerCert], "certificate_path", kRespText);
    else
      joinInto(inst_srcfiles[kSlotServerCert], {p.stagingDir, "cert.arm"});
    readAndValidResponseParam(list, inst_srcfiles[kSlotPrivateCert], "private_certificate_path", kRespText);
    // The word "none", in exactly this spelling, empties the slot.
    if (std::strcmp(inst_srcfiles[kSlotPrivateCert], "none") == 0) inst_srcfiles[kSlotPrivateCert][0] = '\0';
  }
  readAndValidResponseParam(list, p.dsd, "dsd", kRespYesNo);
  if (const char *logProps = getPropValueNoTrace(list, "zellog_properties_path"); logProps != nullptr) {
    if (fitsField(logProps))
      joinInto(inst_srcfiles[kSlotLogProps], {logProps});
    else
      useDefault("zellog_properties_path");
  }
  // Built again because temp_dir may have moved the staging directory since setDefaultInstParams
  // filled this slot.
  joinInto(inst_srcfiles[kSlotAgentIni], {p.stagingDir, "zelagent.ini"});
  return 0;
}

// The pointer leads into the global itself: callers must not free it, and its text changes when
// the parameters are set again.
const char *getBEXInstallPath(void) { return inst_params.bexDestinationDir; }
int getBEXSingleUserMode(void) { return inst_params.bexSingleUserMode; }
const char *getAgentFilesPath(void) { return destdir; }

// Empties the staging directory alone; the other parameters keep their values until
// setDefaultInstParams runs.
void initParameters(void) { inst_params.stagingDir[0] = '\0'; }
int setMoreParameters(void) { return 0; }
int writeAdditionalConfFiles(void) { return 1; }
void setMoreAgentFilesTargets(void) {}
