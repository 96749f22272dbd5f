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

#include "bex_replace_file.h"
#include "bex_settings.h"
#include "bex_text.h"

extern char **environ;

namespace {

// The nine files the component makes by itself, below its home directory.
struct OwnFile {
  const char *const *dir;
  const char *name;
};
const char *const kNoDir = nullptr;
const OwnFile kOwnFiles[] = {
    {&dxpBinDir, "libbex.so"},  {&dxpBinDir, "bxscanuse"},      {&dxpBinDir, "bxscanuse.so"},
    {&dxpBinDir, "bxscannet"},  {&dxpBinDir, "bxscannet.so"},   {&dxpCfgDir, "Bex.tmp"},
    {&dxpCfgDir, "SingleUserMode"}, {&kNoDir, "bex.log"}, {&kNoDir, "bex.log.bak"},
};

const char *const kInstallLogHeader = "# File created by BEX: ";

std::string quotedIfBlank(const std::string &s) {
  return s.find(' ') != std::string::npos ? "\"" + s + "\"" : s;
}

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

int spawnAndWait(const std::string &program, const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 127 << 8;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127 << 8;
  return status;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// Deletes what the directory `name` below parentFd holds, then (unless keep) the directory;
// path is its name for the messages. Links are never followed, not even one swapped in.
bool deleteTreeAt(int parentFd, const std::string &name, const std::string &path, bool recursive, bool keep) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool result = true;
  {
    const int listFd = dup(fd);
    DIR *d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (d == nullptr) {
      if (listFd >= 0) close(listFd);
      close(fd);
      return false;
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string &entry : names) {
      const std::string entryPath = makeFileName(path, entry);
      struct stat st;
      if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = false;
        continue;
      }
      if (S_ISDIR(st.st_mode) && recursive) {
        if (!deleteTreeAt(fd, entry, entryPath, true, keep)) result = false;
        continue;
      }
      bexLog("DEL: " + entryPath);
      const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
      if (unlinkat(fd, entry.c_str(), flags) != 0) result = false;
    }
  }
  close(fd);
  if (keep) return result;
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
  bexLog("RMDIR: " + path);
  return result;
}

