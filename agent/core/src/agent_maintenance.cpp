// The front end's maintenance options: version, capture, schedule listing, cache reset, clone.
#include "agent_maintenance.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "agent_bootservice.h"
#include "agent_cli.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_agentdirs.h"
#include "qel_cmdscache.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_install.h"
#include "qel_logsetup_capture.h"
#include "qel_proptext.h"
#include "qel_scheduler.h"
#include "qel_system.h"
#include "qel_time.h"
#include "qel_zelagt.h"

namespace {

// Carries out options on the command line side: it shows the version, collects diagnostic files,
// lists the scheduled commands, resets the cache and prepares a clone. Steps that are options
// themselves, such as stopping or starting, go back through processCommand by way of runOption.
// execCmds reads the command cache and hands its entries to printLines, which formats the times
// and picks the messages. Success is 0 for the option handlers but 3 for captureFfdcFiles.
void consoleMessage(int number) {
  VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, number, zelagt[number], VLG_PARM_END);
}

// processCommand of one option without arguments, as the user would have typed it.
int runOption(const char *option) {
  // The argument strings are writable arrays because processCommand takes plain char pointers.
  // Both live until the call returns, and the null pointer closes the list as in main.
  char program[] = "zelagent";
  std::string text = option;
  char *argv[] = {program, text.data(), nullptr};
  return processCommand(2, argv);
}

// The three times of a listing line in the environment's time format; 0 prints "-". False when
// the current setting cannot be saved.
bool formatTimes(const CmdSchedulingInfo &line, std::string out[3]) {
  // A later setlocale call may overwrite the string this one returns, so the name is duplicated
  // before the locale is switched.
  const char *current = std::setlocale(LC_TIME, nullptr);
  char *saved = current != nullptr ? strdup(current) : nullptr;
  if (saved == nullptr) {
    CORE_ERR(TRACE_CORE, "%s: failed malloc for the current locale saving", VLG_PARM_STRING, "execCmds", VLG_PARM_END);
    return false;
  }
  // The locale belongs to the whole process, so only its time category changes, and only until the
  // restore below.
  std::setlocale(LC_TIME, "");
  const AgentTime times[3] = {line.nextRun, line.histLastExec, line.histLastTry};
  for (int i = 0; i < 3; ++i) {
    char text[256] = "-";
    // After a failed conversion the buffer may hold part of a result, so the dash is put back.
    if (times[i] != 0 && qelFormatTime(text, sizeof text, "%x, %X", times[i]) == 0) std::strcpy(text, "-");
    out[i] = text;
  }
  std::setlocale(LC_TIME, saved);
  std::free(saved);
  return true;
}

// 1 listed, 0 the locale could not be saved.
bool printLines(const CmdSchedulingInfo *info, int count) {
  for (int i = 0; i < count; ++i) {
    const CmdSchedulingInfo &line = info[i];
    std::string times[3];
    // Ends the listing at the first line whose locale cannot be saved; lines printed before it
    // stay on the console.
    if (!formatTimes(line, times)) return false;
    // An id without a title loses only the title. The error is traced, and the times and period
    // are still printed.
    const int key = command_id_to_ruv_key(line.id);
    if (key < 0)
      CORE_ERR(TRACE_CORE, "%s: Error while getting ruv key for command_id == %d", VLG_PARM_STRING, "execCmds",
               VLG_PARM_INT, line.id, VLG_PARM_END);
    else
      consoleMessage(key);
    VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, 112, zelagt[112], VLG_PARM_STRING, times[0].c_str(),
              VLG_PARM_STRING, times[1].c_str(), VLG_PARM_STRING, times[2].c_str(), VLG_PARM_END);
    // No period unit, so the line gets no text about repetition.
    if (line.periodUnit == 0) continue;
    // Units 1, 2 and 3 select messages 114, 115 and 116; any other unit falls back to 113. The
    // period value is the message's argument in each case.
    const int message = line.periodUnit == 1 ? 114 : line.periodUnit == 2 ? 115 : line.periodUnit == 3 ? 116 : 113;
    VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, message, zelagt[message], VLG_PARM_INT,
              static_cast<int>(line.periodValue), VLG_PARM_END);
  }
  return true;
}

}  // namespace

int printVersion(char[][kCliParmSize], int) {
  VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, 9, zelagt[9], VLG_PARM_STRING, filenames[0], VLG_PARM_STRING,
            kAgentVersion, VLG_PARM_STRING, kAgentBuildLevel, VLG_PARM_END);
  consoleMessage(134);
  return 0;
}

