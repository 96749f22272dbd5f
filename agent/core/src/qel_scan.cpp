// Scanner runs: the argument vector of each ScanType, the exit-status table, and the result
// copied into the upload directory.
#include "qel_scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent_startup.h"
#include "agent_trace.h"
#include "ktp_service.h"
#include "qel_abstime.h"
#include "qel_agentcache.h"
#include "qel_dirs.h"
#include "qel_fileutil.h"
#include "qel_md5.h"
#include "qel_scanfiles.h"
#include "qel_status.h"
#include "qel_system.h"
#include "vlg_level.h"
#include "vlg_log.h"

namespace {

// Runs the external scanner for one scan type and hands its result to the upload directory.
// runBEXtask is the entry: it fixes the time suffix, calls invokeBEXscanner and then, for types
// with an output file, checks and copies the result. invokeBEXscanner collects a Command from the
// path lookups, runs it, and turns the exit status into agent error bits and a small return code,
// which runBEXtask maps to its own. The agent cache carries the old checksums and the setup
// markers from run to run, so it is written out after a change to them.
constexpr int kMaxScanType = 9;
constexpr int kPathSize = 1024;
constexpr char kProductId[] = "9031-K77";
constexpr char kCapacityFile[] = "zelsubcapacity.cfg";
constexpr char kCapacityPrefix[] = "zel_subcapacity_";

// Status bits of each ScanType: cleared before a run's status is read, and set by its
// corrupted-configuration (exit 2) and failure rows. Texts of those rows.
struct ScanStatus {
  uint32_t clear;
  uint32_t corrupted;
  // Format with one %s for the configuration path. It is null in the rows whose corrupted bit is
  // 0, so the bit is tested before the text is used.
  const char *corruptedText;
  uint32_t failed;
  // Format with one %s for the reason word, "failed" or "timeout occured"; null where failed is 0.
  const char *failedText;
};
// Indexed by scanType, so the row order is the numbering. Row 4 uses 0x400 for both outcomes. Rows
// 7 to 9 are empty, so their general failures show in the trace alone. Row 2 also clears 0x4000,
// the bit that exit 3 sets outside the table.
const ScanStatus kScanStatus[kMaxScanType + 1] = {
    {0x80 | 0x40, 0x80, "BEX scanner: HW scan configuration file corrupted (%s).", 0x40, "BEX scanner: HW scan: %s."},
    {0x20 | 0x10, 0x20, "BEX scanner: Full HW scan configuration file corrupted (%s).", 0x10,
     "BEX scanner: Full HW scan: %s."},
    {0x8000 | 0x4000 | 0x2000, 0x8000, "BEX scanner: Local SW scan configuration file corrupted (%s).", 0x2000,
     "BEX scanner: Local SW scan: %s."},
    {0x1000 | 0x800, 0x1000, "BEX scanner: Remote SW scan configuration file corrupted (%s).", 0x800,
     "BEX scanner: Remote SW scan: %s."},
    {0x400, 0x400, "BEX scanner: Use scan configuration file corrupted (%s).", 0x400,
     "BEX scanner: Use scan in setup mode: %s."},
    {0x200, 0, nullptr, 0x200, "BEX scanner: Use scan in snapshot mode: %s."},
    {0x100, 0, nullptr, 0x100, "BEX scanner: Use scan in report mode: %s."},
    {0, 0, nullptr, 0, nullptr},
    {0, 0, nullptr, 0, nullptr},
    {0, 0, nullptr, 0, nullptr},
};
constexpr uint32_t kCatalogCorrupted = 0x4000;

// Looked at after a normal end of the process. A nonzero status without its own branch, such as 1,
// takes the general failure path, and so does 9, which merely changes the reason word.
enum { kExitCorrupted = 2, kExitCatalog = 3, kExitTimeout = 9, kExitCacheReset = 51, kExitPrerequisite = 55 };

const char *modeWord(int scanType) {
  switch (scanType) {
    case 4: case 7: return "setup";
    case 5: case 8: return "snapshot";
    case 6: case 9: return "report";
    default: return nullptr;
  }
}

// Must agree with the rows of kScanFiles that have a configVersionId: getConfigFilePath refuses
// the other types with -1, and the run would stop there.
bool hasConfig(int t) { return t <= 4 || t == 7; }
// Must agree with the output flag in kScanFiles in the same way; types 4, 5, 7 and 8 have no
// output file.
bool hasOutput(int t) { return t <= 3 || t == 6 || t == 9; }

// The argument vector and, for the trace only, its text with each argument after the program
// double-quoted where it is a path.
struct Command {
  std::vector<std::string> args;
  std::string text;
  // Keeps args and text in step. The quotes go into text alone, because a quote inside a separate
  // argument would become part of the file name.
  void add(const std::string &arg, bool quoted = false) {
    args.push_back(arg);
    text += quoted ? " \"" + arg + "\"" : " " + arg;
  }
};

int runArgs(const Command &command, int flags, int *status) {
  // The pointers borrow the strings of command.args, which stay unchanged until qel_systemv
  // returns; the null entry ends the vector.
  std::vector<const char *> argv;
  for (const auto &a : command.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return qel_systemv(0, argv.data(), BEXcfgDir, flags, status);
}

// Copies a file into uploadDir under name: first to a fixed temporary name that the upload never
// takes (it holds neither "zel_" nor "-."), then renamed into place.
bool copyToUpload(const std::string &source, const std::string &name, const char *stage) {
  const std::string staged = std::string(uploadDir) + "/" + stage;
  const std::string target = std::string(uploadDir) + "/" + name;
  // Staging in uploadDir itself keeps the rename within one directory. The rename is tried only
  // after the copy reported success, so a failed copy does not appear under the target name.
  if (qel_fcopy(source.c_str(), staged.c_str(), 1) != 0 || qel_frename(staged.c_str(), target.c_str()) != 0) {
    CORE_ERR(TRACE_SYSTEM, "Error: copying %s to %s", VLG_PARM_STRING, source.c_str(), VLG_PARM_STRING, target.c_str(),
             VLG_PARM_END);
    qel_fremove(staged.c_str());
    return false;
  }
  return true;
}

// The MD5 of the file as 32 upper-case digits; false after the error trace.
bool fileChecksum(const char *path, char (&text)[33]) {
  // The e flag closes the descriptor on exec, so a child process started meanwhile does not
  // inherit it.
  std::FILE *file = std::fopen(path, "rbe");
  if (file == nullptr) {
    CORE_ERR(TRACE_SYSTEM, "Could not open file %s for checksum calculation. Exiting.", VLG_PARM_STRING, path,
             VLG_PARM_END);
    return false;
  }
  unsigned char digest[16];
  const int rc = hashMd5(64, file, digest);
  std::fclose(file);
  if (rc != 0) {
    CORE_ERR(TRACE_SYSTEM, "File %s MD5 checksum fail", VLG_PARM_STRING, path, VLG_PARM_END);
    return false;
  }
  hexdump(digest, text, 16);
  return true;
}

// A failed read makes runBEXtask give up with 0 instead of taking the scan as changed.
bool cachedChecksum(int id, char (&text)[kAgentCacheValueSize]) {
  if (getAgentCacheCharValue(id, text, sizeof text) == 0) return true;
  CORE_ERR(TRACE_SYSTEM, "ERROR calling getAgentCacheCharValue()", VLG_PARM_END);
  return false;
}

}  // namespace

// The buffer needs 2 * count + 1 characters. The high half of a byte comes first, so 0xA7 becomes
// "A7"; a count of 0 leaves an empty string.
void hexdump(const unsigned char *bytes, char *text, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    *text++ = kDigits[bytes[i] >> 4];
    *text++ = kDigits[bytes[i] & 15];
  }
  *text = '\0';
}

