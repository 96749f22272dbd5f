// The agent program's entry and the daemon's start, run and stop sequences.
#include "agent_startup.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "agent_bex.h"
#include "agent_channel.h"
#include "agent_cli.h"
#include "agent_comm.h"
#include "agent_daemon.h"
#include "agent_signals.h"
#include "agent_text.h"
#include "agent_trace.h"
#include "qel_abstime.h"
#include "qel_agentcache.h"
#include "qel_agentid.h"
#include "qel_cmdscache.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_filereplace.h"
#include "qel_fileutil_misc.h"
#include "qel_listen.h"
#include "qel_logconf.h"
#include "qel_logsetup.h"
#include "qel_logsetup_capture.h"
#include "qel_msg.h"
#include "qel_plugin.h"
#include "qel_scan.h"
#include "qel_scheduler.h"
#include "qel_status.h"
#include "qel_system.h"
#include "qel_taskmgr.h"
#include "qel_trusteddir.h"
#include "qel_upload.h"
#include "qel_zelagt.h"
#include "ruv_cs.h"

// Takes the program from its first line to its exit and holds the daemon's start and stop
// sequences. agentMain decides between daemon and front end, loads the configuration, sets up
// messages, logs and directories, and then runs dispatchDaemon or runFrontEnd before it cleans up.
// In the daemon, serviceMain calls serviceInitialization and startAgent, and stopAgentCMD calls
// serviceFinalization. The directory globals and conf_file are filled early, and the later steps
// rely on them.
char global_argv[1024];
char conf_file[1024];
int mobility_pending;
// Set by prepareAgentClone while the front end runs its command, and acted on at the end of
// agentMain.
int cloneCmdDeleteFiles;
std::atomic<int> stopping_agent{0};

const char kAgentVersion[] = "7.5.0.111";
const char kAgentBuildLevel[] = "20130719-1025";

namespace {

void copyPath(char *target, const std::string &text) { copyCut(target, kQelPathSize, text); }

// A missing key and an empty value both come back as an empty string; agentMain uses that to fall
// back to the base directory.
std::string confValue(int key) {
  char value[kQelPathSize] = {};
  return getConfigurationValue(key, value, sizeof value) == 1 ? std::string(value) : std::string();
}

void logMessage(int number) {
  VlgLogMsg(messageLogger, zelagt[0], kZelagtSet, number, zelagt[number], VLG_PARM_END);
}

// A start-up failure as the branch reports it: the daemon to the starting process, the front
// end with the message.
void reportStartFailure(bool daemon, int message) {
  if (daemon)
    notifyFatherProc(DAEMON_CONF_FAILED);
  else
    qelPrintMessage(message);
}

// Loads conf_file: 0 go on, 22 failed (reported as the branch reports it, table freed).
int loadConfiguration(bool daemon) {
  const int rc = loadConfFile(conf_file, 0, 3);
  if (rc == 1) return 0;
  if (rc == -12) {
    if (!daemon) qelPrintMessage(30);
    return 0;
  }
  reportStartFailure(daemon, 27);
  deleteConfigurationVariables();
  return DAEMON_CONF_FAILED;
}

}  // namespace

bool tempDirTrusted(const char *path) { return qelCheckTrustedDir(path).trust == kDirTrusted; }

