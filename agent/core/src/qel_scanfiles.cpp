// Scanner programs and files per ScanType, and the catalog list of a software scan.
#include "qel_scanfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "agent_text.h"
#include "agent_trace.h"
#include "ktp_service.h"
#include "qel_agentcache.h"
#include "qel_dirs.h"

namespace {

// Maps a scan type to its program and file paths, and prepares the catalog list that a software
// scan reads. The path getters look up one row of kScanFiles, refuse a type whose row lacks the
// wanted file, and fill the caller's buffer. Configuration and catalog names also depend on
// versions kept in the agent cache, and the code corrects those versions when the file they name
// is not on disk. createFileWithCatalogPaths combines both tables: the list path comes from
// kScanFiles, the versions through kCatalogIds.
constexpr int kMaxScanType = 9;
constexpr int kPrefixSize = 1024;
// Selects the catalog prefix in getDownloadedFileName, which otherwise gets a scanType here. The
// two do not collide, because type 5 has no configuration and getConfigFilePath refuses it.
constexpr int kCatalogType = 5;

// One row per ScanType: program, cached configuration version (0 none) and the files in
// scannerDir (null none).
struct ScanFiles {
  const char *program;
  // The cache entry with the version of the downloaded configuration; 0 makes getConfigFilePath
  // refuse the type.
  int configVersionId;
  // Types 2 and 3 have different list names, so a remote scan does not overwrite the list of a
  // local one; they do share the warnings file.
  const char *catalogList;
  const char *warnings;
  bool output;
};
// Indexed by scanType after knownType has checked the range; a new type needs a row here and a
// larger kMaxScanType.
const ScanFiles kScanFiles[kMaxScanType + 1] = {
    {"bxscanhw", AGENT_CACHE_hwScanConfigVersion, nullptr, nullptr, true},
    {"bxscanhw", AGENT_CACHE_fullHwScanConfigVersion, nullptr, nullptr, true},
    {"bxscansw", AGENT_CACHE_swScanConfigVersion, "catalog_files.txt", "warnings_sw.xml", true},
    {"bxscansw", AGENT_CACHE_remoteSwScanConfigVersion, "remote_catalog_files.txt", "warnings_sw.xml", true},
    {"bxscanuse", AGENT_CACHE_useSignaturesVersion, nullptr, nullptr, false},
    {"bxscanuse", 0, nullptr, nullptr, false},
    {"bxscanuse", 0, nullptr, nullptr, true},
    {"bxscannet", AGENT_CACHE_dependencyScanConfigVersion, nullptr, nullptr, false},
    {"bxscannet", 0, nullptr, nullptr, false},
    {"bxscannet", 0, nullptr, nullptr, true},
};

struct CatalogIds {
  const char *name;
  int major, minor, hash;
};
const CatalogIds kCatalogIds[] = {
    {"Windows", AGENT_CACHE_catalogMajorVersionWindows, AGENT_CACHE_catalogMinorVersionWindows,
     AGENT_CACHE_catalogHashWindows},
    {"Solaris", AGENT_CACHE_catalogMajorVersionSolaris, AGENT_CACHE_catalogMinorVersionSolaris,
     AGENT_CACHE_catalogHashSolaris},
    {"VRO", AGENT_CACHE_catalogMajorVersionVRO, AGENT_CACHE_catalogMinorVersionVRO, AGENT_CACHE_catalogHashVRO},
    {"HPUX", AGENT_CACHE_catalogMajorVersionHPUX, AGENT_CACHE_catalogMinorVersionHPUX, AGENT_CACHE_catalogHashHPUX},
    {"RT770", AGENT_CACHE_catalogMajorVersionRT770, AGENT_CACHE_catalogMinorVersionRT770,
     AGENT_CACHE_catalogHashRT770},
    {"Linux", AGENT_CACHE_catalogMajorVersionLinux, AGENT_CACHE_catalogMinorVersionLinux,
     AGENT_CACHE_catalogHashLinux},
};

// The match is exact and case-sensitive. A null or unknown name gives null, which the three ID
// getters below turn into -1.
const CatalogIds *catalogIds(const char *name) {
  if (name == nullptr) return nullptr;
  for (const auto &row : kCatalogIds)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

bool knownType(int scanType) { return scanType >= 0 && scanType <= kMaxScanType; }

int unsupported(int scanType) {
  CORE_ERR(TRACE_SYSTEM, "ERROR - scan_type has not supported value: %d", VLG_PARM_INT, scanType, VLG_PARM_END);
  return -1;
}

// Clears path and writes scannerDir/name into it; -1 when it does not fit.
int scannerFile(const std::string &name, char *path, int length) {
  if (path == nullptr || length <= 0) return -1;
  // Clearing first supplies the terminator for the copy below and leaves an empty string when the
  // name does not fit.
  std::memset(path, 0, static_cast<size_t>(length));
  const std::string full = std::string(scannerDir) + "/" + name;
  // Equality is refused too, since the terminator needs a place: a buffer of 8 takes 7 characters.
  if (full.size() >= static_cast<size_t>(length)) return -1;
  std::memcpy(path, full.data(), full.size());
  return 0;
}

}  // namespace

// Any failure of stat counts as a missing file, also one caused by access rights, and a directory
// counts as existing.
int fileExists(const char *path) {
  struct stat st;
  const bool exists = path != nullptr && stat(path, &st) == 0;
  CORE_MAX(TRACE_INVENTORY, exists ? "File: %s exists" : "File: %s does not exist", VLG_PARM_STRING,
           path != nullptr ? path : "", VLG_PARM_END);
  return exists ? 1 : 0;
}

// Appends the quoted path to command, which must therefore hold a terminated string on entry. The
// program itself is not looked for on disk.
int getScannerPath(int scanType, char *command, int length) {
  if (!knownType(scanType)) return unsupported(scanType);
  if (command == nullptr || length <= 0) return -1;
  const std::string quoted = std::string("\"") + BEXcfgDir + "/" + kScanFiles[scanType].program + "\"";
  const size_t used = std::strlen(command);
  // Leaves one character for the terminator that strncat adds: an empty buffer of 1024 has room
  // for 1023. The comparison before the subtraction keeps the unsigned result from wrapping when
  // nothing is left.
  const size_t room = static_cast<size_t>(length) - 1 > used ? static_cast<size_t>(length) - 1 - used : 0;
  std::strncat(command, quoted.c_str(), room);
  return 0;
}

// Returns 0 with an existing file in path, 1 when a software scan has to wait for its download,
// and -1 otherwise. A missing versioned file sets the cached version to 0, after which types 0 and
// 1 go round again and look for the default file.
int getConfigFilePath(int scanType, char *path, int length) {
  if (!knownType(scanType) || kScanFiles[scanType].configVersionId == 0) return unsupported(scanType);
  if (path == nullptr || length <= 0) return -1;
  const int versionId = kScanFiles[scanType].configVersionId;
  for (;;) {
    qel_int64 version = 0;
    if (getAgentCacheIntValue(versionId, &version) != 0) {
      CORE_ERR(TRACE_SYSTEM, "ERROR calling getAgentCacheIntValue()", VLG_PARM_END);
      return -1;
    }
    char prefix[kPrefixSize];
    if (getDownloadedFileName(scanType, prefix) != 0) {
      CORE_ERR(TRACE_SYSTEM, "ERROR running getDownloadedFileName", VLG_PARM_END);
      return -1;
    }
    // Version 7 gives the prefix followed by "7.0.xml" in scannerDir; version 0 means nothing was
    // downloaded and leads to the default directory.
    const std::string full = version != 0
                                 ? std::string(scannerDir) + "/" + prefix + std::to_string(version) + ".0.xml"
                                 : std::string(scannerDefaultDir) + "/" + prefix + "default.xml";
    copyCut(path, static_cast<size_t>(length), full);
    // The length test rejects a path that copyCut had to shorten, which might otherwise name some
    // other existing file.
    if (full.size() < static_cast<size_t>(length) && fileExists(path)) return 0;
    // Software scans neither reset the version nor look for a default file; the caller just skips
    // this run.
    if (scanType == 2 || scanType == 3) {
      CORE_MIN(TRACE_SYSTEM,
               scanType == 2 ? "Config file for SW (Inventory) scan does not exist. Skip running the scan."
                             : "Config file for Remote SW (Inventory) scan does not exist. Skip running the scan.",
               VLG_PARM_END);
      return 1;
    }
    CORE_ERR(TRACE_SYSTEM, "ERROR config file %s does not exist on disk!", VLG_PARM_STRING, path, VLG_PARM_END);
    // The default file was already the one tried, so this ends the loop.
    if (version == 0) return -1;
    CORE_MIN(TRACE_SYSTEM, "Resetting config file version in agent.properties cache file...", VLG_PARM_END);
    if (setAgentCacheIntValue(versionId, 0) != 0) {
      CORE_ERR(TRACE_SYSTEM, "ERROR Resetting config file version failed!", VLG_PARM_END);
      return -1;
    }
    // These two types do not fall back within the same call. The version is now 0, so a later call
    // looks for the default file unless a download has stored a new version.
    if (scanType == 4 || scanType == 7) return -1;
  }
}

int getInputFilePath(int scanType, char *path, int length) {
  if (!knownType(scanType) || kScanFiles[scanType].catalogList == nullptr) return unsupported(scanType);
  return scannerFile(kScanFiles[scanType].catalogList, path, length);
}

int getWarningFilePath(int scanType, char *path, int length) {
  if (!knownType(scanType) || kScanFiles[scanType].warnings == nullptr) return unsupported(scanType);
  return scannerFile(kScanFiles[scanType].warnings, path, length);
}

int getOutputFilePath(int scanType, char *path, int length) {
  if (!knownType(scanType) || !kScanFiles[scanType].output) return unsupported(scanType);
  char prefix[kPrefixSize];
  if (getBexOutputFileBaseName(scanType, prefix) != 0) return -1;
  return scannerFile(std::string(prefix) + "output.gz", path, length);
}

int getCatalogMajorVersionCacheID(const char *name) {
  const CatalogIds *row = catalogIds(name);
  return row != nullptr ? row->major : -1;
}
int getCatalogMinorVersionCacheID(const char *name) {
  const CatalogIds *row = catalogIds(name);
  return row != nullptr ? row->minor : -1;
}
int getCatalogHashCacheID(const char *name) {
  const CatalogIds *row = catalogIds(name);
  return row != nullptr ? row->hash : -1;
}

// Only builds the name and does not look for the file. With name "Linux", major 3 and minor 2 it
// is scannerDir/Linux/, the catalog prefix and "3.2.zip".
int createCatalogFilePath(const char *name, qel_int64 major, qel_int64 minor, char *path, int length) {
  char prefix[kPrefixSize];
  if (getDownloadedFileName(kCatalogType, prefix) != 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR running getDownloadedFileName", VLG_PARM_END);
    return -1;
  }
  if (name == nullptr || path == nullptr || length <= 0) return -1;
  copyCut(path, static_cast<size_t>(length),
          std::string(scannerDir) + "/" + name + "/" + prefix + std::to_string(major) + "." + std::to_string(minor) +
              ".zip");
  return 0;
}

// Writes one path per line for every minor version from the cached one down to 0, for each system
// of the scan. A result of -1 means the list must not be used, even though the file exists and may
// hold some lines.
int createFileWithCatalogPaths(int scanType) {
  // Walked from the last entry; "Solaris" counts only as the first entry.
  static const char *const kRemote[] = {"Solaris", "Solaris", "VRO", "HPUX", "Linux"};
  static const char *const kLocal[] = {"Solaris"};
  // Other types than 2 and 3 do not get past getInputFilePath below, so the local list in effect
  // belongs to type 2.
  const char *const *systems = scanType == 3 ? kRemote : kLocal;
  const int count = scanType == 3 ? 5 : 1;

  char listPath[1024];
  if (getInputFilePath(scanType, listPath, sizeof listPath) != 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR - failed to retrieve input file path for SW scan", VLG_PARM_END);
    return -1;
  }
  // Opening with w empties the list of the previous run.
  std::FILE *out = std::fopen(listPath, "we");
  if (out == nullptr) {
    CORE_ERR(TRACE_SYSTEM, "ERROR - creating the %s file, errno = %d", VLG_PARM_STRING, listPath, VLG_PARM_INT, errno,
             VLG_PARM_END);
    return -1;
  }
  int result = 0;
  for (int i = count - 1; i >= 0; --i) {
    const char *name = systems[i];
    // For type 3 the order is thus Linux, HPUX, VRO and, from index 0, Solaris; the entry at index
    // 1 is passed over.
    if (i != 0 && std::strcmp(name, "Solaris") == 0) continue;
    qel_int64 major = 0, minor = 0;
    if (getAgentCacheIntValue(getCatalogMajorVersionCacheID(name), &major) != 0 ||
        getAgentCacheIntValue(getCatalogMinorVersionCacheID(name), &minor) != 0) {
      CORE_ERR(TRACE_SYSTEM, "ERROR calling getAgentCacheIntValue()", VLG_PARM_END);
      result = -1;
      break;
    }
    // A scan needs a catalog for each of its systems, so one without any fails the whole list.
    if (major == 0) {
      CORE_ERR(TRACE_SYSTEM, "ERROR catalog major version is 0 - no catalog", VLG_PARM_END);
      result = -1;
      break;
    }
    for (qel_int64 m = minor; m >= 0; --m) {
      char catalog[1024];
      if (createCatalogFilePath(name, major, m, catalog, sizeof catalog) != 0) {
        CORE_ERR(TRACE_SYSTEM, "ERROR creating catalog file path for catalog version %d.%d", VLG_PARM_INT,
                 static_cast<int>(major), VLG_PARM_INT, static_cast<int>(m), VLG_PARM_END);
        result = -1;
        break;
      }
      if (fileExists(catalog)) {
        std::fprintf(out, "%s\n", catalog);
        continue;
      }
      CORE_ERR(TRACE_SYSTEM, "Error: file %s does not exist!", VLG_PARM_STRING, catalog, VLG_PARM_END);
      // The break below leaves just the loop over minor versions. The remaining systems are still
      // walked, so their gaps are corrected in the same call, while the result stays -1.
      result = -1;
      // The next scan starts below the gap, or without a catalog when the gap is at 0.
      if (m > 0) {
        // With minor 3 and file 1 missing, versions 3 and 2 were already written, and the cached
        // minor becomes 0, so the next list holds version 0 alone.
        setAgentCacheIntValue(getCatalogMinorVersionCacheID(name), m - 1);
      } else {
        setAgentCacheIntValue(getCatalogMajorVersionCacheID(name), 0);
        setAgentCacheIntValue(getCatalogMinorVersionCacheID(name), 0);
      }
      writeAllToAgentCache();
      break;
    }
  }
  // Buffered lines may reach the disk only now, so a failure here means an incomplete list and
  // overrides the result.
  if (std::fclose(out) != 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR - closing the %s file", VLG_PARM_STRING, listPath, VLG_PARM_END);
    return -1;
  }
  return result;
}
