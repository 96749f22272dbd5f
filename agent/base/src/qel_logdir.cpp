// The common log directory: the shared log.properties, the agent's subdirectories and the
// space check. The file is shared with the component installer, so its format stays the
// single line "orvane_common_dir=<directory>" without a line break.
#include "qel_logdir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "qel_filereplace.h"
#include "qel_fileutil.h"
#include "qel_logdir_space.h"
#include "qel_proptext.h"
#include "qel_scoped.h"

namespace {

// Finds the common log directory, creates its subdirectories and checks the free space.
// OrvaneCommonDir drives the steps and passes one caller buffer of kQelCommonDirSize bytes through
// them: it is read from the property file, or filled with the default once that file has been
// written, and then serves as the root for the later steps. The returned code tells which step
// failed: 5 for the property file, 2 for a directory, 6 for space.
constexpr char kCfgDir[] = "/etc/kdn/orvane/common/cfg";
constexpr char kPropFile[] = "/etc/kdn/orvane/common/cfg/log.properties";
constexpr char kDefaultDir[] = "/var/kdn/orvane/common";
constexpr char kKey[] = "orvane_common_dir";
constexpr size_t kKeyLength = sizeof kKey - 1;  // 17
constexpr int kDirBits = 0771;
constexpr int kFileBits = 0664;
constexpr uint64_t kNeededBytes = 31457280;

// In the order they are created.
const char *const kSubdirs[] = {"/KAR/logs/agent/trace", "/KAR/logs/agent/message", "/KAR/logs/install/trace",
                                "/KAR/ffdc/agent", "/KAR/scripts/agent"};

struct FreeLine {
  void operator()(char *p) const { std::free(p); }
};

bool isDirectory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectory(const char *path, int mode) { return mkdir(path, static_cast<mode_t>(mode)) == 0; }

// Sets the bits exactly after a successful mkdir: 3, or 2.
int setExactBits(const char *path, int mode) { return chmod(path, static_cast<mode_t>(mode)) == 0 ? 3 : 2; }

}  // namespace

int commonSpaceRule(uint64_t fragmentSize, uint64_t blockSize, uint64_t freeBlocks) {
  // Some file systems report no fragment size; their blocks are then counted in block sizes.
  uint64_t unit = fragmentSize != 0 ? fragmentSize : blockSize;
  if (unit == 0) return 6;
  // Dividing the need avoids the overflow that multiplying blocks by unit could cause. With
  // 4096-byte units the limit is 31457280 / 4096 = 7680 blocks: 7680 gives 0 and 7679 gives 6.
  return freeBlocks >= kNeededBytes / unit ? 0 : 6;
}

// Returns 3 when the directory was created with the exact bits, 4 when the path already existed
// and 2 on failure. Missing parents are created by recursion. Trailing slashes may be cut from
// path in place, so the caller must pass writable memory.
int mkdir_p(char *path, int mode) {
  if (path == nullptr || path[0] == '\0') return 2;
  // The umask cuts the mode given to mkdir (0771 under 022 becomes 0751), so the bits are set
  // again with chmod.
  if (makeDirectory(path, mode)) return setExactBits(path, mode);
  if (errno == EEXIST) return 4;
  if (errno != ENOENT) return 2;
  char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return 2;
  // For "/a/b/" the last slash ends the string; cutting it gives "/a/b", so the parent becomes
  // "/a" and not "/a/b" once more.
  while (slash[1] == '\0') {
    *slash = '\0';
    slash = std::strrchr(path, '/');
    if (slash == nullptr) return 2;
  }
  std::string parent(path, static_cast<size_t>(slash - path));
  if (mkdir_p(parent.data(), mode) != 3) return 2;
  if (!makeDirectory(path, mode)) return 2;
  return setExactBits(path, mode);
}

int OpenLogPropFile(char *buffer) {
  if (buffer == nullptr) return 5;
  std::memset(buffer, 0, kQelCommonDirSize);
  QelFile f(std::fopen(kPropFile, "re"));
  if (!f) return 5;
  char *raw = nullptr;
  size_t capacity = 0;
  bool found = false;
  while (getline(&raw, &capacity, f.get()) >= 0) {
    trimString(raw);
    if (std::strncmp(raw, kKey, kKeyLength) == 0) {
      found = true;
      break;
    }
  }
  // Takes over the buffer getline allocated, which must be freed on every return below, even when
  // no line was read.
  std::unique_ptr<char, FreeLine> line(raw);
  if (!found) return 5;
  char *eq = std::strchr(line.get(), '=');
  if (eq == nullptr) return 5;
  char *value = eq + 1;
  trimString(value);
  size_t length = std::strlen(value);
  // An empty value would put the agent's directories under "/KAR".
  if (length == 0 || length > kQelCommonDirSize - 1) return 5;
  std::memcpy(buffer, value, length + 1);
  return 0;
}

int CreateLogPropFile(char *buffer) {
  if (buffer == nullptr) return 5;
  if (!isDirectory(kCfgDir)) {
    char dir[sizeof kCfgDir];
    std::memcpy(dir, kCfgDir, sizeof kCfgDir);
    if (mkdir_p(dir, kDirBits) == 2) return 5;
  }
  bool written = qelReplaceLinkedFile(kPropFile, [](FILE *f) {
    return std::fputs(kKey, f) >= 0 && std::fputc('=', f) != EOF && std::fputs(kDefaultDir, f) >= 0;
  });
  if (!written) return 5;
  // The buffer is filled only once the file is in place, so a failed write does not hand out a
  // directory that was never recorded.
  std::memset(buffer, 0, kQelCommonDirSize);
  std::memcpy(buffer, kDefaultDir, sizeof kDefaultDir);
  qel_chmod(kPropFile, kFileBits);
  return 0;
}

int CreateCommonDirs(const char *commonDir) {
  if (commonDir == nullptr) return 2;
  for (const char *sub : kSubdirs) {
    char path[kQelCommonDirSize];
    int n = std::snprintf(path, sizeof path, "%s%s", commonDir, sub);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 2;  // refused, never cut
    if (!isDirectory(path) && mkdir_p(path, kDirBits) == 2) return 2;
  }
  return 0;
}

int CheckCommonSpace(const char *commonDir) {
  struct statvfs fs;
  if (commonDir == nullptr || statvfs(commonDir, &fs) != 0) return 6;
  return commonSpaceRule(fs.f_frsize, fs.f_bsize, fs.f_bfree);
}

int OrvaneCommonDir(char *buffer) {
  // Any read failure, including a missing key or an empty or overlong value, leads to the default
  // file replacing what was there.
  if (OpenLogPropFile(buffer) != 0) {
    int rc = CreateLogPropFile(buffer);
    if (rc != 0) return rc;
  }
  int rc = CreateCommonDirs(buffer);
  if (rc != 0) return rc;
  return CheckCommonSpace(buffer);
}
