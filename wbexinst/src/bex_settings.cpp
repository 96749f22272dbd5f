// Initial values of the installer's settings.
#include "bex_settings.h"

// Holds the state the installer's flows share: names of directories and files, the tokens and
// defaults put into Bex.properties, and the switches and modes of a run. The constants are fixed,
// while the plain variables start with the values given here and can be changed before a flow
// reads them. setSingleUserModeSettings tightens several modes in one call, and bexLog writes
// through logstream, so redirecting that pointer redirects the log.
FILE *logstream = stdout;

const char *const interp = "solaris2";
std::string dxpFileRoot = BEX_DXP_FILE_ROOT;
std::string dxpPackage;
const char *const dxpBinDir = "bin";
const char *const dxpPropertiesDir = "properties";
const char *const dxpCfgDir = "config";
const char *const dxpBinPluginsDir = "plugins";
const char *const dxpBinCustomScannersDir = "customscanners";
const char *const dxpCfgXssDir = "xss";
const char *const auxDirInstall = "install";
const char *const etcDir = "etc";
const char *const bexCommonDir = "BEX";
const char *const logDir = "logs";
// The cache directory defaults in BexPropertiesUpdate spell this name out, so the two must change
// together.
const char *const cacheDir = "cache_data";
const char *const binEtcDir = "bin/etc";
const char *const binDir = "bin";
const char *const bexProps = "Bex.properties";
const char *const traceProps = "BexTrace.properties";
const char *const installProps = "bex_install.properties";
const char *const keyInstallType = "BEX_InstallType";
const char *const valueInstallLocal = "local";
const char *const valueInstallGlobal = "global";
const char *const tokenBexDestDir = "$(BEX_DestinationDir)";
const char *const tokenBexCfgRoot = "$(BEX_ConfigRootDirectory)";
const char *const tokenOrvaneCommonDir = "$(OrvaneCommonDir)";
const char *const BEX_FILE_INDEX = "BEX_files";

// An upgrade appends the rows whose key Bex.properties lacks; a key already there keeps its value.
// The row with the null key ends the walk and must stay last.
const BexPropertyDefault BexPropertiesUpdate[] = {
    {"vpdscanner.default_config_file", "config.xml"},
    {"hwscanner.config_file", "BexHWConfig.xml"},
    {"xfsscanner.timeout", "180"},
    {"hwscanner.usb.preferwmi", "false"},
    {"hwscanner.hpux.full_node_npar", ""},
    {"hwscanner.node_active_cores", ""},
    {"fscanner.provider_remote_cache.home", "$(BEX_ConfigRootDirectory)$(FileSeparator)cache_data"},
    {"fscanner.provider_remote_cache.globalCache", "false"},
    {"swscanner.assume_remote_filesystems", ""},
    {"bxscanuse.cache_dir", "$(BEX_DestinationDir)$(FileSeparator)cache_data$(FileSeparator)bxscanuse"},
    {"bxscannet.cache_dir", "$(BEX_DestinationDir)$(FileSeparator)cache_data$(FileSeparator)bxscannet"},
    {"lsof.bin", ""},
    {"hwscanner.changepriority", "normal"},
    {"swscanner.changepriority", "normal"},
    {"fscanner.changepriority", "normal"},
    {"vpdscanner.changepriority", "normal"},
    {"bxscanuse.changepriority", "normal"},
    {"bxscannet.changepriority", "normal"},
    {"hwscanner.cputhreshold", "0:0:0:0"},
    {"swscanner.cputhreshold", "0:0:0:0"},
    {"fsscanner.cputhreshold", "0:0:0:0"},
    {"vpdscanner.cputhreshold", "0:0:0:0"},
    {"bxscanuse.cputhreshold", "0:0:0:0"},
    {"bxscannet.cputhreshold", "0:0:0:0"},
    {"fscanner.excludeDirs", "false"},
    {"swcanner.excludeDirs", ""},
    {"swscanner.firsttimeonly", "false"},
    {nullptr, nullptr},
};

std::string fileScannerMode = "provider_cache";
std::string bxscancfgExe = "bxscancfg";
std::string bxscanfsExe = "bxscanfs";
const char *const bexBuildString = "13/06/17bex_2.7.0.2031";

// When true, uninstall leaves the common directory alone and an upgrade skips the scripts and the
// common trace path.
bool localInstall = false;
bool skipExploiterRegistration = false;
bool ignoreNonFatalErrors = false;
bool ignoreUpdateErrors = false;
unsigned LogDirMode = 0777;
unsigned OrvaneCommonDirMode = 0777;
unsigned CommonLogDirMode = 0777;
unsigned CacheDirRootMode = 0777;
unsigned EtcDirMode = 0777;
bool createSingleUserModeFile = false;
bool applySingleUserMode = false;
mode_t globalFilesUmask = 0;
FILE *bex_file_handle = nullptr;

// Takes write permission from group and others: 0777 without the 022 bits is 0755. Only variables
// change here, so directories created earlier keep their mode.
void setSingleUserModeSettings() {
  globalFilesUmask = 022;
  LogDirMode = CommonLogDirMode = CacheDirRootMode = EtcDirMode = 0755;
}

// The line is passed as an argument to %s, so a percent sign in a path prints as it is. The flush
// after each line keeps the log current if the installer stops abruptly.
void bexLog(const std::string &line) {
  std::fprintf(logstream, "%s\n", line.c_str());
  std::fflush(logstream);
}
