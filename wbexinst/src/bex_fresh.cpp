// Fresh installation of the component into a directory without a registered installation.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "bex_beneath.h"
#include "bex_flow_common.h"
#include "bex_flows.h"
#include "bex_settings.h"
#include "bex_text.h"

namespace {

// Installs the component into its home directory in a chain of steps tied together by rc:
// extraction, extra directories, the library link, property files, scripts, the saved record and
// the install type file. Once rc is nonzero the later steps in that chain are skipped, and nothing
// already done is undone here. The helpers for the single-user flag and the install log are shared
// with other flows. Paths placed in the install log are appended one per line.
const char *const kXercesLink = "libxerces-c.so.26";
const char *const kXercesTarget = "libxerces-c.so.26.2";
const char *const kSingleUserFlag = "SingleUserMode";
const char *const kInstallScripts[] = {"rmdirs.bat", "bxscancfg.sh", "rmdirs.sh", "createlib.sh", "removelib.sh"};

struct Token {
  const char *token;
  std::string value;
};

// Loads a property file, replaces the tokens in order and saves it; 0, 1 not readable, or the
// save result.
int customizeProperties(const std::string &path, const std::vector<Token> &tokens) {
  bexLog("Customizing property file: " + path);
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) {
    bexLog("Could not load property file");
    return 1;
  }
  // The order counts: a value put in by one token is searched again for the tokens after it.
  for (const Token &t : tokens) searchAndReplaceString(lines, t.token, t.value);
  const int rc = saveTextFile(lines, path);
  if (rc != 0) bexLog("Could not save property file");
  return rc;
}

// The install log opened for appending, never through a link; null when it cannot be.
FILE *openForAppend(const std::string &path) {
  const int fd = bexOpenFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  FILE *f = fd >= 0 ? fdopen(fd, "a") : nullptr;
  // fdopen takes over the descriptor only when it succeeds, so a failed one leaves it to be closed
  // here.
  if (f == nullptr && fd >= 0) close(fd);
  return f;
}

}  // namespace

