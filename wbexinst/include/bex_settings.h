// Process-wide settings of the component installer: initial values before main, changed only by
// the command line, a forced update and a single-user flag file. Single-threaded: no lock.
#pragma once
#include <cstdio>
#include <string>
#include <sys/types.h>

// Where every progress message goes (standard output unless -o names a file).
extern FILE *logstream;

extern const char *const interp;        // platform directory inside the package
extern std::string dxpFileRoot;         // entry-name prefix of the package tree; main appends interp + "/"
extern std::string dxpPackage;          // package path (-s)
extern const char *const dxpBinDir;
extern const char *const dxpPropertiesDir;
extern const char *const dxpCfgDir;
extern const char *const dxpBinPluginsDir;
extern const char *const dxpBinCustomScannersDir;
extern const char *const dxpCfgXssDir;
extern const char *const auxDirInstall;
extern const char *const etcDir;
extern const char *const bexCommonDir;
extern const char *const logDir;
extern const char *const cacheDir;
extern const char *const binEtcDir;
extern const char *const binDir;
extern const char *const bexProps;
extern const char *const traceProps;
extern const char *const installProps;
extern const char *const keyInstallType;
extern const char *const valueInstallLocal;
extern const char *const valueInstallGlobal;
extern const char *const tokenBexDestDir;
extern const char *const tokenBexCfgRoot;
extern const char *const tokenOrvaneCommonDir;
extern const char *const BEX_FILE_INDEX;  // name of the install log

// One key a merged Bex.properties must hold, with the default appended when it is missing.
struct BexPropertyDefault {
  const char *key;
  const char *value;
};
// The upgrade table in its order, ended by a row whose key is null.
extern const BexPropertyDefault BexPropertiesUpdate[];

extern std::string fileScannerMode;     // -f
extern std::string bxscancfgExe;        // main prefixes dxpBinDir + "/"
extern std::string bxscanfsExe;
extern const char *const bexBuildString;  // "YY/MM/DD" then the component version after "_"

extern bool localInstall;
extern bool skipExploiterRegistration;
extern bool ignoreNonFatalErrors;
extern bool ignoreUpdateErrors;
extern unsigned LogDirMode;
extern unsigned OrvaneCommonDirMode;
extern unsigned CommonLogDirMode;
extern unsigned CacheDirRootMode;
extern unsigned EtcDirMode;
extern bool createSingleUserModeFile;
extern bool applySingleUserMode;
extern mode_t globalFilesUmask;
extern FILE *bex_file_handle;  // the install log while files are extracted, else null

// Single-user mode: umask 022 and the four directory modes 0755.
void setSingleUserModeSettings();

// One message line on logstream, flushed at once (the caller logs the lines as they come).
void bexLog(const std::string &line);