namespace {

// A directory the agent writes into that others could change: traced, and one line on standard
// error naming it and the rule it breaks (the front end's terminal; the daemon child's goes
// nowhere, its starter has refused already). True when trusted.
bool trustedForUse(const char *dir) {
  const QelDirVerdict v = qelCheckTrustedDir(dir);
  if (v.trust == kDirTrusted) return true;
  CORE_ERR(TRACE_CORE, "The directory %s cannot be used: %s is not a trusted directory (rule %d)", VLG_PARM_STRING, dir,
           VLG_PARM_STRING, v.where.c_str(), VLG_PARM_INT, static_cast<int>(v.trust), VLG_PARM_END);
  qelPrintErrorMessage(qelDirTrustMessage(v.trust), {dir, v.where.c_str()});
  return false;
}

constexpr int kDirNotMadeMessage = 139;  // the directory %1$s cannot be created: %2$s

// makeRecursiveDir for a directory of buildDirs (what names it in the traces): true when it is
// there, made now or before; otherwise the error is traced and told on standard error.
bool made(char *global, const char *what) {
  char work[kQelPathSize];
  // makeRecursiveDir cuts and restores the path it is given, so it works on a copy and the global
  // stays whole.
  std::strcpy(work, global);
  // Cleared so that a value left by some earlier call is not reported as the reason, and saved
  // right after the call, before the tracing can change it.
  errno = 0;
  const int rc = makeRecursiveDir(work, 0700);
  const int error = errno;
  // 3 means made now and 4 that the name was there already; both are good enough.
  if (rc == 3 || rc == 4) {
    CORE_MIN(TRACE_CORE, (std::string("agent ") + what + " dir %s, made with rc=%d").c_str(), VLG_PARM_STRING, global,
             VLG_PARM_INT, rc, VLG_PARM_END);
    return true;
  }
  CORE_ERR(TRACE_CORE, (std::string("Error on making agent ") + what + " dir %s").c_str(), VLG_PARM_STRING, global,
           VLG_PARM_END);
  qelPrintErrorMessage(kDirNotMadeMessage, {global, std::strerror(error != 0 ? error : EINVAL)});
  return false;
}

// A directory made under the data (or base) directory: its global and its name there.
struct DataDir {
  char *global;
  const char *name;
};

int dispatchDaemon() {
  const int rc = dispatchService();
  // Only failures are sent. When the loop has ended normally, serviceMain had already reported the
  // start and let go of the pipe.
  if (rc != 0 && rc != DAEMON_LOOP_ENDED) notifyFatherProc(rc);
  return rc;
}

int runFrontEnd(int argc, char **argv) {
  std::string line;
  const bool secret = argc > 1 && (std::strcmp(argv[1], "-impcert") == 0 || std::strcmp(argv[1], "-innerimpcert") == 0);
  // For the two certificate options the last argument is left out of the traced line;
  // processCommand still gets all of them.
  for (int i = 0; i < argc - (secret ? 1 : 0); ++i) line += (i != 0 ? " " : "") + std::string(argv[i]);
  CORE_MIN(TRACE_AGENT_CLI, "Run the following command: %s", VLG_PARM_STRING, line.c_str(), VLG_PARM_END);
  return processCommand(argc, argv);
}

}  // namespace

// Tells a user's terminal (0) from any other standard input (2). The child of startAsDaemon has
// the pipe there, so it gets 2 and becomes the daemon.
int getAgentExecType(void) { return isatty(0) ? 0 : 2; }

// Makes a directory and any missing parents: 3 made, 4 already there, 2 failed. For "/a/b/c" with
// only "/a" present, the first mkdir gives ENOENT, the path is cut to "/a/b" for the recursive
// call, the slash is put back and the mkdir is tried again.
int makeRecursiveDir(char *path, int mode) {
  if (mkdir(path, static_cast<mode_t>(mode)) == 0) return 3;
  if (errno == EEXIST) return 4;
  if (errno != ENOENT) return 2;
  char *slash = std::strrchr(path, '/');
  // With a slash at the end, as in "/a/b/", cutting at the last slash would name the same
  // directory again, so such slashes are removed first.
  while (slash != nullptr && slash[1] == '\0') {
    *slash = '\0';
    slash = std::strrchr(path, '/');
  }
  // A relative name of one part has no parent that could be made.
  if (slash == nullptr) return 2;
  // With the only slash at the front, the parent is the root directory and nothing needs making.
  if (slash != path) {
    *slash = '\0';
    const int parent = makeRecursiveDir(path, mode);
    *slash = '/';
    if (parent != 3 && parent != 4) return 2;
  }
  return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 3 : 2;
}

// Fills the directory globals and makes the directories, ending with 1 at the first failure. The
// base and data directories must be set before, since the other paths are built on them.
int buildDirs(void) {
  CORE_MIN(TRACE_CORE, "agent configuration dir %s", VLG_PARM_STRING, confDir, VLG_PARM_END);
  copyPath(tempDir, confValue(CONF_agent_temp_dir));
  if (!made(tempDir, "temp") || !trustedForUse(tempDir)) return 1;
  // These two paths are only put together here; neither directory is made by this function.
  copyPath(keyDir, qelJoinPath(baseDataDir, "keydb/"));
  copyPath(scannerDefaultDir, qelJoinPath(baseDataDir, "scanner_default"));
  // The data directory holds the lock file and the command socket; its own check is the cache's,
  // whose way passes through it.
  const DataDir kDirs[] = {{cacheDir, "cache"}, {scannerDir, "scanner"}, {uploadDir, "upload"}, {valloxDir, "vallox"}};
  for (const DataDir &d : kDirs) {
    // The vallox directory lies under the base directory; the cache, scanner and upload
    // directories lie under the data directory, which may be a different place.
    copyPath(d.global, qelJoinPath(d.global == valloxDir ? baseDir : baseDataDir, d.name));
    if (!made(d.global, d.name) || (d.global == cacheDir && !trustedForUse(cacheDir))) return 1;
  }
  return 0;
}

