// Installation helpers: control programs, trace directory, deletion, extraction with the
// install log, directories, install type and scripts.
#include "bex_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bex_beneath.h"
#include "bex_replace_file.h"
#include "bex_settings.h"
#include "bex_text.h"

// Runs the package's control programs, unpacks a package into the home directory while listing
// what was written, and deletes files and trees. Programs start through myExec, which waits and
// hands back a raw wait status, so callers test for 0 and not for an exit code. During extraction
// the shared bex_file_handle is the open install log; extractBexFiles opens it, passes it to each
// extraction step and closes it before the log is read again and rewritten without duplicates.
// setupBexBinPath changes this process's environment, so it has to run before the program that
// needs the library path.
extern char **environ;

namespace {

// The nine files the component makes by itself, below its home directory.
struct OwnFile {
  // Points at the variable that holds the subdirectory name, so the name is read when
  // fix_indexed_files runs. For a file directly in the home it points at kNoDir, whose value is
  // null.
  const char *const *dir;
  const char *name;
};
const char *const kNoDir = nullptr;
const OwnFile kOwnFiles[] = {
    {&dxpBinDir, "libbex.so"},  {&dxpBinDir, "bxscanuse"},      {&dxpBinDir, "bxscanuse.so"},
    {&dxpBinDir, "bxscannet"},  {&dxpBinDir, "bxscannet.so"},   {&dxpCfgDir, "Bex.tmp"},
    {&dxpCfgDir, "SingleUserMode"}, {&kNoDir, "bex.log"}, {&kNoDir, "bex.log.bak"},
};

// The leading "#" is what makes load_indexed_files and cleanFilesFromList skip this line instead
// of taking it for a path.
const char *const kInstallLogHeader = "# File created by BEX: ";

// Serves the logged command line; the program itself starts from an argument vector, where a blank
// needs no quotes.
std::string quotedIfBlank(const std::string &s) {
  return s.find(' ') != std::string::npos ? "\"" + s + "\"" : s;
}

// Runs of blanks count as one separator and blanks at the ends give no empty words, so " -disable
// all " becomes "-disable" and "all". Quotes have no meaning here. After the last word start is
// npos, which makes the next search fail and ends the loop.
std::vector<std::string> splitAtBlanks(const std::string &text) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    const size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end;
  }
  return words;
}

// Runs the program without a shell and without a PATH search, blocks until it ends and returns the
// status as waitpid gives it.
int spawnAndWait(const std::string &program, const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  // The vector borrows the strings' own buffers, so the arguments must stay alive and unchanged
  // until posix_spawn has returned.
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they were added: descriptor 1 must be on
  // /dev/null before 2 is made a copy of it.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed start takes the shape of a wait status with exit code 127 (32512), so callers treat
  // it like a program that ran and failed.
  if (rc != 0) return 127 << 8;
  int status = 0;
  // A signal can interrupt the wait while the child still runs; without the retry its status would
  // be lost and the child left unreaped.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127 << 8;
  return status;
}

// Closes the descriptor on every way out of the scope. A negative value is allowed, so a failed
// open can be stored before it is checked.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

void logRemoval(const std::string &path, bool directoryItself) {
  bexLog((directoryItself ? "RMDIR: " : "DEL: ") + path);
}

// deleteTree of root/sub: the parent of the last component reached below its root.
bool deleteBelow(const std::string &root, const std::string &sub, bool recursive, bool keep) {
  // An empty sub means root itself. The loop below strips trailing slashes so that the last
  // component is a real name, but leaves a lone "/" as it is.
  std::string full = sub.empty() ? root : makeFileName(root, sub);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  std::string name;
  FdCloser parentFd{bexOpenParent(full, &name)};
  // The removal works by name inside the opened parent, so a name that stands for no entry of its
  // own there is refused before anything is deleted.
  if (parentFd.fd < 0 || name.empty() || name == "." || name == "..") return false;
  return bexRemoveTreeAt(parentFd.fd, name, full, recursive, keep, logRemoval);
}

}  // namespace

