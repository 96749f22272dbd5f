// The installer's flows: fresh installation, upgrade of an existing installation, removal of an
// exploiter (and of the component with the last one), and main with its command line.
#pragma once
#include <string>
#include <vector>

#include "bex_helpers.h"
#include "bex_ini.h"
#include "bex_installer.h"

// Installs the package into record.homeDirectory; registerExploiter false for a private copy.
// 0, or the code of the first failing step.
int performFreshInstallation(Installer &installer, BexIni &record, const std::string *logFile, bool registerExploiter);
// Upgrades installed (or only registers the exploiter when it is not older than package).
int updateExistingInstallation(Installer &installer, BexIni &installed, BexIni &package, const std::string *logFile,
                               bool disableFirst);
// Removes request's exploiter from installed, and the component when none is left.
int performUninstall(Installer &installer, BexIni &installed, BexIni &request, const std::string *installLogPath);

bool isUserAdministrator();
std::string getDefaultInstallDir(bool local);
void displayInstallInfo(bool local);
int queryInfo();
int usage();
int doInstallOrUpdate(bool existing, Installer &installer, BexIni &installed, BexIni &package,
                      const std::string *logFile, bool disableFirst);
void applyPathModes(std::vector<PathMode> &table, bool local);
// What the command line of main chose (besides the settings it changed).
struct CommandLine {
  std::string command;  // "i" or "r"
  std::string target, privatePath, privateCommand, logFile;
  bool haveTarget = false, privateMode = false;
};
// The command line from the third argument on, with every check and message, into cl, package
// (exploiter, version and build date, home) and the settings. -1 when main goes on, else the exit
// status. openLog false only records the -o file instead of opening it.
int parseCommandLine(int argc, char **argv, CommandLine &cl, BexIni &package, bool openLog);
// The program: the exit status (0 success, 1 any failure).
int wbexinstMain(int argc, char **argv);
