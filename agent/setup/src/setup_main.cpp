// The main flow of the configuration tool: command line and user, fresh installation or
// upgrade, parameters, migration, configuration files, clean-up of the earlier release,
// certificates, boot service, the inventory-scanning component, and the agent's start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent_bootservice.h"
#include "qel_agentdirs.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_system.h"
#include "setup_conffiles.h"
#include "setup_flow.h"
#include "setup_migrate.h"
#include "setup_params.h"
#include "setup_text.h"

namespace {

// Drives the configuration from zelsetupMain, where a step either lets the run go on or ends it
// with a code that has already passed through QelShutDown. One Paths object carries the
// directories between steps: findPreviousInstallation fills its previous fields and sets the
// upgrade flag, on which both clean-up helpers depend. Parameters and migrated values travel
// outside it, in globals that setParametersNew and loadOldConfigurationFile fill, so the order of
// these calls matters. A failed plug-in request is logged but does not end the run.
constexpr char kReleaseKeepingCache[] = "7.5.0.111";

// The previous fields are meant for use only once upgrade is true. By then previousInstall has
// been given its closing slash and matches install, so names are appended to it without a
// separator.
struct Paths {
  char install[kSetupBufSize] = {};
  char data[kSetupBufSize] = {};
  char response[kSetupBufSize] = {};
  char previousInstall[kSetupBufSize] = {};
  char previousData[kSetupBufSize] = {};
  char previousVersion[64] = {};
  bool upgrade = false;
};

// Callers log the details first, because QelShutDown also ends the logging, and must return the
// result at once without doing further work.
int fail(int code, int message) {
  printNlsMsg(message);
  return QelShutDown(code);
}

// Step 5: 0 to go on, or the end code.
int findPreviousInstallation(Paths &p) {
  const int found = readAgentBaseDir(p.previousInstall, sizeof p.previousInstall);
  // 2 stands for no earlier installation: upgrade stays false and the run continues as a fresh
  // one. Any other nonzero result ends the run.
  if (found == 2) return 0;
  if (found != 0) {
    SETUP_ERROR("Error: Old zelagent.ini found but cannot read agent_base_dir property from it.", VLG_PARM_END);
    return fail(-2, 90);
  }
  p.upgrade = true;
  // The closing slash is added before the comparison, so "/opt/agent" in the old file matches a
  // new path of "/opt/agent/".
  joinInto(p.previousInstall, {withSlash(p.previousInstall)});
  if (std::strncmp(p.previousInstall, p.install, kSetupBufSize) != 0) {
    SETUP_ERROR("Error: Install path: %s is different than previous install path: %s.", VLG_PARM_STRING, p.install,
                VLG_PARM_STRING, p.previousInstall, VLG_PARM_END);
    return fail(-41, 61);
  }
  // A missing data directory falls back to the new one. Unlike a differing install path, a
  // differing data path is only traced, and the clean-up then works in the old directory.
  if (getAgentValueFromIni(p.previousData, sizeof p.previousData, "agent_base_data_dir") != 0) {
    joinInto(p.previousData, {p.data});
  } else {
    joinInto(p.previousData, {withSlash(p.previousData)});
    if (std::strcmp(p.previousData, p.data) != 0)
      SETUP_TRACE("Warning: old agent_base_data_dir (%s) is different than a new one (%s). Continuing...",
                  VLG_PARM_STRING, p.previousData, VLG_PARM_STRING, p.data, VLG_PARM_END);
  }
  // The result is not checked, as the version only decides in cleanUpEarlierRelease whether the
  // cache is kept.
  getAgentValueFromIni(p.previousVersion, sizeof p.previousVersion, "agent_version");
  return 0;
}

void removeMifFiles(const std::string &scanner) {
  List *files = createList(kSetupBufSize);
  if (files == nullptr) return;
  const int count = getFiles(files, scanner.c_str(), "mif");
  SETUP_TRACE("Found %d mif file(s) in '%s' directory", VLG_PARM_INT, count < 0 ? 0 : count, VLG_PARM_STRING,
              scanner.c_str(), VLG_PARM_END);
  // Passing nullptr yields the first element. The elements belong to the list, so it is deleted
  // only after the last name has been used.
  for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e)) {
    const char *file = static_cast<const char *>(e);
    if (unlink(file) == 0)
      SETUP_TRACE("Successfully deleted %s file", VLG_PARM_STRING, file, VLG_PARM_END);
    else
      SETUP_TRACE("Warning: failed to remove file: %s", VLG_PARM_STRING, file, VLG_PARM_END);
  }
  deleteList(files);
}