void printConfigurationParameters(void) {
  for (int i = 0; i < 30; ++i) {
    char key[512], value[512];
    // Numbers without a key are skipped, so gaps in the range do no harm.
    if (getConfigurationKey(i, key, sizeof key) != 1) continue;
    if (getConfigurationValue(i, value, sizeof value) == -6)
      CORE_MIN(TRACE_START_STOP, "printConfigurationParameters: value related to key %s not found in file.",
               VLG_PARM_STRING, key, VLG_PARM_END);
    else
      CORE_MID(TRACE_START_STOP, " - zelagent configuration key %s: %s", VLG_PARM_STRING, key, VLG_PARM_STRING, value,
               VLG_PARM_END);
  }
}

// Gives 1 when the agent id was decoded, 0 on a failure and 5 while mobility is pending, in which
// case nothing is touched. serviceInitialization stops only on 0.
int initAgentInfo(void) {
  if (mobility_pending) return 5;
  for (int id : {143, 141, 142}) setAgentCacheIntValue(id, 0);
  char id[200];
  if (getConfigurationValue(CONF_agentid, id, sizeof id) != 1) {
    CORE_ERR(TRACE_START_STOP, "ERROR - needed agentid not found", VLG_PARM_END);
    writeAllToAgentCache();
    return 0;
  }
  // The cast matters: toupper is undefined for negative values, which a plain char may hold.
  for (char *p = id; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  char level[256] = {};
  getConfigurationValue(CONF_security_level, level, sizeof level);
  char decoded[200];
  if (decodeAgentID(id, decoded, sizeof decoded, std::atoi(level)) == 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - decoding the agentid", VLG_PARM_END);
    VlgLogWarn(messageLogger, zelagt[0], kZelagtSet, 27, zelagt[27], VLG_PARM_STRING, conf_file, VLG_PARM_END);
    writeAllToAgentCache();
    return 0;
  }
  // The decoded id replaces the configured one in the table, so later readers of this key get the
  // decoded form.
  setConfigurationValue(CONF_agentid, decoded);
  CORE_MIN(TRACE_START_STOP, "OK - Agent codeset: %s", VLG_PARM_STRING,
           default_codeset != nullptr ? ruv_get_cs_name(default_codeset) : "none", VLG_PARM_END);
  writeAllToAgentCache();
  return 1;
}

// Called from serviceInitialization before createCache. The daemon holds its lock by then, so no
// second daemon can be in the middle of a rewrite whose temporary file would be removed.
void removeRewriteLeftovers(void) {
  struct Rewritten { std::string path; bool linked; };
  const Rewritten kFiles[] = {
      {qelJoinPath(cacheDir, "agent.properties"), false},
      {qelJoinPath(cacheDir, "cmds.properties"), false},
      {conf_file, true},  // rewritten where its links end
  };
  for (const Rewritten &f : kFiles) {
    const int n = f.linked ? qelRemoveLinkedReplaceLeftovers(f.path.c_str()) : qelRemoveReplaceLeftovers(f.path.c_str());
    if (n > 0)
      CORE_MIN(TRACE_START_STOP, " - Removed %d temporary files of unfinished rewrites of %s", VLG_PARM_INT, n,
               VLG_PARM_STRING, f.path.c_str(), VLG_PARM_END);
  }
}

// Runs after the lock is taken and before the start is reported. Any result other than 0 makes
// serviceMain close the channel and give up. Once communication is up, each later failure stops it
// and frees the configuration table before returning.
int serviceInitialization(void) {
  CORE_MIN(TRACE_START_STOP, " - Loading agent properties", VLG_PARM_END);
  printConfigurationParameters();
  removeRewriteLeftovers();
  CORE_MIN(TRACE_START_STOP, " - Creating agent cache", VLG_PARM_END);
  if (createCache() != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Main during cache creation", VLG_PARM_END);
    return -1;
  }
  if (initQelAbsTime() != 0) {
    CORE_ERR(TRACE_START_STOP, "Problems init zel clock", VLG_PARM_END);
    return 1;
  }
  initAgentStatus();
  if (initAgentInfo() == 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Init the agent info", VLG_PARM_END);
    return 1;
  }
  CORE_MIN(TRACE_START_STOP, " - Init communication", VLG_PARM_END);
  int certificateOutOfRange = 0;
  // An out-of-range certificate comes back through the parameter and is no failure by itself; it
  // decides about the polling command below.
  if (initCommunication(&certificateOutOfRange) != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Main during communication init", VLG_PARM_END);
    deleteConfigurationVariables();
    return 1;
  }
  const char *failure = nullptr;
  if (initServerSocketIF() != 0)
    failure = "Cannot init server socket interface";
  else if (init_taskmgr() != 0)
    failure = "ERROR - Initialization of task manager ";
  if (failure != nullptr) {
    CORE_ERR(TRACE_START_STOP, failure, VLG_PARM_END);
    stopCommunication();
    deleteConfigurationVariables();
    return 1;
  }
  setCertificatePollingNeeded(certificateOutOfRange);
  // Only creates the threads. startAgent starts them, after the start has been reported.
  qelAgentInitThreads();
  // The polling command is queued only while the certificate is out of range; otherwise any
  // polling command already queued is taken out.
  if (certificateOutOfRange) {
    CommandRequest polling{qelCertificatePollingCommand, getNowWithOffset(2), 0, 3600};
    if (pushCommand(&polling, 0) != 0) {
      CORE_ERR(TRACE_START_STOP, "polling command not pushed", VLG_PARM_END);
      stopCommunication();
      deleteConfigurationVariables();
      return 1;
    }
    CORE_MIN(TRACE_START_STOP, "polling command pushed", VLG_PARM_END);
  } else {
    dequeueCommand(qelCertificatePollingCommand, nullptr);
  }
  return 0;
}

int startAgent(void) {
  qelAgentStartThreads();
  CORE_MIN(TRACE_START_STOP, "Run 1st HW scan after start of the Agent", VLG_PARM_END);
  // Here a nonzero result means success. A failed scan is only traced, and the plugin is still
  // scheduled.
  if (runBEXtask(0, 0) != 0)
    CORE_MIN(TRACE_START_STOP, "The hardware scan was successful.", VLG_PARM_END);
  else
    CORE_ERR(TRACE_START_STOP, "The hardware scan has failed.", VLG_PARM_END);
  CORE_MIN(TRACE_START_STOP, "Schedule 1st plugin after start of the Agent", VLG_PARM_END);
  schedulePlugin(5);
  return 0;
}

// Works in rounds: first everything is told to stop, then the threads are ended, and only then are
// the task manager, communication, clock and cache closed, so that the agent's threads are not
// still using them.
int serviceFinalization(void) {
  qel_system_shutdown();
  // Set before the stop calls, so that code running on other threads can see that the agent is
  // ending.
  stopping_agent = 1;
  stopServerSocketIF();
  stopCommunication();
  stop_taskmgr();
  qelAgentStopThreads();
  close_taskmgr();
  closeCommunication();
  disposeAbsoluteTime();
  deleteCache();
  CORE_MIN(TRACE_START_STOP, "Agent stopped.", VLG_PARM_END);
  return 0;
}

int agentMain(int argc, char **argv) {
  // Kept because startAsDaemon executes the program again under this name.
  copyCut(global_argv, sizeof global_argv, argv[0]);
  char *defaultArgs[] = {argv[0], const_cast<char *>("-g"), nullptr};
  bool daemon = false;
  // Without arguments, a user at a terminal gets the -g option, which starts the daemon, while a
  // process without a terminal is the daemon itself.
  if (argc == 1) {
    if (getAgentExecType() == 0) {
      argc = 2;
      argv = defaultArgs;
    } else {
      daemon = true;
    }
  }
  getConfDir(confDir, kQelPathSize);
  std::snprintf(conf_file, sizeof conf_file, "%.1000s/zelagent.ini", confDir);
  char defaultTemp[1024];
  defaultTempDir(defaultTemp, sizeof defaultTemp);
  if (qel_conf_init(defaultTemp) != 1) {
    reportStartFailure(daemon, 27);
    return DAEMON_CONF_FAILED;
  }
  if (loadConfiguration(daemon) != 0) return DAEMON_CONF_FAILED;
  // The first load supplies the directories that are set before the localization starts. The table
  // is then emptied and the file loaded a second time with the localization in place.
  copyPath(baseDir, confValue(CONF_agent_base_dir));
  const std::string data = confValue(CONF_agent_base_data_dir);
  // Without a data directory of its own, the agent keeps its data under the base directory.
  copyPath(baseDataDir, data.empty() ? std::string(baseDir) : data);
  setRuvDir();
  setNlsDir();
  qelLocalizationInit();
  deleteConfigurationVariables();
  if (loadConfiguration(daemon) != 0) {
    qelLocalizationFree();
    return DAEMON_CONF_FAILED;
  }
  const std::string props = std::string(confDir) + "/zellog.properties";
  if (loggerConfiguration(props.c_str(), daemon ? QEL_LOG_MODE_DAEMON : QEL_LOG_MODE_CLI) != 0) {
    reportStartFailure(daemon, 28);
    deleteConfigurationVariables();
    qelLocalizationFree();
    return 23;
  }
  const std::string common = confValue(CONF_orvane_common_dir);
  // The front end gets log names of its own, so that it and a running daemon do not write to the
  // same files in the common directory.
  if (!common.empty()) {
    if (daemon)
      setOrvaneCommonDir(common.c_str(), "trace", "error", "msg", QEL_LOG_MODE_DAEMON);
    else
      setOrvaneCommonDir(common.c_str(), "trace_CLI", "error_CLI", "msg_CLI", QEL_LOG_MODE_CLI);
  }
  struct LogSetting { int key; void (*apply)(const char *); };
  static const LogSetting kLogSettings[] = {
      {CONF_trace_level, confTraceLevel},
      {CONF_trace_size, confTraceSize},
      {CONF_trace_files, [](const char *v) { confTraceNumber(v, 2); }},
      {CONF_msglog_files, confMsgLogNumber},
      {CONF_msglog_size, confMsgLogSize},
  };
  for (const LogSetting &s : kLogSettings) {
    char value[64];
    // A setting that cannot be read is not applied, which leaves the logger's value as it was.
    if (getConfigurationValue(s.key, value, sizeof value) == 1) s.apply(value);
  }
  CORE_MIN(TRACE_START_STOP, "Agent version is: %s (build level %s)", VLG_PARM_STRING, kAgentVersion, VLG_PARM_STRING,
           kAgentBuildLevel, VLG_PARM_END);
  if (buildDirs() != 0) {
    // The front end needs no message here, since the failed check in buildDirs has already printed
    // one on standard error.
    if (daemon) notifyFatherProc(DAEMON_START_FAILED);
    shutDownLogger(0);
    qelLocalizationFree();
    deleteConfigurationVariables();
    return 1;
  }
  std::string ffdc;
  char bexIni[512];
  // The list is built as quoted paths with a blank before each, the form that captureFfdcFiles
  // takes apart at the quotes.
  if (getBEXIni(bexIni, sizeof bexIni) == 1) ffdc += std::string(" \"") + bexIni + "\"";
  ffdc += std::string(" \"") + conf_file + "\"";
  ffdc.resize(std::min<size_t>(ffdc.size(), 1023));
  setFFDCProperties(uploadDir, scannerDir, ffdc.c_str());

  int rc = daemon ? dispatchDaemon() : runFrontEnd(argc, argv);
  // -clone: the cache and upload files go now, the logs only once the logger is shut down.
  bool cloneCleanup = false;
  if (cloneCmdDeleteFiles) {
    cloneCleanup = deleteCacheUploadFiles() == 0;
    // Logged here because the localization and the logger are both shut down in the lines that
    // follow.
    logMessage(cloneCleanup ? 14 : 15);
    if (!cloneCleanup) rc = 1;
  }
  qelLocalizationFree();
  shutDownLogger(rc);
  // The logs go only when the cache and upload files were deleted. The agent's own id is then
  // replaced by the literal %AGENT_ID, and this has to happen before the configuration table is
  // freed.
  if (cloneCleanup) {
    deleteLogAndFfdcFiles();
    if (setConfigurationValue(CONF_agentid, "%AGENT_ID") != 1) rc = 1;
  }
  deleteConfigurationVariables();
  return rc;
}
