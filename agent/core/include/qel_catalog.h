// Scanner configuration files and software catalogs: their versions, the download of one file
// (service 26) or its copy from a local directory, the names the scanner directory holds, the
// clean-up of other versions, the check that refuses parameters moving a version backwards, and
// the cache reset a catalog problem asks for. Traces go to SERVICES (the download to CATALOG).
#pragma once
#include "qel_int64.h"
#include "qel_props.h"

// Version of a scanner configuration file (minor 0) or catalog; compared major first.
struct QelVersion {
  qel_int64 major;
  qel_int64 minor;
};
QelVersion makeQelVersion(qel_int64 major, qel_int64 minor);
// -1, 0 or 1.
int cmpQelVersion(const QelVersion *a, const QelVersion *b);

// The service call of the download (default server, output list); a ServiceResult. Tests
// replace it.
typedef int (*DownloadServiceFn)(int serviceId, void *input, void *output, int timeout);
extern DownloadServiceFn downloadService;

// Asks the server (service 26) for the file of the kind the agent holds at `current`; the
// server stores it in destinationDir. 1 downloaded and *newVersion set (and *newHash when
// given); 3 no connection; 5 a list cannot be created; 0 otherwise (newVersion unchanged).
int qelDownloadFileFunction(int kind, const char *platform, const char *destinationDir, qel_int64 hash,
                            const QelVersion *current, qel_int64 *newHash, QelVersion *newVersion);
// Brings one file to `requested`: downloaded when localDir is null, else copied from it. The
// version held afterwards (`current` when nothing changed). newHash may be null.
QelVersion updateScannerFile(int kind, const char *localDir, const char *platform, qel_int64 hash,
                             const QelVersion *current, const QelVersion *requested, qel_int64 *newHash);
QelVersion updateScannerFileRemote(int kind, const char *platform, qel_int64 hash, const QelVersion *current,
                                   qel_int64 *newHash);
QelVersion updateScannerFileLocal(int kind, const char *localDir, const char *platform, const QelVersion *current,
                                  const QelVersion *requested);

// <prefix><major>.<minor> into out (kQelPathSize bytes); 0, or 6 for a kind without a prefix.
int buildScannerFileBasename(char *out, int kind, const QelVersion *version);
// 1 when name is prefix, version and "."-extension (prefix and extension kQelPathSize bytes
// each, may be null), else 0.
int tokenizeScannerFilename(const char *name, char *prefix, QelVersion *version, char *extension);

// One row of the allowed-file table: the name key and the agent cache ids of its version.
struct ParamIdPair {
  const char *key;
  int majorId;
  int minorId;  // -1: a configuration file, versioned by its major alone
};
ParamIdPair makeParamIdPair(const char *key, int majorId, int minorId);
// 1 when the file may stay in <scannerDir><subdir>, 0 when it is another version than the
// agent holds (older minors of the current catalog major stay).
int isScannerFileAllowed(const char *name, const char *subdir);
// Removes the files isScannerFileAllowed refuses, below <scannerDir><subdir>.
void cleanUpScannerDir(const char *subdir);

// 1 no version in the parameters goes backwards, -1 one does, 0 a value or cache entry is
// missing.
int checkOldVersions(PropList *parameters);
// Parameter groups; 1 applied, 0 a value or cache entry is missing or bad.
int processSWCatUpdateParameters(PropList *parameters, const char *localDir);
int processHWScanConfigVersionParameter(PropList *parameters, const char *localDir);
int processFullHWScanConfigVersionParameter(PropList *parameters, const char *localDir);
int processSWScanConfigVersionParameter(PropList *parameters, const char *localDir);
int processRemoteSWScanConfigVersionParameter(PropList *parameters, const char *localDir);

// Queues one cache reset (command 8) in 5 s, unless one is queued; agent state 0.
void executeInvalidCatalogProcessing(qel_int64 reason);
// The reason of the last call, -1 before any.
extern qel_int64 lastInvalidCatalogReason;