// Opens dir as a directory, each component below the first without following a link.
int openDirNoFollow(const std::string &dir) {
  if (dir.empty()) return -1;
  int fd = open(dir[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (fd >= 0 && start < dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    const std::string part = dir.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// deleteTree of root/sub: the parent of the last component opened link by link.
bool deleteBelow(const std::string &root, const std::string &sub, bool recursive, bool keep) {
  std::string full = sub.empty() ? root : makeFileName(root, sub);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const size_t slash = full.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  FdCloser parentFd{openDirNoFollow(parent)};
  if (parentFd.fd < 0) return false;
  return deleteTreeAt(parentFd.fd, name, full, recursive, keep);
}

}  // namespace

void setupBexBinPath(const std::string dest) {
  std::string value = makeFileName(dest, "bin");
  if (const char *old = std::getenv("LD_LIBRARY_PATH")) value += std::string(":") + old;
  setenv("LD_LIBRARY_PATH", value.c_str(), 1);
}

int myExec(const std::string &program, const std::vector<std::string> &arguments) {
  std::string command = quotedIfBlank(program);
  for (const std::string &a : arguments) command += " " + a;
  command += " >/dev/null 2>&1";
  const int status = spawnAndWait(program, arguments);
  bexLog("Exec '" + command + "' returned " + std::to_string(status));
  return status;
}

int myExec(const std::string program, const std::string arguments) {
  return myExec(program, splitAtBlanks(arguments));
}

bool isNonFatalOk(int result) { return result == 0 || ignoreNonFatalErrors; }

int stopBexBeforeUpdate(const std::string &dest, bool disableFirst, bool stopFileScanner) {
  const std::string fs = makeFileName(dest, bxscanfsExe), cfg = makeFileName(dest, bxscancfgExe);
  int result = 0;
  auto go = [&result] { return ignoreUpdateErrors || isNonFatalOk(result); };
  if (stopFileScanner) result = myExec(fs, "-shutdown");
  if (disableFirst && go()) result = myExec(cfg, "-disable all");
  if (go()) result = myExec(cfg, "-shutdown all -timeout 60 -force");
  if (go()) result = myExec(cfg, "-shutdown all -timeout 120");
  return ignoreUpdateErrors || isNonFatalOk(result) ? 0 : 7;
}

std::string readCommonTracePath(const char *propertiesPath) {
  FILE *f = propertiesPath != nullptr ? std::fopen(propertiesPath, "re") : nullptr;
  if (f == nullptr) return "";
  static const char kKey[] = "common_trace_path=";
  char line[999];
  std::string value;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    value = line + sizeof kKey - 1;
    while (!value.empty() && std::strchr(" \t\n\v\f\r", value.back()) != nullptr) value.pop_back();
    break;
  }
  std::fclose(f);
  return value;
}

int updateCommonTracePath(Installer &installer, const std::string &dest) {
  const std::string common = getOrvaneCommonDir();
  int r = createPathNew(installer, common, OrvaneCommonDirMode, nullptr);
  bexLog("Updated Orvane Common Dir='" + common + "' result=" + std::to_string(r));
  const std::string bexCommon = makeFileName(common, bexCommonDir);
  const std::string logs = makeFileName(bexCommon, logDir);
  r = createPathNew(installer, logs, CommonLogDirMode, nullptr);
  bexLog("Updated BEX Common Logs Dir='" + logs + "' result=" + std::to_string(r));
  if (!applySingleUserMode) return 0;
  const bool a = changeFileMode(installer, bexCommon, CommonLogDirMode) == 0;
  const bool b = changeFileMode(installer, logs, CommonLogDirMode) == 0;
  const int result = a && b ? 0 : 13;
  const std::string old = readCommonTracePath(makeFileName(dest, "config/Bex.properties").c_str());
  if (!old.empty() && old != logs) {
    bexLog("Updating logs dir='" + old + "'");
    int count = 0;
    (void)createPathNew(installer, old, CommonLogDirMode, &count);
    std::string current = old;
    for (int i = 0; i < count && !current.empty(); ++i) {
      (void)changeFileMode(installer, current, CommonLogDirMode);
      const size_t slash = current.rfind('/');
      if (slash == std::string::npos) break;
      current.erase(slash);
    }
  }
  return result;
}

int setCommonTracePath(Installer &installer, const std::string &dest) {
  const std::string common = getOrvaneCommonDir();
  (void)updateCommonTracePath(installer, dest);
  const std::string logs = makeFileName(makeFileName(common, bexCommonDir), logDir);
  setupBexBinPath(dest);
  // The directory travels as one argument, whatever it holds.
  const int status = myExec(makeFileName(dest, bxscancfgExe), std::vector<std::string>{"-s", "common_trace_path", logs});
  bexLog("Setting common trace path='" + common + "' result=" + std::to_string(status));
  return status;
}

int deleteFile(const std::string &path) {
  bexLog("DEL: " + path);
  return std::remove(path.c_str()) == 0 ? 0 : -1;
}

bool deleteTree(const std::string dir, bool recursive, bool keepDirectories) {
  return deleteBelow(dir, "", recursive, keepDirectories);
}

int clearAndRemoveDir(Installer &, const std::string &root, const std::string &sub, bool recursive) {
  (void)deleteBelow(root, sub, recursive, false);
  return 0;
}

int clearAndRemoveFiles(Installer &, const std::string &root, const std::string &sub, bool recursive) {
  (void)deleteBelow(root, sub, recursive, true);
  return 0;
}

bool cleanFilesFromList(const std::string *listPath) {
  FILE *f = listPath != nullptr ? std::fopen(listPath->c_str(), "re") : nullptr;
  if (f == nullptr) return false;
  bool result = false;
  char line[1024];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    line[std::strcspn(line, "\n")] = '\0';
    bexLog(std::string("RM FILE: ") + line);
    (void)unlink(line);
    result = true;
  }
  std::fclose(f);
  if (result) (void)unlink(listPath->c_str());
  return result;
}

FmError extractFromDXP(Installer &installer, ZipFile &zip, const std::string &root, const std::string &sub,
                       unsigned mode, FILE *installLog) {
  return extractFiles(installer, zip, dxpFileRoot + sub + "/", makeFileName(root, sub), mode, nullptr, installLog);
}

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
    load_indexed_files(*installLogPath, indexed);
    (void)createPath(installer, *installLogPath, 0755);
    const int fd = open(installLogPath->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bex_file_handle = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (bex_file_handle != nullptr) std::fprintf(bex_file_handle, "%s%s\n", kInstallLogHeader, bexBuildString);
    else bexLog("Warning! Failed to create install log file: " + *installLogPath);
  }
  int rc;
  {
    UmaskScope mask(globalFilesUmask);
    rc = extractFromDXP(installer, zip, home, dxpBinDir, 0755, bex_file_handle);
    if (rc == 0) rc = extractFromDXP(installer, zip, home, dxpPropertiesDir, 0755, bex_file_handle);
  }
  if (rc == 0) {
    std::string skip;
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
    std::fclose(bex_file_handle);
    bex_file_handle = nullptr;
    if (installLogPath != nullptr) {
      load_indexed_files(*installLogPath, indexed);
      fix_indexed_files(ini, indexed);
      save_indexed_files(*installLogPath, indexed);
    }
  }
  if (rc != 0) {
    bexLog("File extraction failed, error = " + std::to_string(rc) + " (" + fmErrorToString(rc) + ")");
    if (installLogPath != nullptr) (void)unlink(installLogPath->c_str());
  }
  return rc;
}

void load_indexed_files(const std::string &path, std::set<std::string> &files) {
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) return;
  for (const std::string &l : lines)
    if (!l.empty() && l[0] != '#') files.insert(l);
}

void save_indexed_files(const std::string &path, const std::set<std::string> &files) {
  std::string text = std::string(kInstallLogHeader) + bexBuildString + "\n";
  for (const std::string &name : files) text += name + "\n";
  (void)bexReplaceFile(path, text);
}

void fix_indexed_files(const BexIni &ini, std::set<std::string> &files) {
  for (const OwnFile &o : kOwnFiles) {
    const std::string dir = *o.dir != nullptr ? makeFileName(ini.homeDirectory, *o.dir) : ini.homeDirectory;
    files.insert(makeFileName(dir, o.name));
  }
}

void apply_fix_to_bex_files(const BexIni &ini, const std::string &path) {
  std::set<std::string> files;
  load_indexed_files(path, files);
  fix_indexed_files(ini, files);
  save_indexed_files(path, files);
}

FmError makeDirectory(Installer &installer, const std::string &root, const std::string &sub, unsigned mode) {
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

bool isInstallationCompatible(bool local, const std::string &home) {
  const int t = getExistingInstallType(home);
  if (t == 0 || (t == 1 && local) || (t == 2 && !local)) return true;
  bexLog("*** Error: incompatible install type");
  bexLog(std::string("BEX already installed as ") + getInstallTypeName(t == 1) + " in " + home);
  return false;
}

int updateVariablesInScriptFile(const std::string &scriptName, const std::string &dest, const std::string &commonDir) {
  const std::string path = makeFileName(dest, makeFileName(auxDirInstall, scriptName));
  bexLog("Updating file with variables " + path);
  if (access(path.c_str(), F_OK) != 0) {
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
