// The configuration writer of the tool: the record handed to writeMainConfFile, the logging
// link, the certificate copies and the tool's own logging set-up.
#include "setup_conffiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "qel_agentdirs.h"
#include "qel_dirwalk.h"
#include "qel_fileutil.h"
#include "qel_install.h"
#include "qel_install_conf.h"
#include "qel_logconf.h"
#include "qel_logdir.h"
#include "qel_logsetup.h"
#include "setup_migrate.h"
#include "setup_text.h"

// Gathers the installation parameters and the carried-over settings into one record and writes it
// as zelagent.ini, points the logging link at the shipped properties file, and moves the
// certificates into the key directories. setFilesToCopy has to run before
// writeNewConfigurationFiles and copyAgentFilesNew, because it fills confdir and the destination
// slots they use; the source slots and certdir must be set before that. The older staging
// operations share the same record and destination helpers, with setDirectories taking the place
// of setFilesToCopy. initLogging stands apart, but the common directory it finds also goes into
// the record.
char confdir[kInstFieldSize];
char uninstdir[kInstFieldSize];
char kpddir[kInstFieldSize];
char setupCommonDir[kInstFieldSize];

namespace {

char linkPath[kInstFieldSize + 32];

// Takes its values from inst_params and from globals filled elsewhere (the migration's, and
// setupCommonDir from initLogging), so those steps have to be done before a writer asks for the
// record.
std::unique_ptr<MainConfValues> configurationRecord() {
  auto r = std::make_unique<MainConfValues>();
  // Fields not set below stay empty or 0; private_bex_path is one of them unless the private
  // instance is "y".
  std::memset(r.get(), 0, sizeof *r);
  const InstParams &p = inst_params;
  joinInto(r->agent_version, {agentVersion});
  r->agentid = agentID;
  joinInto(r->scan_group, {p.scanGroup});
  joinInto(r->server, {p.server});
  r->port = p.port;
  r->secure_port = p.securePort;
  r->client_auth_secure_port = p.clientAuthSecurePort;
  r->security_level = p.securityLevel;
  joinInto(r->fips_enabled, 5, {p.fipsEnabled});
  joinInto(r->path, {p.servletPath});
  joinInto(r->organization, {p.organization});
  joinInto(r->use_proxy, 5, {p.useProxy});
  joinInto(r->proxy, {p.proxyName});
  r->proxy_port = p.proxyPort;
  joinInto(r->orvane_common_dir, {setupCommonDir});
  r->trace_size = traceSize;
  joinInto(r->trace_level, 5, {traceLevel});
  r->trace_files = traceFiles;
  r->msglog_size = msglogSize;
  r->msglog_files = msglogFiles;
  joinInto(r->agent_base_dir, {p.installPath});
  joinInto(r->agent_base_data_dir, {p.dataPath});
  joinInto(r->agent_temp_dir, {p.agentTempDir});
  joinInto(r->scan_exclude_dirs, {excludedDirs});
  joinInto(r->userdata1, {usrdt1});
  joinInto(r->userdata2, {usrdt2});
  joinInto(r->userdata3, {usrdt3});
  joinInto(r->assume_auto_fs, {assumeAutoFS});
  joinInto(r->dsd_enabled, {p.dsd});
  if (std::strcmp(p.bexPrivateInstance, "y") == 0) joinInto(r->private_bex_path, {p.bexDestinationDir});
  return r;
}

// dir + the source's file name, or the empty text when the source is empty or holds no "/".
void targetOf(int slot, std::string_view dir, std::string_view prefix = "") {
  // With dir "/opt/zel/keydb/" and source "/tmp/ca.pem" the destination becomes
  // "/opt/zel/keydb/ca.pem". A bare "ca.pem" leaves it empty, which copyCertificate answers with
  // -4.
  const char *name = inst_srcfiles[slot][0] != '\0' ? getFileName(inst_srcfiles[slot]) : nullptr;
  if (name == nullptr)
    inst_destfiles[slot][0] = '\0';
  else
    joinInto(inst_destfiles[slot], {dir, prefix, name});
}

// The slots both setFilesToCopy and setAgentFilesTargets fill, once confdir is known.
void setCoreTargets() {
  targetOf(kSlotServerCert, certdir);
  targetOf(kSlotPrivateCert, privatedir);
  joinInto(inst_destfiles[kSlotAgentIni], {confdir, "zelagent.ini"});
  // Unlike targetOf, a source without a file name does not empty this slot: the destination is
  // then confdir alone.
  const char *logName = getFileName(inst_srcfiles[kSlotLogProps]);
  joinInto(inst_destfiles[kSlotLogProps], {confdir, logName != nullptr ? logName : ""});
}

// Copies one certificate slot into its directory (made first), readable by the owner only,
// and removes the source. 0, or -4.
int copyCertificate(int slot, const char *dir) {
  const char *source = inst_srcfiles[slot];
  const char *target = inst_destfiles[slot];
  // The chain stops at its first failure, so the order matters: the directory must exist before
  // the copy, and the copy before its mode can be set.
  if (qel_mkdir(dir) != 0 || target[0] == '\0' || copyFile(source, target) != 0 || chmod(target, 0600) != 0) {
    SETUP_ERROR("Error copying file %s to %s", VLG_PARM_STRING, source, VLG_PARM_STRING, target, VLG_PARM_END);
    return -4;
  }
  SETUP_TRACE("Copying file %s to %s ... successful", VLG_PARM_STRING, source, VLG_PARM_STRING, target, VLG_PARM_END);
  // Reached only after the copy and its mode succeeded, so a failed attempt keeps its source for
  // another run. The result of the removal does not change the 0.
  qel_fremove(source);
  return 0;
}

}  // namespace