// Puts the bin directory ahead of the earlier search path, so its libraries are found first. The
// setting reaches programs started later, because spawnAndWait passes environ on. Each call adds
// the directory again.
void setupBexBinPath(const std::string dest) {
  std::string value = makeFileName(dest, "bin");
  if (const char *old = std::getenv("LD_LIBRARY_PATH")) value += std::string(":") + old;
  setenv("LD_LIBRARY_PATH", value.c_str(), 1);
}

// The command string is built for the log alone; its redirection text mirrors what spawnAndWait
// sets up with file actions. The result is the raw wait status: exit code 1 comes back as 256.
int myExec(const std::string &program, const std::vector<std::string> &arguments) {
  std::string command = quotedIfBlank(program);
  for (const std::string &a : arguments) command += " " + a;
  command += " >/dev/null 2>&1";
  const int status = spawnAndWait(program, arguments);
  bexLog("Exec '" + command + "' returned " + std::to_string(status));
  return status;
}

// Meant for option text without embedded blanks. An argument that may hold a blank, such as a
// path, has to go through the vector form.
int myExec(const std::string program, const std::string arguments) {
  return myExec(program, splitAtBlanks(arguments));
}

bool isNonFatalOk(int result) { return result == 0 || ignoreNonFatalErrors; }

// Runs the stop commands in order, each one only while the last result is acceptable, and returns
// 0 or 7. If the file scanner's shutdown gives 256 and neither ignore flag is set, no further
// command runs and the answer is 7. With ignoreUpdateErrors set the later steps run regardless and
// the answer is 0.
int stopBexBeforeUpdate(const std::string &dest, bool disableFirst, bool stopFileScanner) {
  const std::string fs = makeFileName(dest, bxscanfsExe), cfg = makeFileName(dest, bxscancfgExe);
  int result = 0;
  // Captures result by reference, so each call judges the command that ran last.
  auto go = [&result] { return ignoreUpdateErrors || isNonFatalOk(result); };
  if (stopFileScanner) result = myExec(fs, "-shutdown");
  if (disableFirst && go()) result = myExec(cfg, "-disable all");
  if (go()) result = myExec(cfg, "-shutdown all -timeout 60 -force");
  if (go()) result = myExec(cfg, "-shutdown all -timeout 120");
  return ignoreUpdateErrors || isNonFatalOk(result) ? 0 : 7;
}

// The key must begin the line and be followed directly by "=", so a line with blanks around the
// "=" is passed over. The first match wins; a missing file or key gives an empty string.
std::string readCommonTracePath(const char *propertiesPath) {
  FILE *f = propertiesPath != nullptr ? std::fopen(propertiesPath, "re") : nullptr;
  if (f == nullptr) return "";
  static const char kKey[] = "common_trace_path=";
  char line[999];
  std::string value;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    // The array size includes the terminating zero, hence the 1 taken off. The loop below drops
    // the newline that fgets keeps, along with other trailing white space.
    value = line + sizeof kKey - 1;
    while (!value.empty() && std::strchr(" \t\n\v\f\r", value.back()) != nullptr) value.pop_back();
    break;
  }
  std::fclose(f);
  return value;
}

// Returns 0, 11 when a link is in the way, or 13 when single user mode is on and a mode could not
// be changed. Failures to create the directories are logged but do not by themselves change the
// result.
int updateCommonTracePath(Installer &installer, const std::string &dest) {
  const std::string common = getOrvaneCommonDir();
  // Taken before the first path call, so that refusals raised by the steps below can be told from
  // older ones.
  const unsigned refusedBefore = bexRefusalCount();
  int r = createPathNew(installer, common, OrvaneCommonDirMode, nullptr);
  bexLog("Updated Orvane Common Dir='" + common + "' result=" + std::to_string(r));
  const std::string bexCommon = makeFileName(common, bexCommonDir);
  const std::string logs = makeFileName(bexCommon, logDir);
  r = createPathNew(installer, logs, CommonLogDirMode, nullptr);
  bexLog("Updated BEX Common Logs Dir='" + logs + "' result=" + std::to_string(r));
  struct stat st;
  const bool logsIsLink = bexStatus(logs, &st) == 0 && S_ISLNK(st.st_mode);
  if (logsIsLink || bexRefusalCount() != refusedBefore) {
    bexLog("*** Error: the common logs directory '" + logs + "' is reached through a link");
    return 11;
  }
  if (!applySingleUserMode) return 0;
  // Both calls are made before their results are joined, so a failure on the first directory does
  // not skip the second.
  const bool a = changeFileMode(installer, bexCommon, CommonLogDirMode) == 0;
  const bool b = changeFileMode(installer, logs, CommonLogDirMode) == 0;
  const int result = a && b ? 0 : 13;
  // The trace directory still named in the properties file gets the same mode when it differs from
  // the new one. Its failures leave the result alone.
  const std::string old = readCommonTracePath(makeFileName(dest, "config/Bex.properties").c_str());
  if (!old.empty() && old != logs) {
    bexLog("Updating logs dir='" + old + "'");
    int count = 0;
    (void)createPathNew(installer, old, CommonLogDirMode, &count);
    std::string current = old;
    // Climbs as many levels as createPathNew put into count: with a count of 2 and "/a/b/c" the
    // modes of "/a/b/c" and "/a/b" are changed. A path cut down to nothing ends the loop early.
    for (int i = 0; i < count && !current.empty(); ++i) {
      (void)changeFileMode(installer, current, CommonLogDirMode);
      const size_t slash = current.rfind('/');
      if (slash == std::string::npos) break;
      current.erase(slash);
    }
  }
  return result;
}

