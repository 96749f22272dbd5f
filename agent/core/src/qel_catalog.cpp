// Scanner configuration files and software catalogs.
#include "qel_catalog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_commands.h"
#include "agent_comm.h"
#include "ktp_service.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_fileutil.h"
#include "qel_inventory.h"
#include "qel_params.h"
#include "qel_plugin.h"
#include "qel_scanfiles.h"
#include "qel_upload.h"

namespace {
// The one kind whose files sit in a per-platform subdirectory, both under scannerDir and under a
// local source directory. For other kinds the platform word is replaced by an empty string, so
// their files lie directly in scannerDir.
constexpr int kCatalogKind = 5;
// Non-zero result of buildScannerFileBasename. Its callers test only for zero or non-zero, or
// ignore the result.
constexpr int kNoPrefix = 6;
// Limit on the local source directory, applied after trailing separators are stripped: a length of
// 511 passes, 512 is refused.
constexpr int kMaxSourceDir = 512;
// Probing order for a local source: the first extension with an existing file wins and the rest
// are not looked at.
constexpr const char *kLocalExtensions[] = {"zip", "xml", "gz"};

// Deleter that lets a unique_ptr own a PropList, so each early return of qelDownloadFileFunction
// releases its lists.
struct ListFree {
  void operator()(PropList *l) const { deletePropList(l); }
};
using PropListPtr = std::unique_ptr<PropList, ListFree>;

int defaultDownloadService(int serviceId, void *input, void *output, int timeout) {
  return ctrlCommService(nullptr, serviceId, input, output, timeout);
}

// The status of the cache read is dropped on purpose of the start value: if the read fails and
// leaves t alone, the timeout passed on is 0.
qel_int64 serviceTimeoutValue() {
  qel_int64 t = 0;
  getAgentCacheIntValue(AGENT_CACHE_serviceTimeout, &t);
  return t;
}

// The minor part is written even when it is 0, so 7 and 0 give "7.0". File names built from a
// version therefore carry both parts, while parseVersionText also accepts a bare "7".
std::string versionText(const QelVersion &v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

// "<major>[.<minor>]": both parts strict integers; 1, or 0.
int parseVersionText(const std::string &text, QelVersion *out) {
  // The first dot separates the parts: "12.3" gives 12 and 3, and "12" gives 12 and 0. *out is
  // written only after both parts have parsed, so a failure leaves the caller's value as it was.
  const size_t dot = text.find('.');
  QelVersion v{0, 0};
  if (!parseStrictQelInt64(text.substr(0, dot).c_str(), &v.major)) return 0;
  if (dot != std::string::npos && !parseStrictQelInt64(text.substr(dot + 1).c_str(), &v.minor)) return 0;
  *out = v;
  return 1;
}

// Null and the empty string both mean scannerDir itself; "Linux" gives scannerDir followed by
// "/Linux".
std::string scannerSubdir(const char *word) {
  std::string dir = scannerDir;
  if (word != nullptr && word[0] != '\0') dir += std::string("/") + word;
  return dir;
}

// A file of the base name is present when a name of dir begins with "<base>.".
bool basenamePresent(const std::string &dir, const char *base) {
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
  if (!d) return false;
  // The trailing dot keeps versions apart: base "catalog_1.2" must match "catalog_1.2.zip" but not
  // "catalog_1.20.zip".
  const std::string want = std::string(base) + ".";
  while (const dirent *e = readdir(d.get()))
    if (std::strncmp(e->d_name, want.c_str(), want.size()) == 0) return true;
  return false;
}

// stat follows symbolic links, so a link to a regular file counts as present, while a directory of
// that name does not.
bool fileThere(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Turns the zero-on-success result of qel_mkdir into 1 for success and 0 for failure, so callers
// can write !makeDir(dir).
int makeDir(const std::string &dir) {
  if (qel_mkdir(dir.c_str()) == 0) return 1;
  CORE_ERR(TRACE_SERVICES, "Could not create %s directory.", VLG_PARM_STRING, dir.c_str(), VLG_PARM_END);
  return 0;
}

// Maps a file name prefix to the cache entries holding its current version. The key is the prefix
// alone for files directly in scannerDir, and "/<platform>/<prefix>" for catalogs, exactly as
// isScannerFileAllowed assembles it. A minor id of -1 means that only the major number is
// compared.
std::vector<ParamIdPair> buildAllowedTable() {
  return {
      makeParamIdPair("zel_hw_config_", AGENT_CACHE_hwScanConfigVersion, -1),
      makeParamIdPair("zel_fullhw_config_", AGENT_CACHE_fullHwScanConfigVersion, -1),
      makeParamIdPair("zel_local_sw_config_", AGENT_CACHE_swScanConfigVersion, -1),
      makeParamIdPair("zel_remote_sw_config_", AGENT_CACHE_remoteSwScanConfigVersion, -1),
      makeParamIdPair("zel_use_config_", AGENT_CACHE_useSignaturesVersion, -1),
      makeParamIdPair("zel_dep_config_", AGENT_CACHE_dependencyScanConfigVersion, -1),
      makeParamIdPair("/Windows/catalog_", AGENT_CACHE_catalogMajorVersionWindows,
                      AGENT_CACHE_catalogMinorVersionWindows),
      makeParamIdPair("/Solaris/catalog_", AGENT_CACHE_catalogMajorVersionSolaris,
                      AGENT_CACHE_catalogMinorVersionSolaris),
      makeParamIdPair("/VRO/catalog_", AGENT_CACHE_catalogMajorVersionVRO, AGENT_CACHE_catalogMinorVersionVRO),
      makeParamIdPair("/HPUX/catalog_", AGENT_CACHE_catalogMajorVersionHPUX, AGENT_CACHE_catalogMinorVersionHPUX),
      makeParamIdPair("/RT770/catalog_", AGENT_CACHE_catalogMajorVersionRT770, AGENT_CACHE_catalogMinorVersionRT770),
      makeParamIdPair("/Linux/catalog_", AGENT_CACHE_catalogMajorVersionLinux, AGENT_CACHE_catalogMinorVersionLinux),
  };
}
}  // namespace

// qelDownloadFileFunction reaches the download service only through this pointer, so assigning
// another function with the same signature redirects its downloads. It must not be null when a
// download starts.
DownloadServiceFn downloadService = defaultDownloadService;
// Stays -1 until executeInvalidCatalogProcessing stores a reason.
qel_int64 lastInvalidCatalogReason = -1;

QelVersion makeQelVersion(qel_int64 major, qel_int64 minor) { return QelVersion{major, minor}; }

// The major part decides first and the minor part only breaks ties, both as numbers: 2.0 is above
// 1.9, and 1.10 is above 1.9. The result is -1, 0 or 1.
int cmpQelVersion(const QelVersion *a, const QelVersion *b) {
  if (a->major != b->major) return a->major < b->major ? -1 : 1;
  if (a->minor != b->minor) return a->minor < b->minor ? -1 : 1;
  return 0;
}

// Sends the held version and hash to the download service and reads the new ones from its answer.
// Returns 1 when a file arrived and its version was readable, 0 when there was nothing to do, the
// version did not parse or the code was unknown, 3 without a connection, and 5 when the property
// lists could not be built. newHash may be null; current and newVersion may not, and *newVersion
// changes only on a return of 1.
int qelDownloadFileFunction(int kind, const char *platform, const char *destinationDir, qel_int64 hash,
                            const QelVersion *current, qel_int64 *newHash, QelVersion *newVersion) {
  PropListPtr request(createList(sizeof(PropEntry)));
  PropListPtr result(createList(sizeof(PropEntry)));
  if (!request || !result) return 5;
  PropList *req = request.get();
  // The configuration file kinds pass an empty platform, so their requests name Solaris as well.
  const char *os = platform != nullptr && platform[0] != '\0' ? platform : "Solaris";
  if (addPropToList(&req, "FileVersion", versionText(*current).c_str()) != 0 ||
      addPropToList(&req, "FileHash", std::to_string(hash).c_str()) != 0 || addPropToList(&req, "osName", os) != 0 ||
      addPropToList(&req, "fileType", std::to_string(kind).c_str()) != 0 ||
      addPropToList(&req, "fileDestinationPath", destinationDir != nullptr ? destinationDir : "") != 0)
    return 5;

  const int rc = downloadService(26, req, result.get(), static_cast<int>(serviceTimeoutValue()));
  request.reset();
  rmPropEntry(result.get(), "fileDestinationPath");
  switch (rc) {
    case 0: {
      const char *versionValue = getPropValueNoTrace(result.get(), "FileVersion");
      const std::string text = std::string(versionValue != nullptr ? versionValue : "").substr(0, 255);
      // The hash is stored before the version is parsed, so *newHash can change even when the
      // function then returns 0. A missing or non-numeric hash becomes 0.
      if (newHash != nullptr) {
        const char *h = getPropValueNoTrace(result.get(), "FileHash");
        qel_int64 value = 0;
        if (h == nullptr || !parseStrictQelInt64(h, &value)) value = 0;
        *newHash = value;
      }
      QelVersion v{};
      if (!parseVersionText(text, &v)) {
        CORE_ERR(TRACE_CATALOG,
                 "qelDownloadFileFunction - File downloaded properly but failed on file version conversion from string "
                 "to int!",
                 VLG_PARM_END);
        return 0;
      }
      *newVersion = v;
      return 1;
    }
    case 1:
      CORE_ERR(TRACE_CATALOG, "qelDownloadFileFunction - Connection problems (no connection), do nothing",
               VLG_PARM_END);
      return 3;
    case 16:
      CORE_MIN(TRACE_CATALOG, "qelDownloadFileFunction - no action to be done. Return.", VLG_PARM_END);
      return 0;
    default:
      CORE_ERR(TRACE_CATALOG, "qelDownloadFileFunction - Unknown return code %d from ctrlCommService! Internal error!",
               VLG_PARM_INT, rc, VLG_PARM_END);
      return 0;
  }
}

// Joins the prefix of the kind with the version text and leaves the extension off: version 3 and 0
// gives "<prefix>3.0". out must hold kQelPathSize bytes, since snprintf is told that size and cuts
// longer names. On failure out is not touched.
int buildScannerFileBasename(char *out, int kind, const QelVersion *version) {
  char prefix[kQelPathSize];
  if (kind == 6 || getDownloadedFileName(kind, prefix) != 0) return kNoPrefix;
  const std::string base = prefix + versionText(*version);
  std::snprintf(out, kQelPathSize, "%s", base.c_str());
  return 0;
}

// Returns the version held afterwards, so a caller sees a failure only as a result equal to
// *current. No requested version is passed in: the server's answer decides which version comes
// back, and it can differ from what the caller wanted.
QelVersion updateScannerFileRemote(int kind, const char *platform, qel_int64 hash, const QelVersion *current,
                                   qel_int64 *newHash) {
  const std::string dir = scannerSubdir(kind == kCatalogKind ? platform : "");
  // The destination directory has to exist before its path is handed to the service as the place
  // for the file.
  if (!makeDir(dir)) return *current;
  QelVersion result = *current;
  if (qelDownloadFileFunction(kind, platform, dir.c_str(), hash, current, newHash, &result) == 1) {
    // Starts empty because the result of buildScannerFileBasename is ignored: without a known
    // prefix the trace shows an empty name, and the downloaded version is still returned.
    char base[kQelPathSize] = "";
    buildScannerFileBasename(base, kind, &result);
    CORE_MIN(TRACE_SERVICES, "Downloaded %s from server.", VLG_PARM_STRING, base, VLG_PARM_END);
    return result;
  }
  CORE_ERR(TRACE_SERVICES, "Could not download file of type %d from server.", VLG_PARM_INT, kind, VLG_PARM_END);
  return *current;
}

// Looks for exactly the requested version in localDir, or in its platform subdirectory for a
// catalog, and moves it below scannerDir. Returns *requested on success and *current on any
// failure. localDir must not be null; updateScannerFile checks that before calling.
QelVersion updateScannerFileLocal(int kind, const char *localDir, const char *platform, const QelVersion *current,
                                  const QelVersion *requested) {
  const char *word = kind == kCatalogKind && platform != nullptr ? platform : "";
  // stripOsSepChar edits its argument in place, so it gets a writable copy; the + 1 brings the
  // terminating zero along.
  std::vector<char> local(localDir, localDir + std::strlen(localDir) + 1);
  stripOsSepChar(local.data());
  const std::string dest = scannerSubdir(word);
  if (!makeDir(dest)) return *current;
  char base[kQelPathSize];
  if (buildScannerFileBasename(base, kind, requested) != 0) {
    CORE_ERR(TRACE_SERVICES, "Could not build basename.", VLG_PARM_END);
    return *current;
  }
  if (std::strlen(local.data()) >= kMaxSourceDir) {
    CORE_ERR(TRACE_SERVICES, "Wrong source directory", VLG_PARM_END);
    return *current;
  }
  std::string source = local.data();
  if (word[0] != '\0') source += std::string("/") + word;
  for (const char *ext : kLocalExtensions) {
    const std::string name = std::string(base) + "." + ext;
    const std::string path = source + "/" + name;
    if (!fileThere(path)) continue;
    // A failed move ends the search: an archive of the same version with a later extension is not
    // tried.
    if (moveFile(dest.c_str(), path.c_str(), source.c_str()) != 0) {
      CORE_ERR(TRACE_SERVICES, "Could not copy %s from %s to %s.", VLG_PARM_STRING, name.c_str(), VLG_PARM_STRING,
               source.c_str(), VLG_PARM_STRING, dest.c_str(), VLG_PARM_END);
      return *current;
    }
    CORE_MIN(TRACE_SERVICES, "Copied %s from %s.", VLG_PARM_STRING, name.c_str(), VLG_PARM_STRING, source.c_str(),
             VLG_PARM_END);
    return *requested;
  }
  CORE_ERR(TRACE_SERVICES, "File of type %d not found in %s. Supported extensions: %s", VLG_PARM_INT, kind,
           VLG_PARM_STRING, source.c_str(), VLG_PARM_STRING, "zip xml gz", VLG_PARM_END);
  return *current;
}

// Decides whether a file is needed at all, then picks the source: the server when localDir is
// null, the local directory otherwise. Equal versions still lead to a fetch when the file has
// vanished from disk. Versions that differ are fetched in either direction, so a caller that must
// not go backwards has to compare them first.
QelVersion updateScannerFile(int kind, const char *localDir, const char *platform, qel_int64 hash,
                             const QelVersion *current, const QelVersion *requested, qel_int64 *newHash) {
  const char *word = kind == kCatalogKind && platform != nullptr ? platform : "";
  if (cmpQelVersion(current, requested) == 0) {
    // Version 0.0 on both sides means that no file is held and none is wanted, so its absence from
    // disk is no reason to fetch.
    if (current->major == 0 && current->minor == 0) return *current;
    char base[kQelPathSize];
    if (buildScannerFileBasename(base, kind, current) != 0) return *current;
    if (basenamePresent(scannerSubdir(word), base)) return *current;
  }
  if (localDir == nullptr) return updateScannerFileRemote(kind, platform, hash, current, newHash);
  return updateScannerFileLocal(kind, localDir, platform, current, requested);
}

// Cuts a name at its last dot and at the first digit before that dot: "zel_hw_config_4.0.xml"
// gives prefix "zel_hw_config_", version 4.0 and extension "xml". A digit inside the prefix would
// be taken as the start of the version. Each output pointer may be null; prefix and extension
// buffers need kQelPathSize bytes.
int tokenizeScannerFilename(const char *name, char *prefix, QelVersion *version, char *extension) {
  if (name == nullptr) return 0;
  const std::string n = name;
  const size_t dot = n.rfind('.');
  if (dot == std::string::npos) return 0;
  const std::string stem = n.substr(0, dot);
  const size_t digit = stem.find_first_of("0123456789");
  if (digit == std::string::npos) return 0;
  QelVersion v{};
  if (!parseVersionText(stem.substr(digit), &v)) return 0;
  // The lengths are checked before the first output is written, so a return of 0 leaves all
  // outputs untouched and a name that passes is never cut.
  if (digit >= kQelPathSize || n.size() - dot - 1 >= kQelPathSize) return 0;
  if (prefix != nullptr) std::snprintf(prefix, kQelPathSize, "%s", stem.substr(0, digit).c_str());
  if (extension != nullptr) std::snprintf(extension, kQelPathSize, "%s", n.substr(dot + 1).c_str());
  if (version != nullptr) *version = v;
  return 1;
}

ParamIdPair makeParamIdPair(const char *key, int majorId, int minorId) { return ParamIdPair{key, majorId, minorId}; }

// Returns 0 only for a file known to be outdated or out of range. Names that do not split,
// prefixes without a table row and unreadable cache values all return 1, so the clean-up keeps
// what it cannot judge.
int isScannerFileAllowed(const char *name, const char *subdir) {
  static const std::vector<ParamIdPair> table = buildAllowedTable();
  char prefix[kQelPathSize];
  QelVersion v{};
  if (!tokenizeScannerFilename(name, prefix, &v, nullptr)) return 1;
  std::string key = prefix;
  // subdir brings its own leading slash from cleanUpScannerDir: "/Linux" and "catalog_" become
  // "/Linux/catalog_", which is the form of the table keys.
  if (subdir != nullptr && subdir[0] != '\0') key = std::string(subdir) + "/" + key;
  for (const ParamIdPair &row : table) {
    if (key != row.key) continue;
    qel_int64 major = 0, minor = 0;
    if (getAgentCacheIntValue(row.majorId, &major) != 0) return 1;
    if (row.minorId < 0) return v.major == major ? 1 : 0;
    if (getAgentCacheIntValue(row.minorId, &minor) != 0) return 1;
    // Earlier minor versions of the current major are kept. With 3.4 in the cache, 3.2 and 3.4
    // stay, while 3.5 and 2.9 are removed.
    return v.major == major && v.minor <= minor ? 1 : 0;
  }
  return 1;
}

// Walks scannerDir recursively and unlinks the files that isScannerFileAllowed rejects; the
// directories themselves stay. subdir is null or empty for the top level and otherwise starts with
// a slash, because it is appended to scannerDir without a separator. The cache must already hold
// the new versions, or files just fetched would count as out of range.
void cleanUpScannerDir(const char *subdir) {
  const std::string sub = subdir != nullptr ? subdir : "";
  const std::string dir = std::string(scannerDir) + sub;
  CORE_MIN(TRACE_SERVICES, "Cleaning up outdated files in %s directory.", VLG_PARM_STRING, dir.c_str(), VLG_PARM_END);
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
  if (!d) return;
  std::vector<std::pair<std::string, bool>> names;
  while (const dirent *e = readdir(d.get())) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    // lstat does not follow links, so a link to a directory is handled as a file and the walk
    // cannot leave scannerDir through it.
    const bool isDir = lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    names.emplace_back(n, isDir);
  }
  // The listing is complete and the handle closed before anything is deleted or entered: entries
  // do not vanish under readdir, and the recursion holds no chain of open directories.
  d.reset();
  for (const auto &[n, isDir] : names) {
    if (isDir) {
      cleanUpScannerDir((sub + "/" + n).c_str());
      continue;
    }
    if (isScannerFileAllowed(n.c_str(), sub.c_str())) continue;
    const std::string path = dir + "/" + n;
    if (unlink(path.c_str()) == 0)
      CORE_MIN(TRACE_SERVICES, "%s removed.", VLG_PARM_STRING, path.c_str(), VLG_PARM_END);
    else
      CORE_ERR(TRACE_SERVICES, "Could not remove %s.", VLG_PARM_STRING, path.c_str(), VLG_PARM_END);
  }
}

namespace {
int numericParameter(PropList *parameters, const char *key, qel_int64 *out) {
  const char *v = getPropValueNoTrace(parameters, key);
  if (v != nullptr && parseStrictQelInt64(v, out)) return 1;
  CORE_ERR(TRACE_SERVICES, "Could not get value for key %s.", VLG_PARM_STRING, key, VLG_PARM_END);
  return 0;
}
// Traces the finding and supplies the -1 that checkOldVersions returns for an outdated version.
int oldVersionFound() {
  CORE_ERR(TRACE_SERVICES, "Old scanner file version found in parameters received in Download Parameters.",
           VLG_PARM_END);
  return -1;
}
struct VersionKey {
  const char *key;
  int cacheId;
};
// Versions made of a single number, compared directly with their cache entries. The catalog
// version is a major and minor pair and is checked separately.
constexpr VersionKey kCheckedVersions[] = {
    {"useSignaturesVersion", AGENT_CACHE_useSignaturesVersion},
    {"hwScanConfigVersion", AGENT_CACHE_hwScanConfigVersion},
    {"fullHwScanConfigVersion", AGENT_CACHE_fullHwScanConfigVersion},
    {"swScanConfigVersion", AGENT_CACHE_swScanConfigVersion},
    {"remoteSwScanConfigVersion", AGENT_CACHE_remoteSwScanConfigVersion},
};
}  // namespace

// Compares received versions with the cached ones: 1 when none is older, -1 at the first older
// one, 0 when a parameter or cache entry cannot be read. Equal versions are not old. With catalog
// 3.4 cached, 3.3 gives -1 and 4.0 passes. The catalog is measured against the Solaris entries
// alone.
int checkOldVersions(PropList *parameters) {
  QelVersion wanted{}, held{};
  if (!numericParameter(parameters, "catalogMajorVersion", &wanted.major) ||
      !numericParameter(parameters, "catalogMinorVersion", &wanted.minor))
    return 0;
  for (int id : {AGENT_CACHE_catalogMajorVersionSolaris, AGENT_CACHE_catalogMinorVersionSolaris}) {
    if (getAgentCacheIntValue(id, id == AGENT_CACHE_catalogMajorVersionSolaris ? &held.major : &held.minor) != 0) {
      CORE_ERR(TRACE_SERVICES, "Could not get value for key %d.", VLG_PARM_INT, id, VLG_PARM_END);
      return 0;
    }
  }
  if (cmpQelVersion(&wanted, &held) < 0) return oldVersionFound();
  for (const VersionKey &k : kCheckedVersions) {
    qel_int64 value = 0, cached = 0;
    if (!numericParameter(parameters, k.key, &value)) return 0;
    if (getAgentCacheIntValue(k.cacheId, &cached) != 0) {
      CORE_ERR(TRACE_SERVICES, "Could not get value for key %d.", VLG_PARM_INT, k.cacheId, VLG_PARM_END);
      return 0;
    }
    if (value < cached) return oldVersionFound();
  }
  CORE_MIN(TRACE_SERVICES, "No old scanner file version found in parameters received in Download Parameters.",
           VLG_PARM_END);
  return 1;
}

namespace {
// Shared body of the four configuration file handlers below. The single version number is treated
// as a major with minor 0, so it fits updateScannerFile. Returns 0 only when the parameter or the
// cache entry cannot be read; a file that could not be fetched still returns 1.
int processConfigVersion(const char *function, int kind, const char *key, int cacheId, PropList *parameters,
                         const char *localDir) {
  qel_int64 wanted = 0, cached = 0;
  if (!getAndValidatePositiveIntProperty(parameters, key, &wanted)) return 0;
  if (!readCacheTraced(function, cacheId, &cached, TRACE_SERVICES)) return 0;
  const QelVersion held = makeQelVersion(cached, 0), requested = makeQelVersion(wanted, 0);
  const QelVersion now = updateScannerFile(kind, localDir, "", 0, &held, &requested, nullptr);
  // Stores the version actually held, not the one wanted. After a failed fetch that is the old
  // number, so the next call with the same parameter tries again.
  setAgentCacheIntValue(cacheId, now.major);
  return 1;
}

// The platform lists of the catalog update; the first entry is the agent's own platform.
const char *const kOwnPlatform[] = {"Solaris"};
// The update loop skips a Solaris entry at any index but 0, so the second one has no effect. The
// length of this list is repeated as the literal 5 in processSWCatUpdateParameters and must change
// with it.
const char *const kRemotePlatforms[] = {"Solaris", "Solaris", "VRO", "HPUX", "Linux"};
}  // namespace

int processHWScanConfigVersionParameter(PropList *parameters, const char *localDir) {
  return processConfigVersion(__func__, 0, "hwScanConfigVersion", AGENT_CACHE_hwScanConfigVersion, parameters,
                              localDir);
}
int processFullHWScanConfigVersionParameter(PropList *parameters, const char *localDir) {
  return processConfigVersion(__func__, 1, "fullHwScanConfigVersion", AGENT_CACHE_fullHwScanConfigVersion,
                              parameters, localDir);
}
int processSWScanConfigVersionParameter(PropList *parameters, const char *localDir) {
  return processConfigVersion(__func__, 2, "swScanConfigVersion", AGENT_CACHE_swScanConfigVersion, parameters,
                              localDir);
}
int processRemoteSWScanConfigVersionParameter(PropList *parameters, const char *localDir) {
  return processConfigVersion(__func__, 3, "remoteSwScanConfigVersion", AGENT_CACHE_remoteSwScanConfigVersion,
                              parameters, localDir);
}

// Brings the catalog of each selected platform up to the received version, one step at a time, and
// stores the version and hash reached. A running inventory scan postpones everything and still
// returns 1, leaving the cache untouched. A return of 0 means a parameter, cache id or cached
// value was unusable; platforms handled before that keep their stored results.
int processSWCatUpdateParameters(PropList *parameters, const char *localDir) {
  if (isInventoryRunning()) {
    CORE_MIN(TRACE_SERVICES, "Catalog could not be updated - inventory scan is running.", VLG_PARM_END);
    return 1;
  }
  qel_int64 remote = 0;
  if (!getAndValidatePositiveIntProperty(parameters, "remoteScanEnabled", &remote)) return 0;
  const char *const *list = remote != 0 ? kRemotePlatforms : kOwnPlatform;
  const int count = remote != 0 ? 5 : 1;

  // Runs backwards so that the agent's own platform, at index 0, comes last.
  for (int i = count - 1; i >= 0; i--) {
    const char *platform = list[i];
    if (i != 0 && std::strcmp(platform, "Solaris") == 0) continue;
    const int majorId = getCatalogMajorVersionCacheID(platform);
    const int minorId = getCatalogMinorVersionCacheID(platform);
    const int hashId = getCatalogHashCacheID(platform);
    if (majorId < 0 || minorId < 0) {
      CORE_ERR(TRACE_SERVICES, "Catalog version cache ID for platform %s could not be retrieved", VLG_PARM_STRING,
               platform, VLG_PARM_END);
      return 0;
    }
    if (hashId < 0) {
      CORE_ERR(TRACE_SERVICES, "Catalog hash cache ID for platform %s could not be retrieved", VLG_PARM_STRING,
               platform, VLG_PARM_END);
      return 0;
    }
    qel_int64 hash = 0;
    QelVersion current{}, target{};
    if (!readCacheTraced(__func__, hashId, &hash, TRACE_SERVICES) ||
        !readCacheTraced(__func__, majorId, &current.major, TRACE_SERVICES) ||
        !readCacheTraced(__func__, minorId, &current.minor, TRACE_SERVICES))
      return 0;
    if (!getAndValidatePositiveIntProperty(parameters, "catalogMajorVersion", &target.major) ||
        !getAndValidatePositiveIntProperty(parameters, "catalogMinorVersion", &target.minor))
      return 0;

    bool changed = false;
    if (cmpQelVersion(&current, &target) < 0) {
      // Within the same major the walk begins at the next minor, otherwise at minor 0 of the
      // target major. From 2.3 to 2.6 it asks for 2.4 first; from 2.3 to 4.1 it asks for 4.0 and
      // then 4.1.
      QelVersion requested{target.major, target.major == current.major ? current.minor + 1 : 0};
      do {
        // Preset with the held hash because a local source never writes newHash; the old hash then
        // simply carries over.
        qel_int64 newHash = hash;
        const QelVersion got = updateScannerFile(kCatalogKind, localDir, platform, hash, &current, &requested, &newHash);
        // A version not above the one held ends the walk: a server answering lower or the same
        // would otherwise hold the task for ever.
        if (cmpQelVersion(&got, &current) <= 0) break;
        changed = true;
        current = got;
        hash = newHash;
        requested.minor++;
        // The server may jump ahead of the request. If 2.4 was requested and 2.6 arrived, the
        // increment gives 2.5, which is already covered, so the next request becomes 2.7.
        if (requested.major == current.major && requested.minor <= current.minor) requested.minor = current.minor + 1;
      } while (cmpQelVersion(&current, &target) < 0);
    }
    // Falling short skips the store below, so the cached version and hash keep their old values
    // even if some steps succeeded. It also clears the remote scan flag, whichever platform
    // failed; the remaining platforms are still processed, since list and count were fixed before
    // the loop.
    if (cmpQelVersion(&current, &target) < 0) {
      CORE_ERR(TRACE_SERVICES, "Error while updating catalog.", VLG_PARM_END);
      if (remote != 0) {
        remote = 0;
        CORE_MIN(TRACE_SERVICES, "Disable remote software scan.", VLG_PARM_END);
      }
      continue;
    }
    // The version actually held: a server may answer above the target, and storing the target
    // would make the clean-up remove the newer file.
    if (setAgentCacheIntValue(majorId, current.major) != 0 || setAgentCacheIntValue(minorId, current.minor) != 0 ||
        setAgentCacheIntValue(hashId, hash) != 0) {
      CORE_ERR(TRACE_SERVICES, "Error while saving catalog version and hash to agent cache.", VLG_PARM_END);
      continue;
    }
    // Reached only after the new version is in the cache. The plugin is scheduled only for the
    // agent's own platform, and only if at least one new catalog arrived.
    if (changed && i == 0) schedulePlugin(5);
  }
  // Written after the loop because a platform that fell short may have turned the received value
  // into 0. The early returns of 0 leave the cached flag as it was.
  setAgentCacheIntValue(AGENT_CACHE_remoteSwScaneEnabled, remote);
  return 1;
}

// Records the reason and queues one reset cache command. The reason is stored before the check for
// a queued command, so a repeated call still updates lastInvalidCatalogReason while adding no
// second command.
void executeInvalidCatalogProcessing(qel_int64 reason) {
  CORE_MIN(TRACE_SERVICES, "executeInvalidCatalogProcessing - Reset cache needed because of: %s", VLG_PARM_STRING,
           std::to_string(reason).c_str(), VLG_PARM_END);
  lastInvalidCatalogReason = reason;
  int64_t period = 0;
  if (getCommandPeriod(qelAgentResetCacheCommand, &period) == 0) {
    CORE_MIN(TRACE_SERVICES, "executeInvalidCatalogProcessing - reset cache already enqueued", VLG_PARM_END);
    return;
  }
  // The agent state is set to 0 and written out before the command is queued. If setting it fails,
  // the write is skipped; either failure is only traced, and the reset is queued all the same.
  if (setAgentCacheIntValue(AGENT_CACHE_agentState, 0) != 0 || writeAllToAgentCache() != 0)
    CORE_ERR(TRACE_SERVICES, "executeInvalidCatalogProcessing - failed to save new timestamp", VLG_PARM_END);
  CommandRequest reset{qelAgentResetCacheCommand, qelNow() + 5, 0, 600};
  if (pushCommand(&reset, 0) != 0)
    CORE_ERR(TRACE_SERVICES, "executeInvalidCatalogProcessing - failed to shcedule new command", VLG_PARM_END);
}