// Rebuilt on each call, so it follows a changed confdir. The text lives in one shared buffer that
// the next call overwrites.
const char *logLinkPath(void) {
  joinInto(linkPath, {confdir, "zellog.properties"});
  return linkPath;
}

int writeNewConfigurationFiles(void) {
  if (writeMainConfFile(confdir, configurationRecord().get()) != 1) {
    SETUP_ERROR("Error writing main configuration file.", VLG_PARM_END);
    return -3;
  }
  SETUP_TRACE("Main configuration file written.", VLG_PARM_END);
  // This hook reports failure with 0, the reverse of the 0-for-success functions here. A failure
  // leaves zelagent.ini written but the link untouched.
  if (writeAdditionalConfFiles() == 0) {
    SETUP_ERROR("Error writing additional configuration file(s).", VLG_PARM_END);
    return -20;
  }
  // unlink and symlink directly: the source path may hold any character.
  const char *link = logLinkPath();
  const char *source = inst_srcfiles[kSlotLogProps];
  const std::string what = std::string(link) + " -> " + source;
  VlgLogDebugMin(traceLoggers[TRACE_SYSTEM], __FILE__, __func__, __LINE__, "Make link: %s", VLG_PARM_STRING,
                 what.c_str(), VLG_PARM_END);
  // symlink does not replace an existing name, so the old link has to go first. If it cannot be
  // removed, symlink fails and the check below accepts the entry that is still there.
  unlink(link);
  if (symlink(source, link) == 0) return 1;
  // Saved at once, because lstat may overwrite errno before the message is written.
  const int rc = errno;
  struct stat st {};
  if (lstat(link, &st) != 0) {
    SETUP_ERROR("Error while executing command %s, rc=%d. Also the /etc/zellog.properties link/file does not exist.",
                VLG_PARM_STRING, what.c_str(), VLG_PARM_INT, rc, VLG_PARM_END);
    return -3;
  }
  SETUP_TRACE("Warning: could not create/update link /etc/zellog.properties, but the file/link already exists, "
              "continuing...",
              VLG_PARM_END);
  return 1;
}

int setFilesToCopy(void) {
  // confdir has to be known first, since setCoreTargets builds the slot 7 and slot 3 destinations
  // from it.
  if (retrieveCfgDir(confdir) != 1) return 0;
  setCoreTargets();
  return 1;
}

int copyAgentFilesNew(void) {
  // An empty source slot means nothing to install and is no error. If the private database fails,
  // the server certificate is not tried.
  if (inst_srcfiles[kSlotPrivateCert][0] != '\0' && copyCertificate(kSlotPrivateCert, privatedir) != 0) return -4;
  if (inst_srcfiles[kSlotServerCert][0] != '\0' && copyCertificate(kSlotServerCert, certdir) != 0) return -4;
  return 0;
}