// The result has the form of a wait status, which is why code 11 is shifted to 2816. Code 13 does
// not stop the setting from being made.
int setCommonTracePath(Installer &installer, const std::string &dest) {
  const std::string common = getOrvaneCommonDir();
  if (updateCommonTracePath(installer, dest) == 11) return 11 << 8;  // never a path through a link
  const std::string logs = makeFileName(makeFileName(common, bexCommonDir), logDir);
  setupBexBinPath(dest);
  // The directory travels as one argument, whatever it holds.
  const int status = myExec(makeFileName(dest, bxscancfgExe), std::vector<std::string>{"-s", "common_trace_path", logs});
  bexLog("Setting common trace path='" + common + "' result=" + std::to_string(status));
  return status;
}

// A directory goes through bexRemoveDir and not through the tree removal, so this is not the call
// for clearing a directory with its contents.
int deleteFile(const std::string &path) {
  bexLog("DEL: " + path);
  struct stat st;
  if (bexStatus(path, &st) == 0 && S_ISDIR(st.st_mode)) return bexRemoveDir(path) == 0 ? 0 : -1;
  return bexRemoveFile(path) == 0 ? 0 : -1;
}

bool deleteTree(const std::string dir, bool recursive, bool keepDirectories) {
  return deleteBelow(dir, "", recursive, keepDirectories);
}

// Differs from clearAndRemoveFiles just in the keep flag, which is false here so that directories
// go as well.
int clearAndRemoveDir(Installer &, const std::string &root, const std::string &sub, bool recursive) {
  return deleteBelow(root, sub, recursive, false) ? 0 : -1;
}

int clearAndRemoveFiles(Installer &, const std::string &root, const std::string &sub, bool recursive) {
  return deleteBelow(root, sub, recursive, true) ? 0 : -1;
}

// Returns whether any entry was handled, not whether all were deleted; that is what *complete
// tells. Comment lines do not count, and the list itself is removed once at least one entry was
// handled.
bool cleanFilesFromList(const std::string *listPath, bool *complete) {
  if (complete != nullptr) *complete = true;
  std::vector<std::string> lines;
  if (listPath == nullptr || loadTextFileNoFollow(lines, *listPath) != 0) return false;
  bool result = false;
  for (const std::string &line : lines) {
    if (!line.empty() && line[0] == '#') continue;
    bexLog("RM FILE: " + line);
    // A file that is already gone counts as done. errno has to be read right after the call,
    // before another one can change it.
    if (bexRemoveFile(line) != 0 && errno != ENOENT && complete != nullptr) *complete = false;
    result = true;
  }
  if (result) (void)bexRemoveFile(*listPath);
  return result;
}

// The same sub names the folder inside the package and the folder below root, so both sides keep
// the same layout.
FmError extractFromDXP(Installer &installer, ZipFile &zip, const std::string &root, const std::string &sub,
                       unsigned mode, FILE *installLog) {
  return extractFiles(installer, zip, dxpFileRoot + sub + "/", makeFileName(root, sub), mode, nullptr, installLog);
}