// Copies the listed files into a directory named after the current UTC day. Gives 3 on success and
// 4 on failure, so callers must compare with 3 and not with 0.
int captureFfdcFiles(void) {
  const char *ffdcDir = getOrvaneCommonDirForFfdc();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char dated[512];
  // tm_year counts from 1900 and tm_mon from 0: values of 124 and 2 become "2024.03".
  const int n = std::snprintf(dated, sizeof dated, "%s/%04d.%02d.%02d/", ffdcDir, utc.tm_year + 1900, utc.tm_mon + 1,
                              utc.tm_mday);
  // A length at or above the buffer size means the path was cut, and a cut path must not be
  // created.
  if (n < 0 || n >= static_cast<int>(sizeof dated) || qel_mkdir(dated) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Error during creating directory %s ", VLG_PARM_STRING, dated, VLG_PARM_END);
    return 4;
  }
  // Pieces between double quotes; the text before the first quote is not a path.
  std::string list = getFilesToCopy();
  // Each quote ends one piece and begins the next, so the gaps between names come out as pieces
  // too. The text "a" "b" with its quotes gives a, a blank, b and an empty end; the blank and the
  // empty piece are dropped below.
  size_t pos = list.find('"');
  while (pos != std::string::npos) {
    const size_t next = list.find('"', pos + 1);
    std::string piece = list.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    // Moved on before the checks, so that a skipped piece cannot make the loop see the same quote
    // again.
    pos = next;
    trimString(piece.data());
    // trimString shortens the text inside the buffer, which the string object does not notice; its
    // length is set again from the terminator.
    piece.resize(std::strlen(piece.c_str()));
    if (piece.empty() || !checkPath(piece.c_str())) continue;
    const char *name = getFileName(piece.c_str());
    const std::string target = std::string(dated) + (name != nullptr ? name : piece.c_str());
    if (copyFile(piece.c_str(), target.c_str()) != 0) {
      CORE_ERR(TRACE_AGENT_CLI, "Error copying file %s to %s", VLG_PARM_STRING, piece.c_str(), VLG_PARM_STRING,
               dated, VLG_PARM_END);
      // The first failed copy ends the capture. Files copied before it stay in the dated
      // directory.
      return 4;
    }
  }
  VlgLogMsg(messageLogger, zelagt[0], kZelagtSet, 33, zelagt[33], VLG_PARM_STRING, ffdcDir, VLG_PARM_END);
  return 3;
}

int captureCoreData(char[][kCliParmSize], int) {
  if (qel_system_init() != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "captureCoreData : Failed the system initialization", VLG_PARM_END);
    return 1;
  }
  std::snprintf(conf_file, sizeof conf_file, "%.1000s/zelagent.ini", confDir);
  const int loaded = loadConfFile(conf_file, 0, 3);
  // Both 1 and -12 let the capture go on, the same two results that the program's start accepts.
  if (loaded != 1 && loaded != -12) {
    CORE_ERR(TRACE_AGENT_CLI, "ERROR - captureCoreData: loading the configuration file.", VLG_PARM_END);
    return 1;
  }
  if (captureFfdcFiles() != 3) {
    CORE_ERR(TRACE_AGENT_CLI, "ERROR - captureCoreData: executing FFDC", VLG_PARM_END);
    return 1;
  }
  return 0;
}

// Ids 0 to 13 map to messages 120 to 133. Anything else, 14 for example, is traced and gives -1,
// which printLines checks before it prints.
int command_id_to_ruv_key(int commandId) {
  if (commandId >= 0 && commandId <= 13) return 120 + commandId;
  CORE_ERR(TRACE_CORE, "%s: No mapping found for command_id == %d", VLG_PARM_STRING, "command_id_to_ruv_key",
           VLG_PARM_INT, commandId, VLG_PARM_END);
  return -1;
}

int execCmds(char[][kCliParmSize], int) {
  // Its result is not looked at: the listing goes on with whatever the cache files hold.
  runOption("-dump_cmds");
  // Read-only: a daemon may be writing these files, and this copy is stale the moment it is read.
  int rc = 0;
  if (createCacheReadOnly() != 0) {
    CORE_ERR(TRACE_CORE, "%s: error while initializing cmds cache", VLG_PARM_STRING, "execCmds", VLG_PARM_END);
    rc = 1;
  } else {
    restoreFromCmdsCache();
    CmdSchedulingInfo *info = nullptr;
    int count = 0;
    // The array comes back through the pointer and is released here with delete[]. If it stays
    // null with a count of 0, nothing is printed and the delete does nothing.
    getActiveCmdsSchedulingInfo(&info, &count);
    refineInventorySchedulingInfo(info, count);
    if (!printLines(info, count)) rc = 1;
    delete[] info;
  }
  closeAgentCache();
  closeCmdsCache();
  return rc;
}

// Stops the agent, removes its three working directories and starts it again, in that order.
int execResetCache(char[][kCliParmSize], int) {
  if (qel_system_init() == -1) {
    CORE_ERR(TRACE_AGENT_CLI, "execResetCache - error during system init", VLG_PARM_END);
    return 1;
  }
  char installDir[1024] = {};
  if (getAgentInstallDir(installDir, sizeof installDir) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Error while reading agent installation dir", VLG_PARM_END);
    qel_system_shutdown();
    return 1;
  }
  // Without a confirmed stop nothing is removed, because a daemon still at work would lose
  // directories it is using.
  if (stopService(installDir) != 0) {
    qel_system_shutdown();
    return 1;
  }
  for (const char *dir : {cacheDir, scannerDir, uploadDir}) {
    CORE_MIN(TRACE_AGENT_CLI, "Removing %s", VLG_PARM_STRING, dir, VLG_PARM_END);
    // A directory that stays is only traced; the remaining ones are still tried and the agent is
    // started again.
    if (qel_rmdir(dir) != 0) CORE_MIN(TRACE_AGENT_CLI, "Warning - dir %s not removed", VLG_PARM_STRING, dir, VLG_PARM_END);
  }
  // The daemon process passes through buildDirs on its way up, which makes the removed directories
  // again.
  if (runOption("-g") != 0)
    CORE_ERR(TRACE_AGENT_CLI, "execResetCache - error while starting agent after cache reset", VLG_PARM_END);
  qel_system_shutdown();
  return 0;
}

// Stops the agent and only marks the files for deletion. agentMain deletes them after this command
// has returned, the logs last, since this process is still writing them.
int prepareAgentClone(char[][kCliParmSize], int) {
  const int rc = runOption("-e");
  // Only results 5 and 6 of the stop option allow the cleanup; after any other one the files are
  // left alone.
  if (rc == 5 || rc == 6) {
    cloneCmdDeleteFiles = 1;
    return 0;
  }
  CORE_ERR(TRACE_AGENT_CLI, "Error while trying to stop the agent. No cleanup done.", VLG_PARM_END);
  return 1;
}
