// Removal of an exploiter, and of the component with its last exploiter.
#include <cerrno>
#include <sys/stat.h>

#include "bex_beneath.h"
#include "bex_flows.h"
#include "bex_settings.h"

namespace {

// Removes one exploiter from the installed component, and deletes the component itself once no
// exploiter is left. performUninstall first updates the exploiter list, then stops BEX, deletes
// the files named in the install log and walks the directories that treeSteps orders for it.
// Single deletions may fail without ending the walk; whether the removal was whole is judged at
// the end from the list's result and the refusal count.
enum class Step { Clear, ClearRecursive, Rmdir };
struct TreeStep {
  Step step;
  std::string name;  // relative to the home directory; empty for the home itself
};

const char *const kScannerDirs[] = {"bxscanhw", "bxscanuse", "bxscannet", "bxscanfs", "bxscansw", "bxscanvpd"};

// The deletion order of the tree, by whether the install log named files.
std::vector<TreeStep> treeSteps(bool listed) {
  const std::string k = makeFileName(auxDirInstall, "KPD_CLI"), p = makeFileName(k, interp),
                    m = makeFileName(p, "msg_cat"), e = makeFileName(dxpBinDir, etcDir);
  const Step gone = listed ? Step::Rmdir : Step::Clear;  // directories the log's files emptied
  // Children come before their parents, because a directory can only be removed once it is empty;
  // the home directory is therefore the last step.
  std::vector<TreeStep> steps = {{Step::Clear, "_uninst"},
                                 {gone, makeFileName(p, "bin")},
                                 {gone, makeFileName(p, "lib")},
                                 {gone, makeFileName(m, "C")},
                                 {Step::Clear, m},
                                 {Step::Clear, p},
                                 {Step::Clear, k},
                                 {Step::Clear, auxDirInstall}};
  // The scanner directories lie inside bin/etc, so they go before it.
  for (const char *s : kScannerDirs) steps.push_back({Step::Clear, makeFileName(e, s)});
  steps.push_back({Step::Clear, e});
  steps.push_back({gone, makeFileName(dxpBinDir, dxpBinPluginsDir)});
  steps.push_back({gone, makeFileName(dxpBinDir, dxpBinCustomScannersDir)});
  steps.push_back({gone, dxpBinDir});
  steps.push_back({Step::ClearRecursive, dxpPropertiesDir});
  if (!listed) steps.push_back({Step::Clear, makeFileName(dxpCfgDir, dxpCfgXssDir)});
  steps.push_back({Step::ClearRecursive, dxpCfgDir});
  steps.push_back({Step::Clear, logDir});
  steps.push_back({Step::ClearRecursive, cacheDir});
  // With a listed log the home is only removed if empty, so files the installer did not name there
  // survive.
  steps.push_back({gone, ""});
  return steps;
}

}  // namespace

// installLogPath may be null; the file list then comes without a log. Returns 0, the code of a
// failed save or stop, or 10 when something was left behind.
int performUninstall(Installer &installer, BexIni &installed, BexIni &request, const std::string *installLogPath) {
  const std::string &id = request.exploiters;
  const std::string &h = installed.homeDirectory;
  if (!isExploiterInBexIni(installed, id)) {
    bexLog("BEX not installed for exploiter " + id + ", nothing to do");
    // ":" is the list without entries. An unknown exploiter normally ends here with success, but
    // with nobody registered the component is removed all the same.
    if (installed.exploiters != ":") return 0;
    bexLog("Exploiter list empty, ok to remove anyway");
  }
  // A positive result means other exploiters still use the component, so its files stay and only
  // the INI file is saved.
  if (removeExploiterFromBexIni(installed, id) > 0) {
    bexLog("Exploiter list not empty, updating INI file only");
    return saveBexIni(installer, installed);
  }
  setupBexBinPath(h);
  // A BEX that cannot be stopped ends the uninstall before any file is deleted. The shortened list
  // has not been saved at this point, so the INI file still names the exploiter.
  if (const int rc = stopBexBeforeUpdate(h, false, true); rc != 0) {
    bexLog("Could not shutdown BEX.");
    return rc;
  }
  if (installLogPath != nullptr) apply_fix_to_bex_files(installed, *installLogPath);
  // The count is compared with its value after the deletions, so refusals from earlier work are
  // not blamed on this removal.
  const unsigned refusedBefore = bexRefusalCount();
  bool complete = true;
  const bool listed = cleanFilesFromList(installLogPath, &complete);
  for (const TreeStep &s : treeSteps(listed)) {
    const std::string path = s.name.empty() ? h : makeFileName(h, s.name);
    if (s.step != Step::Rmdir) {
      (void)clearAndRemoveDir(installer, h, s.name, s.step == Step::ClearRecursive);
    } else if (removeDirectory(path.c_str()) != 0 && errno == ENOTDIR) {
      // rmdir on a link fails with ENOTDIR even when the link points to a directory.
      struct stat st;  // a link in the directory's place goes itself
      if (bexStatus(path, &st) == 0 && S_ISLNK(st.st_mode)) (void)bexRemoveFile(path);
    }
  }
  // The log directory lies inside the common BEX directory and has to go first.
  if (!localInstall) {
    const std::string common = getOrvaneCommonDir();
    (void)clearAndRemoveDir(installer, common, makeFileName(bexCommonDir, logDir), false);
    (void)clearAndRemoveDir(installer, common, bexCommonDir, false);
  }
  (void)deleteFile(getBexIniFilename(localInstall));
  // The INI file was deleted just before, since its directory can only be removed when empty.
  const std::string location = getBexIniLocation(localInstall);
  (void)removeDirectory(location.c_str());
  bexLog("RMDIR: " + location);
  // A named file still there, or a link met on the way, is a removal that did not happen.
  if (!complete || bexRefusalCount() != refusedBefore) {
    bexLog("*** Error: the component could not be removed whole from " + h);
    return 10;
  }
  return 0;
}