// Extracts binaries, properties, configuration, its xss part and the install directory in turn.
// The first error stops the later groups, but the log is still closed and rewritten, so files
// already written stay listed.
int extractBexFiles(const std::string &packagePath, Installer &installer, BexIni &ini, bool extractBexProperties,
                    const std::string *installLogPath) {
  const std::string &home = ini.homeDirectory;
  bexLog("Starting file extraction...");
  ZipFile zip(packagePath.c_str());
  if (zip.getEntries().empty()) {
    bexLog("*** Error: package not found or not valid.");
    return 1;
  }
  std::set<std::string> indexed;
  if (installLogPath != nullptr) {
    // Has to happen before the old log is renamed away: its entries are carried over, so files
    // from an earlier installation remain known.
    load_indexed_files(*installLogPath, indexed);
    (void)createPath(installer, *installLogPath, 0755);
    // The earlier log (a link too) is kept as the backup a rollback brings back.
    int fd = -1;
    if (backupByRename(installer, *installLogPath) == 0) {
      fd = bexOpenFile(*installLogPath, O_RDWR | O_CREAT | O_TRUNC, 0644);
      // Journaled after the backup, so a rollback, which goes backwards, removes the new log
      // before the old one is renamed into its place.
      if (fd >= 0) logEvent(installer.eventLog, EVENT_FILE_CREATED, *installLogPath);
    }
    // Without a log file the extraction still goes on with a null handle, and a warning is logged.
    bex_file_handle = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (bex_file_handle != nullptr) std::fprintf(bex_file_handle, "%s%s\n", kInstallLogHeader, bexBuildString);
    else bexLog("Warning! Failed to create install log file: " + *installLogPath);
  }
  int rc;
  // Cleared so that the text added to the error message at the end belongs to this extraction.
  installer.failure.clear();
  {
    UmaskScope mask(globalFilesUmask);
    rc = extractFromDXP(installer, zip, home, dxpBinDir, 0755, bex_file_handle);
    if (rc == 0) rc = extractFromDXP(installer, zip, home, dxpPropertiesDir, 0755, bex_file_handle);
  }
  if (rc == 0) {
    std::string skip;
    // When the properties file is not to be extracted, its full name inside the package goes on
    // the skip list, which leaves the settings of an existing installation in place.
    if (!extractBexProperties) addToList(skip, dxpFileRoot + dxpCfgDir + "/" + bexProps);
    UmaskScope mask(globalFilesUmask);
    bexLog("Extracting configs to '" + makeFileName(home, dxpCfgDir) + "'");
    rc = extractFiles(installer, zip, dxpFileRoot + dxpCfgDir + "/", makeFileName(home, dxpCfgDir), 0755, &skip,
                      bex_file_handle);
  }
  if (rc == 0) {
    UmaskScope mask(globalFilesUmask);
    rc = extractFromDXP(installer, zip, home, makeFileName(dxpCfgDir, dxpCfgXssDir), 0755, bex_file_handle);
  }
  if (rc == 0) {
    UmaskScope mask(globalFilesUmask);
    rc = extractFromDXP(installer, zip, home, auxDirInstall, 0750, bex_file_handle);
  }
  if (bex_file_handle != nullptr) {
    std::fflush(bex_file_handle);
    // The log must be closed before it is loaded again below, or buffered lines could be missing.
    // The shared handle is then reset so that no later code writes to a closed stream.
    std::fclose(bex_file_handle);
    bex_file_handle = nullptr;
    if (installLogPath != nullptr) {
      // Joins three sources: the earlier log, the files of this run and the component's own files.
      // The set drops duplicates, so a file replaced by an upgrade is listed once.
      load_indexed_files(*installLogPath, indexed);
      fix_indexed_files(ini, indexed);
      save_indexed_files(*installLogPath, indexed);
    }
  }
  if (rc != 0)
    bexLog("File extraction failed, error = " + std::to_string(rc) + " (" + fmErrorToString(rc) + ")" +
           (installer.failure.empty() ? "" : ": " + installer.failure));
  return rc;
}

