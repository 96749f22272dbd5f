// Installation helpers shared by the install, upgrade and uninstall flows: the permission-table
// row, the component's control programs and its stop sequence, the common trace directory,
// deletion of trees and of the files an install log names, extraction of the package with its
// install log, the install directories, the install-type file and the scripts' tokens.
// Messages go to logstream.
#pragma once
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "bex_fileops.h"
#include "bex_ini.h"
#include "bex_installer.h"
#include "bex_zip.h"

// One row of the permission table applied after an install or upgrade.
struct PathMode {
  std::string root;
  std::string path;  // relative to root; empty for root itself
  unsigned mode = 0;
  std::string scope;  // "all", "local" or "global"
  PathMode() = default;
  PathMode(const std::string &root_, const std::string &path_, unsigned mode_, const std::string &scope_)
      : root(root_), path(path_), mode(mode_), scope(scope_) {}
};

// LD_LIBRARY_PATH becomes dest/bin, before the previous value when there was one.
void setupBexBinPath(const std::string dest);
// Runs a control program without a shell (standard output and error on /dev/null) with the
// arguments split at blanks, or given one by one; logs "Exec '...' returned n". The wait status
// as system() gives it (0 for exit 0); 127 << 8 when the program cannot be started.
int myExec(const std::string program, const std::string arguments);
int myExec(const std::string &program, const std::vector<std::string> &arguments);
bool isNonFatalOk(int result);
// bxscanfs -shutdown (when stopFileScanner), bxscancfg -disable all (when disableFirst), then
// the two shutdowns; the first failure stops the sequence unless errors are ignored. 0 or 7.
int stopBexBeforeUpdate(const std::string &dest, bool disableFirst, bool stopFileScanner);

// The "common_trace_path=" value of a properties file; empty when none.
std::string readCommonTracePath(const char *propertiesPath);
// Creates the common directory and its BEX/logs, and in single-user mode sets their modes;
// 0, 11 when a link stands on the way (or in the place of logs), 13 when a mode could not be set.
int updateCommonTracePath(Installer &installer, const std::string &dest);
// updateCommonTracePath, then tells the component its trace directory; the program's status,
// or 11 << 8 (the component not told) when updateCommonTracePath gave 11.
int setCommonTracePath(Installer &installer, const std::string &dest);

// Logs "DEL: " path and removes it (an empty directory too); 0 or -1.
int deleteFile(const std::string &path);
// Deletes what dir holds (subdirectories when recursive, else only empty ones), then dir itself
// unless keepDirectories. No link is followed below dir's root: a link is deleted itself, one on
// the way is refused. True when all went.
bool deleteTree(const std::string dir, bool recursive, bool keepDirectories);
// deleteTree of root/sub (root when sub is empty), directories removed / kept. 0 when all went,
// else -1.
int clearAndRemoveDir(Installer &installer, const std::string &root, const std::string &sub, bool recursive);
int clearAndRemoveFiles(Installer &installer, const std::string &root, const std::string &sub, bool recursive);
// Deletes every file an install log (never read through a link) names, then the log; true when
// it named at least one. complete (when given) turns false when a named file stays.
bool cleanFilesFromList(const std::string *listPath, bool *complete = nullptr);

FmError extractFromDXP(Installer &installer, ZipFile &zip, const std::string &root, const std::string &sub,
                       unsigned mode, FILE *installLog);
// The whole package into ini's home directory; 0, 1 when the package has no entries, else the
// FmError of the failing step. extractBexProperties false keeps the installed Bex.properties.
int extractBexFiles(const std::string &packagePath, Installer &installer, BexIni &ini, bool extractBexProperties,
                    const std::string *installLogPath);
void load_indexed_files(const std::string &path, std::set<std::string> &files);
void save_indexed_files(const std::string &path, const std::set<std::string> &files);
void fix_indexed_files(const BexIni &ini, std::set<std::string> &files);
void apply_fix_to_bex_files(const BexIni &ini, const std::string &path);

// createPath of root/sub/ journalled; logs and returns the code on failure.
FmError makeDirectory(Installer &installer, const std::string &root, const std::string &sub, unsigned mode);
int createExtraDirectories(Installer &installer, const std::string &dest);
const char *getInstallTypeName(bool local);
// 0 no install-type file, 1 "local", 2 anything else.
int getExistingInstallType(const std::string &home);
bool isInstallationCompatible(bool local, const std::string &home);
// Replaces the script tokens in dest/install/scriptName; 0 when done or absent, else the failing
// load or save result.
int updateVariablesInScriptFile(const std::string &scriptName, const std::string &dest, const std::string &commonDir);

// Sets the process umask for the object's life.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
  ~UmaskScope() { umask(old_); }
  UmaskScope(const UmaskScope &) = delete;
  UmaskScope &operator=(const UmaskScope &) = delete;

 private:
  mode_t old_;
};
