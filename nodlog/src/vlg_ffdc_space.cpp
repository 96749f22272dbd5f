// The disk quota of first-failure data capture: the space used under the base directory, the
// quota check with its warnings and policies, and the clean-up of the oldest files. The walks
// use lstat and follow no links, so a link loop cannot keep them going, and the clean-up
// deletes only regular files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bry_string.h"
#include "vlg_ffdc.h"
#include "vlg_ffdc_intl.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

namespace {

struct FileEntry {
  int64_t size;
  int64_t modifyTime;
  std::string path;
};

// Calls visit(path, stat) for every regular file under dir, recursively; a directory that
// cannot be opened gives nothing, a listing stops at the first entry that cannot be read.
template <class Visit>
void walk(const std::string &dir, Visit &visit) {
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  for (;;) {
    struct dirent *e = ::readdir(d);
    if (e == nullptr) break;
    if (BryStringCmp(e->d_name, ".") == 0 || BryStringCmp(e->d_name, "..") == 0) continue;
    std::string path = dir + (dir.empty() || dir.back() != '/' ? "/" : "") + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) break;
    if (S_ISDIR(st.st_mode))
      walk(path, visit);
    else if (S_ISREG(st.st_mode))
      visit(path, st);
  }
  ::closedir(d);
}

const char *nameOf(VlgObject handler) { return handler->name != nullptr ? handler->name : ""; }

}  // namespace

int64_t vlgCountFFDCSpaceUsed(const char *dir) {
  if (dir == nullptr) return 0;
  int64_t used = 0;
  auto add = [&used](const std::string &, const struct stat &st) { used += st.st_size; };
  walk(std::string(dir), add);
  return used;
}

int vlgFFDCCleanup(VlgObject handler) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || v->baseDir == nullptr) return 0;
  // Never empty the whole file system on a mistyped base directory.
  std::string base(v->baseDir);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/" || base.empty()) return 0;

  const int64_t target = static_cast<int64_t>(static_cast<double>(v->maxDiskSpace) * v->firstWarning);
  int64_t excess = vlgCountFFDCSpaceUsed(base.c_str()) - target;
  if (excess <= 0) return 1;
  if (v->warnOnDiskSpace == 1)
    vlgIntlLogVA(VLG_LEVEL_WARN, 155, kVlgMessages[155], VLG_PARM_STRING, v->baseDir,
                 VLG_PARM_FLOAT, v->firstWarning * 100.0, VLG_PARM_LONG, v->maxDiskSpace,
                 VLG_PARM_LONG, excess, VLG_PARM_STRING, nameOf(handler), VLG_PARM_END);

  std::vector<FileEntry> files;
  files.reserve(16);
  auto list = [&files](const std::string &path, const struct stat &st) {
    // A path cut to fit its entry could name another file: such a file is left alone.
    if (path.size() > kVlgFFDCPathMax) return;
    files.push_back({static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime), path});
  };
  walk(base, list);
  if (files.empty()) return 0;
  std::stable_sort(files.begin(), files.end(), [](const FileEntry &a, const FileEntry &b) {
    return a.modifyTime < b.modifyTime;
  });
  bool allDeleted = true;
  for (const auto &f : files) {
    if (excess <= 0) break;
    if (::unlink(f.path.c_str()) != 0) allDeleted = false;
    excess -= f.size;
  }
  return allDeleted && excess <= 0 ? 1 : 0;
}

int vlgIsFFDCSpaceAvailable(VlgObject handler, int64_t needed) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr) return 0;
  const int64_t used = vlgCountFFDCSpaceUsed(v->baseDir);
  const double first = static_cast<double>(v->maxDiskSpace) * v->firstWarning;
  const double second = static_cast<double>(v->maxDiskSpace) * v->secondWarning;
  const double usedD = static_cast<double>(used);
  if (v->warnOnDiskSpace == 1 && (usedD >= first || usedD >= second)) {
    const double percent = (usedD >= second ? v->secondWarning : v->firstWarning) * 100.0;
    vlgIntlLogVA(VLG_LEVEL_WARN, 160, kVlgMessages[160], VLG_PARM_FLOAT, percent, VLG_PARM_LONG,
                 v->maxDiskSpace, VLG_PARM_LONG, used, VLG_PARM_LONG, needed, VLG_PARM_STRING,
                 nameOf(handler), VLG_PARM_END);
  }
  if (used + needed <= v->maxDiskSpace) return 1;
  const char *policy = v->quotaPolicy != nullptr ? v->quotaPolicy : "";
  if (BryStringCmp(policy, "QUOTA_IGNORE") == 0) return 1;
  if (BryStringCmp(policy, "QUOTA_AUTODELETE") == 0) {
    int ok = vlgFFDCCleanup(handler);
    if (ok == 0 && v->warnOnDiskSpace == 1)
      vlgIntlLogVA(VLG_LEVEL_WARN, 154, kVlgMessages[154], VLG_PARM_STRING, v->baseDir,
                   VLG_PARM_FLOAT, v->firstWarning * 100.0, VLG_PARM_LONG, v->maxDiskSpace,
                   VLG_PARM_STRING, nameOf(handler), VLG_PARM_END);
    return ok;
  }
  if (BryStringCmp(policy, "QUOTA_SUSPEND") == 0) {
    vlgIntlLogVA(VLG_LEVEL_ERROR, 161, kVlgMessages[161], VLG_PARM_STRING,
                 v->baseDir != nullptr ? v->baseDir : "NULL", VLG_PARM_LONG, used,
                 VLG_PARM_STRING, nameOf(handler), VLG_PARM_LONG, v->maxDiskSpace, VLG_PARM_END);
    return 0;
  }
  return 0;
}