bool applySingleUserModeFlagFile(const std::string &flagPath) {
  // Opening tests that the file can be read, not just that it exists. Its contents are never
  // looked at, so an empty file is enough.
  const int fd = bexOpenFile(flagPath, O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  bexLog("Single user mode file found");
  setSingleUserModeSettings();
  applySingleUserMode = true;
  return true;
}

// createPath stops before the last component, so it makes the directories above the log and not
// the log itself. Its result is ignored because the open that follows shows whether they are
// usable.
bool appendToInstallLog(Installer &installer, const std::string *logFile, const std::string &path) {
  if (logFile == nullptr) return false;
  (void)createPath(installer, *logFile, 0755);
  FILE *log = openForAppend(*logFile);
  if (log == nullptr) return false;
  std::fprintf(log, "%s\n", path.c_str());
  // fprintf only fills a buffer, so a full disk may show up no earlier than this close.
  return std::fclose(log) == 0;
}

// Returns nothing: a failure is logged but cannot change the result of the installation. The
// install log gets its line only after the file was created.
void createSingleUserModeFlagFile(Installer &installer, const std::string &flagPath, const std::string *logFile) {
  if (!createSingleUserModeFile) return;
  bexLog("Creating single user mode flag file: " + flagPath);
  const int fd = bexOpenFile(flagPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    bexLog("Unable to create single user mode flag file");
    return;
  }
  close(fd);
  (void)appendToInstallLog(installer, logFile, flagPath);
}

// Returns 0 on success, otherwise the code of the first step that failed, or 11 from the trace
// path step at the end.
int performFreshInstallation(Installer &installer, BexIni &record, const std::string *logFile, bool registerExploiter) {
  const std::string &d = record.homeDirectory;
  const std::string c = makeFileName(d, dxpCfgDir);
  const std::string flag = makeFileName(c, kSingleUserFlag);
  (void)applySingleUserModeFlagFile(flag);
  bexLog("Performing fresh install on " + d + " (config=" + c + ")");
  int rc = extractBexFiles(dxpPackage, installer, record, true, logFile);
  if (rc == 0) {
    // The block limits how long mask lives, so it covers this makeDirectory and not the steps
    // after it.
    UmaskScope mask(globalFilesUmask);
    rc = makeDirectory(installer, d, cacheDir, isUserAdministrator() ? CacheDirRootMode : 0770);
    if (rc != 0) bexLog(std::string("Cannot create subdir: ") + cacheDir);
  }
  if (rc == 0) {
    UmaskScope mask(globalFilesUmask);
    rc = makeDirectory(installer, makeFileName(d, dxpBinDir), etcDir, EtcDirMode);
    if (rc != 0) bexLog(std::string("Cannot create subdir: ") + etcDir);
  }
  if (rc == 0) {
    rc = createExtraDirectories(installer, d);
    if (rc != 0) bexLog("Cannot create extra directories!");
  }
  const std::string bin = makeFileName(d, dxpBinDir);
  const std::string link = makeFileName(bin, kXercesLink), linkTarget = makeFileName(bin, kXercesTarget);
  // The first attempt fails when something already has the link's name. That entry is removed and
  // the link tried once more; a directory there survives bexRemoveFile, so the second attempt
  // fails too and rc becomes -1.
  if (rc == 0 && bexMakeLink(linkTarget, link) != 0) {
    (void)bexRemoveFile(link);  // whatever stands there, a link itself
    if (bexMakeLink(linkTarget, link) != 0) {
      bexLog("Unable to create symlink " + linkTarget);
      rc = -1;
    }
  }
  if (rc == 0)
    rc = customizeProperties(makeFileName(c, bexProps), {{tokenBexDestDir, d},
                                                          {tokenBexCfgRoot, d},
                                                          {"$(FileSeparator)", "/"},
                                                          {"$(fscanner_mode)", fileScannerMode}});
  // Both tokens receive the home directory, as in the file before. This file gets neither the
  // separator nor the scanner mode.
  if (rc == 0) rc = customizeProperties(makeFileName(c, traceProps), {{tokenBexDestDir, d}, {tokenBexCfgRoot, d}});
  if (rc == 0) {
    const std::string common = getOrvaneCommonDir();
    // Results are dropped on purpose of the cast: a script that cannot be updated does not stop
    // the installation.
    for (const char *script : kInstallScripts) (void)updateVariablesInScriptFile(script, d, common);
  }
  if (rc == 0 && registerExploiter) {
    if (skipExploiterRegistration) record.exploiters.clear();
    // The colon is added in both cases: a cleared list becomes ":", and "a" becomes "a:".
    record.exploiters += ":";
    {
      UmaskScope mask(globalFilesUmask);
      (void)createPath(installer, getBexIniFilename(localInstall), 0755);
    }
    // The directories above the ini file are made just before, with errors ignored, so this result
    // alone decides whether the step worked.
    rc = saveBexIni(installer, record);
  }
  if (rc == 0) {
    const std::string typeFile = makeFileName(makeFileName(d, auxDirInstall), installProps);
    // A log that cannot be opened leaves log null, which drops its lines without failing the
    // installation.
    FILE *log = logFile != nullptr ? openForAppend(*logFile) : nullptr;
    const int fd = bexOpenFile(typeFile, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      bexLog("Could not create file " + typeFile);
      rc = -1;
    } else {
      const std::string line = std::string(keyInstallType) + "=" + getInstallTypeName(localInstall) + "\n";
      const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      // close comes first in the condition so that it runs even after a short write; either
      // failure sets rc to -1.
      if (close(fd) != 0 || !ok) {
        bexLog("Could not create file " + typeFile);
        rc = -1;
      } else if (log != nullptr) {
        std::fprintf(log, "%s\n", typeFile.c_str());
      }
    }
    if (log != nullptr) {
      // The link was made several steps earlier and is listed here, whether or not the type file
      // could be written.
      std::fprintf(log, "%s\n", link.c_str());
      std::fclose(log);
    }
  }
  // Not tied to rc, so the flag file is created on request even after a failed step.
  createSingleUserModeFlagFile(installer, flag, logFile);
  // 11 << 8 is 2816, the form in which a wait status carries exit code 11. Only that value becomes
  // a return code of 11; any other result leaves rc at 0.
  if (rc == 0 && !localInstall && setCommonTracePath(installer, d) == 11 << 8) rc = 11;
  return rc;
}