// Step 10: 0 to go on, or the end code (the runner and logging are then already shut down).
int cleanUpEarlierRelease(const Paths &p) {
  // The service is stopped before anything is removed. The new install path serves here because
  // findPreviousInstallation has ended the run if it differed from the old one.
  if (const int rc = stopService(p.install); rc != 0) {
    SETUP_ERROR("Stop Service error (rc=%d)", VLG_PARM_INT, rc, VLG_PARM_END);
    return fail(-10, 4);
  }
  if (std::strcmp(p.previousVersion, kReleaseKeepingCache) != 0) {
    if (const int rc = remove_directory(p.previousData, "cache", 1); rc != 0) return rc;
  }
  const std::string kpdcli = std::string(p.previousInstall) + "utilities/kpdcli";
  if (checkPath(kpdcli.c_str())) {
    char product[kSetupBufSize] = {};
    // Only a result of 1 means that product holds a directory to remove. Otherwise the step is
    // skipped with a warning.
    if (get_directory_kpdis(kpdcli.c_str(), product, sizeof product) == 1)
      remove_directory(product, nullptr, 0);
    else
      SETUP_TRACE("Warning: Cannot get kpdis directory...", VLG_PARM_END);
  } else {
    SETUP_TRACE("KPDCLI was not found, assumming kpdcli directory does not exist...", VLG_PARM_END);
  }
  if (checkPath((std::string(p.previousInstall) + "kpdis_tmp").c_str()))
    remove_directory(p.previousInstall, "kpdis_tmp", 0);
  else
    SETUP_TRACE("kpdis_tmp does not exist and does not need to be removed", VLG_PARM_END);
  const std::string scanner = std::string(p.previousData) + "scanner";
  removeMifFiles(scanner);
  // This list is the one whose failure ends the run; the results of the two calls below are
  // ignored.
  if (const int rc = remove_file_list(p.previousInstall, nullptr, obsoleteSys2Files, 3, 1); rc != 0) return rc;
  remove_file_list(p.previousData, "scanner", obsoleteScannerFiles, 7, 0);
  // The table serves two directories: entries 0 to 6 are removed under scanner, entry 7 under
  // confdir. Adding an entry means adjusting both the counts and this offset.
  remove_file_list(confdir, nullptr, obsoleteScannerFiles + 7, 1, 0);
  return 0;
}

// Step 14: what an application-server agent of an earlier release left.
void removeApplicationServerLeftovers(const Paths &p) {
  remove_directory(p.previousInstall, "qastmp", 0);
  const std::string qasagent = std::string(p.previousInstall) + "qasagent";
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is not followed. When nothing is there, the
  // return also spares the run the ten-second wait.
  if (lstat(qasagent.c_str(), &st) != 0) {
    SETUP_TRACE("Stat info for directory %s: %s. Skipping", VLG_PARM_STRING, qasagent.c_str(), VLG_PARM_STRING,
                std::strerror(errno), VLG_PARM_END);
    return;
  }
  sleep(10);  // its processes end meanwhile
  // Exactly this path, never a shell command line: a blank would split it.
  if (qel_rmdir(qasagent.c_str()) == 0)
    SETUP_TRACE("Following command was run successfully: %s", VLG_PARM_STRING, ("remove " + qasagent).c_str(),
                VLG_PARM_END);
  else
    SETUP_ERROR("Error running command: %s, with errno:%d", VLG_PARM_STRING, ("remove " + qasagent).c_str(),
                VLG_PARM_INT, errno, VLG_PARM_END);
}

void askForPlugIn(const char *install) {
  const std::string agent = std::string(install) + "zelagent";
  const std::string command = agent + " -p";
  // The arguments are passed as separate strings ended by nullptr, so a blank in the install path
  // does not split it. The joined command text is only for the log.
  const char *argv[] = {agent.c_str(), "-p", nullptr};
  int code = 0;
  if (qel_systemv(0, argv, nullptr, QEL_WAIT_PROCESS_DIRECTLY, &code) == 1)
    SETUP_TRACE("Following command was run successfully: %s", VLG_PARM_STRING, command.c_str(), VLG_PARM_END);
  else
    SETUP_ERROR("Error running command: %s, with errno:%d", VLG_PARM_STRING, command.c_str(), VLG_PARM_INT, errno,
                VLG_PARM_END);
}

}  // namespace

