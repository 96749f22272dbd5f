// Upgrade of an existing installation, or registration of the exploiter only when the installed
// component is not older than the package.
#include <cstdio>

#include "bex_fileops.h"
#include "bex_flow_common.h"
#include "bex_flows.h"
#include "bex_settings.h"
#include "bex_text.h"

namespace {

// Brings an installed component up to the package's level, or only registers the exploiter when
// the package is older. An upgrade stops BEX, sets the old properties tree aside, extracts the
// package, merges Bex.properties and carries its trace settings into the trace properties. A
// single rc runs through updateExistingInstallation: once it is nonzero the later steps are
// skipped, up to the flag file and the restart, which do not depend on it. The INI file is saved
// last of the guarded steps, so it records only an upgrade that went through.
const char *const kUpgradeScripts[] = {"rmdirs.bat", "bxscancfg.sh", "rmdirs.sh", "createlib.sh", "removelib.sh"};

// The text from the line's first "=" on becomes "=" value (a line without "=" gets it appended).
void setLineValue(std::string &line, const std::string &value) {
  const size_t sep = findKeyValSeparator(line);
  if (sep != std::string::npos) line.erase(sep);
  line += "=" + value;
}

bool isUpgrade(const BexIni &installed, const BexIni &package) {
  // The version decides first and the build date only between equal versions. An equal date counts
  // as an upgrade too, so installing the same build again extracts its files anew.
  const int cmp = installed.version.compare(package.version);
  return cmp < 0 || (cmp == 0 && convertBuildDate(package.buildDate) - convertBuildDate(installed.buildDate) >= 0);
}

// Trace settings read from Bex.properties, handed on to updateTraceProperties.
struct Carried {
  std::string traceLevel, traceFilePath, traceFile;
};

// Merges Bex.properties; false when it could not be read (rc 1).
bool mergeBexProperties(Installer &installer, const std::string &path, const std::string &home, const BexIni &package,
                        Carried &carried) {
  bexLog("Customizing properties file: " + path);
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) {
    bexLog("Could not load property file");
    return false;
  }
  // Read before the tokens are replaced, so these are the values as the file on disk holds them.
  carried = {getValueForKey(lines, "trace_level"), getValueForKey(lines, "trace_file_path"),
             getValueForKey(lines, "trace_file")};
  if (std::string *version = findKeyInText(lines, "version")) {
    const int *p = package.version.parts;
    // Four ints take at most 11 characters each, with three dots and the terminator 48 in all, so
    // the text fits.
    char text[80];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
    setLineValue(*version, text);
  }
  // The pointer into lines is used before anything is appended, as push_back may move the strings.
  // The same holds for the version line above.
  if (std::string *date = findKeyInText(lines, "build_date")) setLineValue(*date, package.buildDate);
  else lines.push_back("build_date=" + package.buildDate);
  // Defaults are added before the tokens are replaced, because their values contain tokens. With
  // home /opt/bex, "$(BEX_ConfigRootDirectory)$(FileSeparator)cache_data" becomes
  // /opt/bex/cache_data.
  for (const BexPropertyDefault *row = BexPropertiesUpdate; row->key != nullptr; ++row)
    if (findKeyInText(lines, row->key) == nullptr) lines.push_back(std::string(row->key) + "=" + row->value);
  searchAndReplaceString(lines, tokenBexDestDir, home);
  searchAndReplaceString(lines, tokenBexCfgRoot, home);
  searchAndReplaceString(lines, tokenOrvaneCommonDir, getOrvaneCommonDir());
  searchAndReplaceString(lines, "$(FileSeparator)", "/");
  searchAndReplaceString(lines, "$(fscanner_mode)", fileScannerMode);
  // The file rewritten (a link's target) is journalled first, so that a rollback undoes the merge.
  const std::string written = textFileWritten(path);
  // Without a backup the merge could not be undone, so nothing is written. An empty name is a link
  // that leads nowhere.
  if (written.empty() || backupFile(installer, written) != 0) {
    bexLog("Could not back up property file " + written);
    return false;
  }
  if (saveTextFile(lines, path) != 0) bexLog("Could not save property file");
  bexLog("Looking for Trace Dir");
  if (const std::string *dir = findKeyInText(lines, "trace_file_path")) {
    const size_t sep = findKeyValSeparator(*dir);
    if (sep != std::string::npos) bexLog("Trace Dir: " + dir->substr(sep + 1));
  }
  return true;
}

