// The wbexinst command line and main: options, query, the choice between fresh installation,
// upgrade and removal, commit or rollback of the journal, the permission pass and private mode.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_beneath.h"
#include "bex_flows.h"
#include "bex_settings.h"

namespace {

// Carries out one run of the installer: it turns the command line into settings, reads and checks
// the registry file, then installs, upgrades or removes, and settles the journal. wbexinstMain
// sets the order: program paths are completed first, options are parsed, the named directories are
// registered as roots, and the registry is read before the home is chosen. Much of the state lies
// in shared settings that parseCommandLine changes directly. In private mode the registered
// installation is handled as a removal, and a second Installer then works on the private copy.
const char *const kProviders[] = {"provider_standard", "provider_cache", "provider_remote_cache"};
// Created and removed at once by verifyInstallation, to see whether the home can be written.
const char *const kProbeFile = "$_BEX_$";

const char *const kUsage[] = {
    "Usage: wbexinst i|r|t <exploiterID> [-o <log file>] [-s <dxpblock_path>] [-d <target_dir>] [-f <fs_provider>] "
    "[-n] [-r]",
    "",
    "  i                 install/upgrade specified software package block",
    "  r                 remove BEX for specified exploiter",
    "  t                 display install info",
    "  <exploiterID>     name of exploiter that is installing/removing BEX",
    "  -s <dxpblock_path> full path of DXP file (required to install or upgrade)",
    "  -o <log file>     redirect output to a file",
    "  -d <target_dir>   directory where BEX must be installed",
    "  -f <fs_provider>  default provider for file system scanner",
    "  -n                does not add <exploiterID> to the BEX install registry",
    "  -r                enable single user mode",
    "  -p                private mode",
    "",
};

void errLine(const std::string &line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void outLine(const std::string &line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Version and build date of the package from the installer's build string.
void parseBuildString(BexIni &package) {
  const std::string s = bexBuildString;
  const size_t underscore = s.find('_');
  if (underscore != std::string::npos) {
    const char *p = s.c_str() + underscore + 1;
    BexVersion v;
    bool anyDot = false;
    for (int part = 0; part < 4; ++part) {
      char *end = nullptr;
      const long value = std::strtol(p, &end, 10);
      v.parts[part] = static_cast<int>(value);
      // The first part without a dot after it is the last one, so trailing text after the number
      // is ignored.
      if (*end != '.') break;
      anyDot = true;
      p = end + 1;
    }
    // Without a dot or with a first part of 0 the package keeps the version 2.1 that
    // parseCommandLine set before the call.
    if (anyDot && v.parts[0] > 0 && v.parts[1] >= 0 && v.parts[2] >= 0 && v.parts[3] >= 0) package.version = v;
  }
  if (s.size() > 9 && s[2] == '/' && s[5] == '/') package.buildDate = s.substr(0, 8);
}

// 0 verified, 5 the home cannot be written, 6 the control program is missing or empty.
int verifyInstallation(const BexIni &installed) {
  bexLog("INI file found, verifying...");
  const std::string probe = makeFileName(installed.homeDirectory, kProbeFile);
  // Creating a real file tests what an installation needs, and also notices a file system mounted
  // read-only.
  const int fd = bexOpenFile(probe, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    bexLog("*** Error: cannot create file in INI home dir.");
    return 5;
  }
  close(fd);
  bexRemoveFile(probe);
  const std::string program = makeFileName(installed.homeDirectory, bxscancfgExe);
  struct stat st;
  // The code matters to wbexinstMain: 6 lets an install go on as a forced update in the same home,
  // while 5 makes it act as if nothing were installed.
  if (bexStatus(program, &st) != 0) {
    bexLog("*** Error: cannot find " + program + " in INI home dir.");
    return 6;
  }
  // Unlike the call above, stat follows a link, so the size checked is that of the program itself.
  if (stat(program.c_str(), &st) != 0 || st.st_size <= 0) {
    bexLog("*** Error: found " + program + " with invalid size.");
    return 6;
  }
  bexLog("BEX directory verified ok");
  return 0;
}

// Lists the modes for home h and for the registry directory r. cache_data has two rows, one for
// each install type, and applyPathModes picks the one that fits.
std::vector<PathMode> pathModeTable(const std::string &h, const std::string &r, bool withHome) {
  std::vector<PathMode> t;
  // The home's own mode is set on request alone, so that a directory which existed before the
  // installation normally keeps the mode it had.
  if (withHome) t.emplace_back(h, "", 0755, "all");
  const struct {
    const char *path;
    unsigned mode;
    const char *scope;
  } kRows[] = {
      {"cache_data", CacheDirRootMode, "global"},
      {"cache_data", 0770, "local"},
      {"config", 0755, "all"},
      {"config/xss", 0755, "all"},
      {"config/Bex.properties", 0644, "all"},
      {"config/BexTrace.properties", 0644, "all"},
      {"config/BexHWConfig.xml", 0644, "all"},
      {"bin", 0755, "all"},
      {"bin/customscanners", EtcDirMode, "all"},
      {"bin/etc", EtcDirMode, "all"},
      {"bin/etc/bxscanfs", EtcDirMode, "all"},
      {"bin/etc/bxscanhw", EtcDirMode, "all"},
      {"bin/etc/bxscanuse", EtcDirMode, "all"},
      {"bin/etc/bxscannet", EtcDirMode, "all"},
      {"bin/etc/bxscanvpd", EtcDirMode, "all"},
      {"bin/etc/bxscansw", EtcDirMode, "all"},
      {"bin/etc/bxscancfg", EtcDirMode, "all"},
      {"bin/plugins", 0755, "all"},
      {"install", 0750, "all"},
      {"install/bex_install.properties", 0640, "all"},
      {"install/bxscancfg.sh", 0750, "all"},
      {"logs", LogDirMode, "all"},
      {"_uninst", 0750, "all"},
  };
  for (const auto &row : kRows) t.emplace_back(h, row.path, row.mode, row.scope);
  t.emplace_back(r, "", 0755, "all");
  t.emplace_back(r, "bex.ini", 0644, "all");
  return t;
}

}  // namespace

bool isUserAdministrator() { return getuid() == 0; }

// The result is empty only for a local installation whose user has no known home; wbexinstMain can
// still go on if -d names a directory.
std::string getDefaultInstallDir(bool local) {
  if (!local) return "/opt/orvane/bex";
  const std::string home = getHomeDir();
  if (home.empty()) {
    bexLog("*** Error: cannot retrieve home directory for current user.");
    return "";
  }
  return makeFileName(home, "orvane/bex");
}

// Returns 1 so that callers can end with "return usage()" and have that become the exit status.
int usage() {
  for (const char *line : kUsage) outLine(line);
  return 1;
}

// An incomplete or malformed registry file is shown as "Not installed" too, since each load error
// is treated alike.
void displayInstallInfo(bool local) {
  const std::string path = getBexIniFilename(local);
  outLine("INI file = " + path);
  BexIni ini;
  if (loadBexIniFromFile(path, &ini) != 0) {
    outLine("Not installed");
    return;
  }
  outLine("Install dir = " + ini.homeDirectory);
  outLine("Install version = " + getVersionString(&ini.version));
  outLine("Exploiter list = " + ini.exploiters);
}

// Serves the "t" command and needs no exploiter. It can leave a trace on disk: getOrvaneCommonDir
// tries to write its default file when it finds none.
int queryInfo() {
  outLine(std::string("BEX installer version: ") + bexBuildString);
  outLine(std::string("Default install type: ") + getInstallTypeName(!isUserAdministrator()));
  outLine("Orvane common dir = " + getOrvaneCommonDir());
  outLine("");
  outLine("Status of shared (global) installation:");
  displayInstallInfo(false);
  outLine("");
  outLine("Status of installation for current user:");
  displayInstallInfo(true);
  return 0;
}

int doInstallOrUpdate(bool existing, Installer &installer, BexIni &installed, BexIni &package,
                      const std::string *logFile, bool disableFirst) {
  // The journal filled by either path is settled below: committed on 0, rolled back on anything
  // else.
  const int rc = existing ? updateExistingInstallation(installer, installed, package, logFile, disableFirst)
                          : performFreshInstallation(installer, package, logFile, true);
  if (logFile != nullptr) (void)bexChangeMode(*logFile, 0644);  // a link there is left alone
  if (rc == 0) {
    bexLog("Installation successful, committing changes");
    // After this the backups are gone, so the permission pass and cache clearing that wbexinstMain
    // does next cannot be undone.
    installer.commitEventLog();
  } else {
    bexLog("Installation failed, rolling back");
    installer.rollbackEventLog();
  }
  return rc;
}

void applyPathModes(std::vector<PathMode> &table, bool local) {
  // A context of its own keeps these mode changes apart from the installation's journal.
  Installer modes;
  for (const PathMode &row : table) {
    // Rows for "all" apply to both install types, the others just to their own.
    if (row.scope != "all" && row.scope != (local ? "local" : "global")) continue;
    const std::string path = row.path.empty() ? row.root : makeFileName(row.root, row.path);
    struct stat st;
    // A missing path, and a link (never followed), is passed over without a message; one reached
    // through a link is refused by the status call (with its message).
    if (bexStatus(path, &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (changeFileMode(modes, path, row.mode) != 0)
      bexLog("Unable to change permissions to '" + path + "' file/directory");
  }
}

// Returns -1 when the run should go on, otherwise the exit status. Options act in the order given,
// so some depend on earlier ones: -p needs -d before it, and -l, -g and -z need -eeo. With openLog
// false the log file is noted but not opened.
int parseCommandLine(int argc, char **argv, CommandLine &cl, BexIni &package, bool openLog) {
  std::string providers;
  for (const char *p : kProviders) addToList(providers, p);
  // Guards the reads of argv[1] and argv[2] below.
  if (argc < 3) return usage();
  cl.command = argv[1];
  const std::string &command = cl.command;
  if (command != "i" && command != "r") {
    errLine("Invalid command: " + command);
    return usage();
  }
  package.version.parts[0] = 2;
  package.version.parts[1] = 1;
  const std::string exploiter = argv[2];
  package.exploiters = exploiter;
  // Comes after the default version 2.1 is set, so a version found in the build string replaces
  // it.
  parseBuildString(package);
  // The registry separates ids with ":", so "a:b" would be read back as two exploiters.
  if (exploiter.find(':') != std::string::npos) {
    errLine("Exploiter name must not contain ':'");
    return 1;
  }

  bool hidden = false;
  int typeChoices = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-eeo") {
      hidden = true;
      continue;
    }
    if (arg.size() != 2 || arg[0] != '-') {
      errLine("Invalid option: " + arg);
      return usage();
    }
    const char letter = arg[1];
    // Before -eeo has been seen, these letters fall through to the switch and are rejected as
    // invalid.
    if (hidden && (letter == 'l' || letter == 'g' || letter == 'z')) {
      if (letter == 'z') ignoreNonFatalErrors = true;
      else {
        // Of several choices the last one counts; the counter serves the warning after the loop.
        localInstall = letter == 'l';
        ++typeChoices;
      }
      continue;
    }
    // Options without a value use continue, which moves the outer loop on to the next argument.
    // Those with a value break out of the switch and fetch it below.
    switch (letter) {
      case 'r':
        setSingleUserModeSettings();
        createSingleUserModeFile = applySingleUserMode = true;
        continue;
      case 'p':
        if (!cl.haveTarget) {
          errLine("For privatePath -d parameter is mandatory");
          return 1;
        }
        cl.privateMode = true;
        // Keeps the command as typed, because wbexinstMain changes its own copy from "i" to "r" in
        // private mode.
        cl.privateCommand = command;
        continue;
      case 'n': skipExploiterRegistration = true; continue;
      case 'd':
      case 'f':
      case 's':
      case 'o': break;
      default: errLine("Invalid option: " + arg); return usage();
    }
    if (i + 1 >= argc) {
      errLine("Missing argument for option: " + arg);
      return usage();
    }
    // Takes the next argument whatever it looks like, even if it begins with "-", and moves the
    // loop past it.
    const std::string value = argv[++i];
    if (letter == 'd') {
      cl.target = cl.privatePath = value;
      package.homeDirectory = value;
      cl.haveTarget = true;
      bexLog("Target directory: " + value);
    } else if (letter == 's') {
      dxpPackage = value;
      bexLog("DXP file: " + value);
    } else if (letter == 'f') {
      fileScannerMode = value;
      if (!isInList(providers, value)) {
        bexLog("Invalid provider specified: " + value);
        return usage();
      }
      bexLog("File scanner mode: " + value);
    } else if (!openLog) {
      cl.logFile = value;
    } else {
      cl.logFile = value;
      // Messages logged before this option was reached have gone to the previous stream. A file
      // that cannot be opened is reported but does not end the run.
      const int fd = open(value.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
      if (f == nullptr) bexLog("Can't open log file: " + value);
      else logstream = f;
    }
  }
  if (typeChoices > 1) bexLog("Warning: install type has been specified multiple times");
  // Checked after the loop, since -s may stand anywhere among the options.
  if (command == "i" && dxpPackage.empty()) {
    bexLog("Error: an DXP file is required to install or upgrade");
    return usage();
  }
  return -1;
}

int wbexinstMain(int argc, char **argv) {
  std::setlocale(LC_ALL, "C");
  // Set before the options are parsed, so that -l or -g can override the choice made from the user
  // id.
  localInstall = !isUserAdministrator();
  Installer installer;

  if (argc == 2 && std::strcmp(argv[1], "t") == 0) return queryInfo();
  // The bare names become paths below the home, such as "bin/" plus the name if dxpBinDir is
  // "bin". This must happen once, before the first use with makeFileName; a second pass would add
  // the directory twice.
  bxscancfgExe = std::string(dxpBinDir) + "/" + bxscancfgExe;
  bxscanfsExe = std::string(dxpBinDir) + "/" + bxscanfsExe;
  dxpFileRoot += std::string(interp) + "/";
  CommandLine cl;
  BexIni package;
  if (const int status = parseCommandLine(argc, argv, cl, package, true); status >= 0) return status;
  const std::string &command = cl.command;
  std::string cmd = command;
  const bool privateMode = cl.privateMode;
  const std::string &privatePath = cl.privatePath, &privateCommand = cl.privateCommand;
  std::string target = cl.target;
  const bool haveTarget = cl.haveTarget;
  bexLog(std::string("BEX version: ") + bexBuildString);
  bexLog(std::string("Install type: ") + getInstallTypeName(localInstall));
  bexLog(std::string("Register exploiter: ") + (skipExploiterRegistration ? "no" : "yes"));
  const std::string defaultDir = getDefaultInstallDir(localInstall);
  bexLog("Default dest: " + defaultDir);
  const std::string iniPath = getBexIniFilename(localInstall);
  bexLog("INI location: " + iniPath);
  if (!haveTarget) target = defaultDir;
  if (target.empty()) {
    bexLog("*** Error: no destination directory.");
    return usage();
  }
  // Cuts one trailing slash, but leaves "/" itself intact.
  if (target.size() > 1 && target.back() == '/') target.pop_back();
  package.homeDirectory = target;
  // The directories the administrator named: below them nothing is followed.
  bexAddRoot(target);
  bexAddRoot(getBexIniLocation(localInstall));  // the common directory: where it is read

  bexLog("Looking for INI file: " + iniPath);
  BexIni installed;
  // Holds the load code first and then the code of the check, so the branches below can tell a
  // missing registry from a broken home.
  int result = loadBexIniFromFile(iniPath, &installed);
  if (installed.configRootDirectory.empty()) installed.configRootDirectory = installed.homeDirectory;
  // Must come before verifyInstallation, which creates and removes a file below this directory.
  if (result == 0) bexAddRoot(installed.homeDirectory);
  if (result == 0) result = verifyInstallation(installed);
  else bexLog("INI file not found or outdated (code=" + std::to_string(result) + ")");
  bool existing = result == 0;
  if (privateMode) {
    bexLog("Private mode enabled");
    if (cmd == "i") {
      bexLog("Changing Global install to remove");
      cmd = "r";
    }
  }
  // The control program is missing or empty, so the stop commands are bound to fail;
  // ignoreUpdateErrors lets the update pass over that.
  if (cmd == "i" && result == 6) {
    bexLog("BEX broken in existing location, forcing update.");
    installed.version = package.version;
    if (installed.version.parts[3] > 0) --installed.version.parts[3];
    ignoreUpdateErrors = true;
    existing = true;
  }
  package.configRootDirectory = !installed.configRootDirectory.empty() ? installed.configRootDirectory : target;
  // An existing installation is upgraded where it stands, even if -d names another directory.
  const std::string home = existing ? installed.homeDirectory : target;
  struct stat st;
  // Has to be asked before the installation creates the directory; the answer decides later
  // whether the home's own mode is set.
  const bool homeExisted = stat(home.c_str(), &st) == 0;
  bool upgrading = false;
  if (existing) {
    const int c = installed.version.compare(package.version);
    // The same version with an equal or newer build date also counts as an upgrade: 230415 against
    // 230401 gives 14, so the cache is emptied after success.
    upgrading = c < 0 || (c == 0 && convertBuildDate(package.buildDate) - convertBuildDate(installed.buildDate) >= 0);
  }
  const std::string logPath = makeFileName(home, BEX_FILE_INDEX);
  bexLog("Log file is: " + logPath);

  if (cmd == "i") {
    if (!isInstallationCompatible(localInstall, target)) {
      result = -1;
    } else {
      result = doInstallOrUpdate(existing, installer, installed, package, &logPath, true);
      if (result == 0) {
        bexLog("currentBexHome = '" + home + "' currentCfgHome = '" + home + "'");
        std::vector<PathMode> table = pathModeTable(home, getBexIniLocation(localInstall),
                                                    !homeExisted || (applySingleUserMode && !localInstall));
        applyPathModes(table, localInstall);
        if (upgrading) (void)clearAndRemoveFiles(installer, home, cacheDir, false);
      }
    }
  } else if (!existing) {
    // result still holds the nonzero code of the load or the check, so the run ends with 1 unless
    // private mode sets a new result.
    bexLog("*** Error: INI file not found: nothing to remove.");
  } else {
    result = performUninstall(installer, installed, package, &logPath);
    if (result == 0) {
      bexLog("Uninstallation successful, removing temporary files");
      installer.commitEventLog();
    }
  }

  // Runs whatever the outcome above was, and its own result replaces the earlier one as the basis
  // of the exit status.
  if (privateMode) {
    bexLog("Now perform privateMode");
    if (privateCommand == "i") {
      bexLog("Performing private installation");
      Installer privateInstaller;
      // Set before the installation starts, so files replaced in the private directory are not
      // kept as backups.
      privateInstaller.backupOnOverwrite = false;
      BexIni record;
      record.homeDirectory = record.configRootDirectory = privatePath;
      const std::string privateLog = makeFileName(privatePath, BEX_FILE_INDEX);
      bexLog("Performing private installation to " + privatePath);
      result = performFreshInstallation(privateInstaller, record, &privateLog, false);
      bexLog("PrivMode Action finished with RC: " + std::to_string(result));
    } else {
      Installer privateInstaller;
      (void)stopBexBeforeUpdate(privatePath, true, true);
      struct stat gone;
      // A directory that is already gone makes the removal report failure, so the status call
      // decides: if the path is not found the result is 0, otherwise 10.
      result = clearAndRemoveDir(privateInstaller, privatePath, "", true) == 0 || bexStatus(privatePath, &gone) != 0
                   ? 0
                   : 10;
      bexLog("Performing private remove");
      if (result != 0) bexLog("*** Error: the private copy in " + privatePath + " could not be removed whole");
    }
  }
  bexLog("Done.");
  // The detailed codes appear in the log; the calling process sees just success or failure.
  return result == 0 ? 0 : 1;
}