int zelsetupMain(int argc, char *argv[]) {
  Paths p;
  // baseDir takes the first argument before qelInit runs, and thus before the arguments have been
  // checked by readNewAgentBaseDir.
  if (argc >= 2) joinInto(baseDir, {argv[1]});
  qelInit();
  SETUP_TRACE("main : argc = %d", VLG_PARM_INT, argc, VLG_PARM_END);
  for (int i = 0; i < argc; i++)
    SETUP_TRACE("main : argv[%d] = %s", VLG_PARM_INT, i, VLG_PARM_STRING, argv[i], VLG_PARM_END);

  if (readNewAgentBaseDir(argc, argv, p.install, p.data, p.response) == 0) {
    SETUP_ERROR("Error: syntax error invoking zelsetup", VLG_PARM_END);
    return fail(-1, 111);
  }
  // This fallback must come before findPreviousInstallation, which compares the old data directory
  // with p.data or copies p.data in its place.
  if (p.data[0] == '\0') joinInto(p.data, {p.install});
  if (isUserAdmin() == 0) {
    SETUP_ERROR("Error: isUserAdmin() returned false.", VLG_PARM_END);
    return fail(-14, 79);
  }
  if (const int rc = findPreviousInstallation(p); rc != 0) return rc;

  // The boot script embeds the install path: one it cannot take ends the run before anything
  // is written.
  if (installPathFitsService(p.install) == 0) {
    SETUP_ERROR("Error: install path %s cannot be registered as a service", VLG_PARM_STRING, p.install, VLG_PARM_END);
    return fail(-29, 22);
  }
  // 1 is no error: setParametersNew returns it when the defaults stand without a response file
  // having been read.
  if (const int rc = setParametersNew(p.install, p.data, p.response); rc != 0 && rc != 1) {
    char group[32];
    printNlsMsg(90);
    SETUP_ERROR("Error: value not valid or missing for key(%d) %s", VLG_PARM_INT, rc, VLG_PARM_STRING,
                rcToString(rc, group), VLG_PARM_END);
    return QelShutDown(-1);
  }
  setFilesToCopy();
  // This runs after setParametersNew, since old values overwrite those parameters and a new agent
  // id depends on the security level. The cast turns negative codes into large numbers: -6 becomes
  // 4294967290 and is caught, while 1 passes.
  if (const int rc = loadOldConfigurationFile(); static_cast<unsigned>(rc) > 100) {
    SETUP_ERROR("Error: loadOldConfigurationFile failed", VLG_PARM_END);
    return fail(rc, 27);
  }
  loadOldLogFilters(0);
  if (const int rc = writeNewConfigurationFiles(); rc < 0) {
    SETUP_ERROR("Error writing configuration file(s), return value=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return fail(rc, rc == -20 ? 82 : 74);
  }
  // The old configuration has been read and the new one written before the clean-up starts. On an
  // upgrade the service is therefore stopped before the agent files are copied.
  if (p.upgrade) {
    if (const int rc = cleanUpEarlierRelease(p); rc != 0) return rc;
  }
  if (copyAgentFilesNew() != 0) {
    printNlsMsg(75);
    SETUP_ERROR("Error copying Agent files.", VLG_PARM_END);
    return QelShutDown(-4);
  }
  // Here 0 means failure, the reverse of the calls around it.
  if (setAsService("zelagent", p.install) == 0) {
    SETUP_ERROR("Error registering Agent service.", VLG_PARM_END);
    return fail(-29, 22);
  }
  if (const int rc = invokeInstallBEX(p.install); rc != 0) return fail(rc, 104);
  if (p.upgrade) removeApplicationServerLeftovers(p);
  if (const int rc = startService(p.install); rc != 0) {
    SETUP_ERROR("Start Service error (rc=%d)", VLG_PARM_INT, rc, VLG_PARM_END);
    return fail(-8, 77);
  }
  SETUP_TRACE("Agent starts successful", VLG_PARM_END);
  askForPlugIn(p.install);
  printNlsMsg(14);
  SETUP_TRACE("Agent configuration completed successfully", VLG_PARM_END);
  return QelShutDown(0);
}