int initLogging(void) {
  // Each step needs the one before: the directory found here is where the trace file set up below
  // belongs. On an early 1 the trace settings are not applied; qelInit carries on regardless.
  if (OrvaneCommonDir(setupCommonDir) != 0) return 1;
  if (loggerConfiguration(nullptr, QEL_LOG_MODE_INSTALL) != 0) return 1;
  setOrvaneCommonDir(setupCommonDir, "traceDeployagent", nullptr, nullptr, QEL_LOG_MODE_INSTALL);
  confTraceLevel("MAX");
  confTraceSize("100000");
  confTraceNumber("3", 2);
  return 0;
}

// Asks for the real user id, not the effective one, so a set-user-id start by an ordinary user
// gives 0.
int isUserAdmin(void) { return getuid() == 0 ? 1 : 0; }

int writeConfigurationFiles(void) {
  if (writeMainConfFile(inst_params.stagingDir, configurationRecord().get()) != 1) {
    SETUP_ERROR("Error writing main configuration file.", VLG_PARM_END);
    return -3;
  }
  // Goes into the same directory as the main file. nodlogFilters holds its defaults or the entries
  // loadOldLogFilters took over, so that load belongs before this call.
  if (writeNodLogConfFile(inst_params.stagingDir, nodlogFilters, kNodlogFilters) != 1) {
    SETUP_ERROR("Error writing NodLog configuration file.", VLG_PARM_END);
    return -3;
  }
  if (writeAdditionalConfFiles() == 0) {
    SETUP_ERROR("Error writing additional configuration file(s).", VLG_PARM_END);
    return -20;
  }
  return 1;
}

int setDirectories(const char *path) {
  if (retrieveCfgDir(confdir) != 1) return 0;
  joinInto(destdir, {path});
  joinInto(uninstdir, {path});
  // For "/opt/zel/" this gives "/opt/zel/keydb/", and the next line "/opt/zel/keydb/private/".
  // privatedir is built from certdir, so the two lines cannot be swapped.
  joinInto(certdir, {path, "keydb/"});
  joinInto(privatedir, {certdir, "private/"});
  joinInto(kpddir, {path, "utilities"});
  setAgentFilesTargets();
  return 1;
}

void setAgentFilesTargets(void) {
  setCoreTargets();
  // kpddir is stored without a final "/", while targetOf joins its parts as they are.
  const std::string kpd = std::string(kpddir) + "/";
  targetOf(4, kpd);
  targetOf(5, destdir);
  targetOf(10, destdir);
  targetOf(6, kpd);
  targetOf(8, uninstdir);
  // The prefix goes before the file name: a source "/tmp/tool" ends up as "new_tool" in the
  // utilities directory.
  targetOf(1, kpd, "new_");
  targetOf(0, kpd, "new_");
  // Runs last, so that the hook finds the destinations above already filled and can change them.
  setMoreAgentFilesTargets();
}

int copyAgentIniFile(void) {
  char source[1024], target[1024];
  joinInto(source, {inst_params.stagingDir, "zelagent.ini"});
  joinInto(target, {confdir, "zelagent.ini"});
  if (copyFile(source, target) != 0) {
    SETUP_ERROR("Error copying file %s to %s", VLG_PARM_STRING, source, VLG_PARM_STRING, target, VLG_PARM_END);
    return -4;
  }
  return 0;
}

int copyAgentFiles(void) {
  for (int slot = 1; slot <= 10; slot++) {
    // Unnamed slots are skipped. A failure stops the loop, and the files of lower slots stay
    // copied.
    if (inst_srcfiles[slot][0] == '\0') continue;
    if (copyFile(inst_srcfiles[slot], inst_destfiles[slot]) != 0) {
      SETUP_ERROR("Error copying file %s to %s", VLG_PARM_STRING, inst_srcfiles[slot], VLG_PARM_STRING,
                  inst_destfiles[slot], VLG_PARM_END);
      return -4;
    }
  }
  return 0;
}