int updateTraceProperties(const std::string &path, const Carried &carried) {
  bexLog("Customizing property file: " + path);
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) {
    bexLog("Could not load property file");
    return 1;
  }
  // A trace_file_path of /var/log and a trace_file of t.log give /var/log/t.log. This sets the
  // value only where the key exists.
  setValueForKey(lines, "handlers.traceFile.fileName", carried.traceFilePath + "/" + carried.traceFile);
  // The leading part of the logger keys varies, so they are found by their common ending; a trace
  // level MAX is written as DEBUG_MAX.
  searchStringInKeyAndReplaceValue(lines, ".loggers.trcLogger.level", "DEBUG_" + carried.traceLevel);
  const int rc = saveTextFile(lines, path);
  bexLog(rc != 0 ? "Could not save property file" : "File saved successfully");
  return rc;
}

}  // namespace

// installed is updated in place and written to the INI file only if every guarded step succeeded.
// logFile is passed on to the extraction and to the creation of the flag file.
int updateExistingInstallation(Installer &installer, BexIni &installed, BexIni &package, const std::string *logFile,
                               bool disableFirst) {
  const std::string &h = installed.homeDirectory;
  const std::string c = makeFileName(h, dxpCfgDir);
  const std::string flag = makeFileName(c, "SingleUserMode");
  // Decided once, before installed takes over the package's version below; asked again later, the
  // comparison would give a different answer.
  const bool upgrade = isUpgrade(installed, package);
  const std::string &id = package.exploiters;
  (void)applySingleUserModeFlagFile(flag);
  int rc = 0;
  // Set when installed differs from what the INI file holds, so that an unchanged one is not
  // rewritten.
  bool changed = false;
  if (!upgrade) {
    bexLog("Installed BEX is not older than this version, updating exploiters only");
  } else {
    bexLog("Installed BEX is older, performing upgrade");
    setupBexBinPath(h);
    // If BEX cannot be stopped, the properties tree stays in place and nothing is extracted over a
    // running component.
    rc = stopBexBeforeUpdate(h, disableFirst, true);
    if (rc != 0) bexLog("Cannot stop BEX for update");
    // The old properties tree is moved aside (a rollback brings it back), else deleted.
    if (rc == 0 && (!installer.backupOnOverwrite ||
                    backupByRename(installer, makeFileName(h, dxpPropertiesDir)) != 0))
      (void)clearAndRemoveDir(installer, h, dxpPropertiesDir, true);
    if (rc == 0) {
      // Runs after the old properties tree is out of the way, so that files of the former version
      // do not mix with the new ones.
      rc = extractBexFiles(dxpPackage, installer, installed, false, logFile);
      if (rc != 0) bexLog("File extraction failed");
    }
    if (rc == 0) {
      Carried carried;
      if (!mergeBexProperties(installer, makeFileName(c, bexProps), h, package, carried)) {
        rc = 1;
      } else {
        // Needs the values the merge has just filled into carried, hence only after it succeeded.
        rc = updateTraceProperties(makeFileName(c, traceProps), carried);
        if (!localInstall) {
          const std::string common = getOrvaneCommonDir();
          for (const char *script : kUpgradeScripts) (void)updateVariablesInScriptFile(script, h, common);
        }
      }
    }
    installed.version = package.version;
    changed = true;
  }
  // Only the result 11 stops the registration; other results of the trace path update are passed
  // over.
  if (rc == 0 && !localInstall && updateCommonTracePath(installer, h) == 11) rc = 11;
  // An upgrade adds the exploiter without looking whether it is listed; otherwise a listed one is
  // left alone and the INI file may need no change.
  if (rc == 0 && (upgrade || !isExploiterInBexIni(installed, id))) {
    if (skipExploiterRegistration) {
      bexLog("Exploiter registration skipped");
    } else {
      bexLog("Adding exploiter " + id + " to INI file");
      (void)addExploiterToBexIni(installed, id);
      changed = true;
    }
  }
  if (rc == 0 && (upgrade || convertBuildDate(package.buildDate) > convertBuildDate(installed.buildDate))) {
    bexLog("Updating BuildDate informations to: " + package.buildDate);
    installed.buildDate = package.buildDate;
    changed = true;
  }
  if (rc == 0 && changed) {
    rc = saveBexIni(installer, installed);
    if (rc != 0) bexLog("*** Error: could not add exploiter to INI file.");
  }
  // Reached after a failure as well, so a failed upgrade does not lose the single user mode flag.
  createSingleUserModeFlagFile(installer, flag, logFile);
  if (upgrade) {
    // BEX was asked to stop for the upgrade, so it is enabled again even when rc is nonzero. A
    // failure here is logged and leaves rc as it was.
    const int status = myExec(makeFileName(h, bxscancfgExe), "-enable all");
    if (status != 0) bexLog("*** Error: could not restart BEX.");
  }
  return rc;
}