// Adds to the set without clearing it, which lets callers merge several lists. A file that cannot
// be read leaves the set as it was.
void load_indexed_files(const std::string &path, std::set<std::string> &files) {
  std::vector<std::string> lines;
  if (loadTextFileNoFollow(lines, path) != 0) return;
  for (const std::string &l : lines)
    if (!l.empty() && l[0] != '#') files.insert(l);
}

void save_indexed_files(const std::string &path, const std::set<std::string> &files) {
  std::string text = std::string(kInstallLogHeader) + bexBuildString + "\n";
  for (const std::string &name : files) text += name + "\n";
  (void)bexReplaceFile(path, text);
}

// Adds the names without looking whether the files exist; cleanFilesFromList accepts an entry that
// is missing on disk.
void fix_indexed_files(const BexIni &ini, std::set<std::string> &files) {
  for (const OwnFile &o : kOwnFiles) {
    const std::string dir = *o.dir != nullptr ? makeFileName(ini.homeDirectory, *o.dir) : ini.homeDirectory;
    files.insert(makeFileName(dir, o.name));
  }
}

// Brings a log on disk up to date in one go. If it cannot be read, the list that is saved holds
// just the entries of kOwnFiles.
void apply_fix_to_bex_files(const BexIni &ini, const std::string &path) {
  std::set<std::string> files;
  load_indexed_files(path, files);
  fix_indexed_files(ini, files);
  save_indexed_files(path, files);
}

FmError makeDirectory(Installer &installer, const std::string &root, const std::string &sub, unsigned mode) {
  // The trailing slash marks sub itself as a directory to create, whereas extractBexFiles passes a
  // file path without one.
  const FmError rc = createPath(installer, makeFileName(root, sub + "/"), mode);
  if (rc != 0)
    bexLog("Error creating dir " + sub + " in " + root + " result=" + std::to_string(rc) + " (" + fmErrorToString(rc) +
           ")");
  return rc;
}

int createExtraDirectories(Installer &installer, const std::string &dest) {
  UmaskScope mask(globalFilesUmask);
  return makeDirectory(installer, dest, auxDirInstall, 0750) == 0 ? 0 : -1;
}

const char *getInstallTypeName(bool local) { return local ? valueInstallLocal : valueInstallGlobal; }

// Returns 0 when there is no readable properties file, 1 for a local and 2 for a global
// installation. A missing key or an unknown value counts as global.
int getExistingInstallType(const std::string &home) {
  std::vector<std::string> lines;
  if (loadTextFile(lines, makeFileName(home, makeFileName(auxDirInstall, installProps))) != 0) return 0;
  const std::string *line = findKeyInText(lines, keyInstallType);
  if (line == nullptr) return 2;
  const size_t sep = findKeyValSeparator(*line);
  std::string value = sep == std::string::npos ? "" : line->substr(sep + 1);
  trim(value);
  return value == valueInstallLocal ? 1 : 2;
}

// Type 0 fits either kind, so a directory without an installation is accepted. A local one found
// during a global run, or the reverse, is refused.
bool isInstallationCompatible(bool local, const std::string &home) {
  const int t = getExistingInstallType(home);
  if (t == 0 || (t == 1 && local) || (t == 2 && !local)) return true;
  bexLog("*** Error: incompatible install type");
  bexLog(std::string("BEX already installed as ") + getInstallTypeName(t == 1) + " in " + home);
  return false;
}

// Replaces the tokens in an installed script with real paths. A script that is not there counts as
// success, while a failed load or save is returned to the caller.
int updateVariablesInScriptFile(const std::string &scriptName, const std::string &dest, const std::string &commonDir) {
  const std::string path = makeFileName(dest, makeFileName(auxDirInstall, scriptName));
  bexLog("Updating file with variables " + path);
  struct stat st;
  if (bexStatus(path, &st) != 0) {
    bexLog("Script do not exists" + path);
    return 0;
  }
  bexLog("Updating: " + path);
  std::vector<std::string> lines;
  if (const int rc = loadTextFile(lines, path); rc != 0) return rc;
  searchAndReplaceString(lines, tokenBexDestDir, dest);
  searchAndReplaceString(lines, tokenBexCfgRoot, dest);
  searchAndReplaceString(lines, tokenOrvaneCommonDir, commonDir);
  const int rc = saveTextFile(lines, path);
  if (rc != 0) bexLog("Could not save script file " + path);
  return rc;
}