// Returns 0 when the scanner ended with status 0, 1 when a software scan has no configuration yet,
// 2 when a prerequisite is missing and -1 otherwise. All arguments are gathered before the process
// starts, so a missing input ends the call without a run.
int invokeBEXscanner(int scanType) {
  CORE_MIN(TRACE_INVENTORY, "invokeBEXscanner - entry, scan_type=%d", VLG_PARM_INT, scanType, VLG_PARM_END);
  // Must start empty, because getScannerPath appends to whatever string the buffer already holds.
  char program[kPathSize] = {};
  if (getScannerPath(scanType, program, sizeof program) != 0) {
    CORE_ERR(TRACE_SYSTEM, "Error - scanner path could not be determined or scanner does not exist", VLG_PARM_END);
    return -1;
  }
  Command command;
  // getScannerPath gives the program double-quoted; the vector takes it bare.
  const size_t n = std::strlen(program);
  command.args.push_back(n >= 2 ? std::string(program + 1, n - 2) : std::string());
  command.text = program;
  if (const char *mode = modeWord(scanType)) command.add(mode);
  if (scanType != 4 && scanType != 5) command.add("-zip");

  // Stays unset for types without a configuration. After the run it is read only for exit 2, in
  // row 4 or where bits.corrupted is nonzero; those are rows 0 to 4, the types that filled it.
  char config[kPathSize];
  if (hasConfig(scanType)) {
    const int rc = getConfigFilePath(scanType, config, sizeof config);
    // Comes from types 2 and 3 alone. It is passed on as 1 so that runBEXtask can tell waiting for
    // a download from a failure.
    if (rc == 1) {
      CORE_MIN(TRACE_SYSTEM,
               "Config file path could not be determined and there is no default config for this type of scan, wait "
               "till config file will be downloaded.",
               VLG_PARM_END);
      return 1;
    }
    if (rc != 0) {
      CORE_ERR(TRACE_SYSTEM, "Error - config file path could not be determined", VLG_PARM_END);
      return -1;
    }
    if (scanType == 4 || scanType == 7) {
      if (!fileExists(config)) {
        CORE_ERR(TRACE_SYSTEM, "Error - config file could not be determined", VLG_PARM_END);
        return -1;
      }
      command.add("-i");
    } else {
      command.add("-c");
    }
    command.add(config, true);
  }
  if (scanType == 2 || scanType == 3) {
    const int rc = createFileWithCatalogPaths(scanType);
    // The list may be partly written when rc is nonzero, so the run stops here rather than scan
    // with a shortened catalog list.
    if (rc != 0) {
      CORE_ERR(TRACE_SYSTEM, "Error - file with catalog paths could not be created, rc=%d", VLG_PARM_INT, rc,
               VLG_PARM_END);
      return -1;
    }
    char list[kPathSize];
    const int listRc = getInputFilePath(scanType, list, sizeof list);
    if (listRc != 0 || !fileExists(list)) {
      CORE_ERR(TRACE_SYSTEM, "Error - input file path could not be determined, rc=%d", VLG_PARM_INT, listRc,
               VLG_PARM_END);
      return -1;
    }
    command.add("-g");
    command.add(list, true);
    if (VlgIsLoggable(traceLoggers[TRACE_INVENTORY], VLG_LEVEL_DEBUG_MAX)) {
      char warnings[kPathSize];
      const int wRc = getWarningFilePath(scanType, warnings, sizeof warnings);
      // The warnings file is an extra for the most detailed trace level; without its path the scan
      // still runs, just without -e.
      if (wRc == 0) {
        command.add("-e");
        command.add(warnings, true);
      } else {
        CORE_ERR(TRACE_SYSTEM, "Error - warnings file path could not be determined, rc=%d", VLG_PARM_INT, wRc,
                 VLG_PARM_END);
      }
    }
  }
  if (hasOutput(scanType)) {
    char out[kPathSize];
    const int rc = getOutputFilePath(scanType, out, sizeof out);
    if (rc != 0) {
      CORE_ERR(TRACE_SYSTEM, "Error - output file path could not be determined, rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
      return -1;
    }
    command.add("-o");
    command.add(out, true);
  }
  if (scanType >= 4) {
    command.add("-id");
    command.add(kProductId, true);
  }
  CORE_MIN(TRACE_SYSTEM, "executing BEX scanner process: command = %s", VLG_PARM_STRING, command.text.c_str(),
           VLG_PARM_END);
  int status = 0;
  // When this is 1, status holds the exit status of the scanner; otherwise it holds a system error
  // code, so ended has to be tested first.
  const int ended = runArgs(command, 0, &status);

  // The index is within the table because getScannerPath has already turned away types outside 0
  // to 9.
  const ScanStatus &bits = kScanStatus[scanType];
  // Done before the outcome is judged, so a successful run drops what an earlier one reported.
  // Calls that returned before the start of the process leave the old bits standing.
  if (bits.clear != 0) unsetAgentErrors(bits.clear);
  if (ended != 1) {
    CORE_ERR(TRACE_SYSTEM, "BEX scanner: abnormal termination, (system) error code %d.", VLG_PARM_INT, status,
             VLG_PARM_END);
    return -1;
  }
  if (status == 0) {
    CORE_MIN(TRACE_SYSTEM, "BEX scanner execution successful - status =%d", VLG_PARM_INT, status, VLG_PARM_END);
    return 0;
  }
  CORE_ERR(TRACE_SYSTEM, "BEX scanner: execution failed with return code %d.", VLG_PARM_INT, status, VLG_PARM_END);
  const char *reason = status == kExitTimeout ? "timeout occured" : "failed";
  // For type 4 the file is also deleted. If it was a versioned one, the next getConfigFilePath
  // misses it and resets the cached version to 0.
  if (status == kExitCorrupted) {
    if (bits.corrupted != 0) {
      setAgentErrors(bits.corrupted);
      CORE_ERR(TRACE_SYSTEM, bits.corruptedText, VLG_PARM_STRING, config, VLG_PARM_END);
    }
    // A fresh use-scan configuration is downloaded in place of the corrupted one.
    if (scanType == 4 && qel_fremove(config) != 0)
      CORE_ERR(TRACE_SYSTEM, "Error: Failed to remove file: %s ", VLG_PARM_STRING, config, VLG_PARM_END);
    return -1;
  }
  if (status == kExitCatalog) {
    setAgentErrors(kCatalogCorrupted);
    CORE_ERR(TRACE_SYSTEM, "BEX scanner: Catalog corrupted.", VLG_PARM_END);
    return -1;
  }
  // For other types than 5, 6, 8 and 9, status 51 has no meaning of its own and ends as a general
  // failure.
  if (status == kExitCacheReset && (scanType == 5 || scanType == 6)) {
    CORE_MIN(TRACE_SYSTEM, "Use snapshot or report returned rc=51. This means BEX cache was reset. Forcing use setup...",
             VLG_PARM_END);
    setAgentCacheIntValue(AGENT_CACHE_useScanPerformed, 0);
    writeAllToAgentCache();
    return -1;
  }
  if (status == kExitCacheReset && (scanType == 8 || scanType == 9)) {
    CORE_MIN(TRACE_SYSTEM,
             "Dependency snapshot or report returned rc=51. This means BEX cache was reset. Forcing dependency setup...",
             VLG_PARM_END);
    // The marker -1 is set in the cache first and then written out, so that it outlives a restart
    // of the agent.
    if (setAgentCacheIntValue(AGENT_CACHE_dependencyScanCounter, -1) != 0)
      CORE_ERR(TRACE_SYSTEM, "%s: Could not write %s to cache.", VLG_PARM_STRING, __func__, VLG_PARM_STRING,
               "dependencyScanCounter", VLG_PARM_END);
    writeAllToAgentCache();
    return -1;
  }
  // Sets no error bit. runBEXtask turns the 2 into 13, the number for which the scheduler doubles
  // the retry period.
  if (status == kExitPrerequisite) {
    CORE_ERR(TRACE_SYSTEM, "BEX scanner: Prerequisite missing - probably lsof - delaying;", VLG_PARM_END);
    return 2;
  }
  if (bits.failed != 0) {
    setAgentErrors(bits.failed);
    CORE_ERR(TRACE_SYSTEM, bits.failedText, VLG_PARM_STRING, reason, VLG_PARM_END);
  }
  return -1;
}

int resetBEXcache(void) {
  CORE_MIN(TRACE_INVENTORY, "resetBEXcache - entry", VLG_PARM_END);
  Command command;
  command.args.push_back(std::string(BEXcfgDir) + "/bxscanfs");
  command.text = "\"" + command.args[0] + "\"";
  command.add("-reset");
  CORE_MIN(TRACE_SYSTEM, "executing reset BEX cache: command = %s", VLG_PARM_STRING, command.text.c_str(),
           VLG_PARM_END);
  int status = 0;
  const int ended = runArgs(command, QEL_WAIT_PROCESS_DIRECTLY, &status);
  if (ended != 1) {
    CORE_ERR(TRACE_SYSTEM, "bxscanfs execution failed - abnormal termination, (system) error code %d.", VLG_PARM_INT,
             status, VLG_PARM_END);
    return -1;
  }
  if (status != 0) {
    CORE_ERR(TRACE_SYSTEM, "bxscanfs execution failed - status = %d", VLG_PARM_INT, status, VLG_PARM_END);
    return -1;
  }
  CORE_MIN(TRACE_SYSTEM, "bxscanfs execution successfull - status = %d", VLG_PARM_INT, status, VLG_PARM_END);
  return 0;
}

// Returns 1 when the work is done, 4 when there was nothing to do or it has to wait, 13 for a
// missing prerequisite and 0 for a failure. With force set, an unchanged hardware scan is copied
// too, but a checksum that cannot be computed or read still ends in 0.
int runBEXtask(int scanType, int force) {
  if (mobility_pending && (scanType == 0 || scanType == 1)) {
    CORE_ERR(TRACE_SYSTEM, "Mobility: HW scan can not be performed because mobility is in progress. Exiting.",
             VLG_PARM_END);
    return 4;
  }
  // Taken before the scan, so the suffix tells when the run began, not when it ended. The cast
  // precedes the multiplication, which is therefore done in qel_int64.
  const qel_int64 serverMs = static_cast<qel_int64>(getQelAbsTimeWithOffset(0, nullptr)) * 1000;
  const std::string T = std::to_string(agentTimeFromServerTime(serverMs) / 1000);

  switch (invokeBEXscanner(scanType)) {
    case 0: break;
    case 1: return 4;
    case 2: return 13;
    default: return 0;
  }
  if (scanType == 4 || scanType == 5 || scanType == 7 || scanType == 8) {
    writeAllToAgentCache();
    return 1;
  }
  char out[kPathSize];
  const int outRc = getOutputFilePath(scanType, out, sizeof out);
  if (outRc != 0) {
    CORE_ERR(TRACE_SYSTEM, "Error - output file path could not be determined, rc=%d", VLG_PARM_INT, outRc,
             VLG_PARM_END);
    return 0;
  }
  const std::string capacity = std::string(confDir) + "/" + kCapacityFile;
  // Decided once, so that the comparison, the copy and the stored checksum all follow the same
  // answer even if the file comes or goes meanwhile.
  const bool withCapacity = scanType == 0 && fileExists(capacity.c_str());
  char newScan[33] = {}, newCapacity[33] = {};
  if (scanType == 0) {
    char oldScan[kAgentCacheValueSize];
    if (!fileChecksum(out, newScan) || !cachedChecksum(AGENT_CACHE_hwScanChecksum, oldScan)) return 0;
    CORE_MIN(TRACE_SYSTEM, "Scan results checksums calculated: new=%s, old=%s", VLG_PARM_STRING, newScan,
             VLG_PARM_STRING, oldScan, VLG_PARM_END);
    bool changed = std::strcmp(newScan, oldScan) != 0;
    if (withCapacity) {
      char oldCapacity[kAgentCacheValueSize];
      if (!fileChecksum(capacity.c_str(), newCapacity) ||
          !cachedChecksum(AGENT_CACHE_zelSubcapacityChecksum, oldCapacity))
        return 0;
      CORE_MIN(TRACE_SYSTEM, "zelsubcapacity.cfg checksums calculated: new=%s, old=%s", VLG_PARM_STRING, newCapacity,
               VLG_PARM_STRING, oldCapacity, VLG_PARM_END);
      // Either difference is enough: with an equal scan and a changed capacity file, both files
      // are copied again.
      changed = changed || std::strcmp(newCapacity, oldCapacity) != 0;
    }
    if (!force && !changed) {
      CORE_MIN(TRACE_SYSTEM, "Scan results checksum did not change. Scan will not be copied to upload.", VLG_PARM_END);
      return 4;
    }
  }
  char prefix[kPathSize];
  if (getBexOutputFileBaseName(scanType, prefix) != 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR calling getBexOutputFileBaseName(), scan_type=%d", VLG_PARM_INT, scanType,
             VLG_PARM_END);
    return 0;
  }
  // The capacity file first: the upload sends it with the scan file of the same suffix, and
  // takes the scan file only once it is in place.
  if (withCapacity && !copyToUpload(capacity, std::string(kCapacityPrefix) + T + "-.cfg", ".capacity.part"))
    return 0;
  // With T = 1700000000 the name ends in "1700000000-.gz", next to
  // "zel_subcapacity_1700000000-.cfg". The type number in the stage name, such as ".result0.part",
  // keeps runs of different types from sharing a temporary file.
  if (!copyToUpload(out, std::string(prefix) + T + "-.gz", (".result" + std::to_string(scanType) + ".part").c_str()))
    return 0;
  // New checksums are stored after both copies have succeeded. Storing them earlier would make the
  // next run see no change after a failed copy, and the result would not be sent.
  if (withCapacity && setAgentCacheCharValue(AGENT_CACHE_zelSubcapacityChecksum, newCapacity) != 0) {
    CORE_ERR(TRACE_SYSTEM,
             "ERROR calling setAgentCacheCharValue() to set new zelsubcapacity.cfg file checksum in agent.properties",
             VLG_PARM_END);
    return 0;
  }
  if (scanType == 0 && setAgentCacheCharValue(AGENT_CACHE_hwScanChecksum, newScan) != 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR calling setAgentCacheCharValue() to set new HW scan checksum in agent.properties",
             VLG_PARM_END);
    return 0;
  }
  writeAllToAgentCache();
  return 1;
}
