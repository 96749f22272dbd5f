// Registry file, versions and the common directory.
#include "bex_ini.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bex_beneath.h"
#include "bex_fileops.h"
#include "bex_replace_file.h"
#include "bex_settings.h"
#include "bex_text.h"

// Reads and writes the registry file that records an installation's version, build date, home,
// exploiter list and configuration root, and finds the common directory. loadBexIniFromFile fills
// a BexIni, the exploiter functions change its list in memory, and nothing reaches the disk until
// saveBexIni writes the whole file again. The localInstall setting decides which registry file
// saveBexIni uses. getOrvaneCommonDir works apart from this and also registers the directory it
// returns with bexAddRoot.
const char *const BexIniName = "bex.ini";
const char *const KeyOrvaneCommonDir = "orvane_common_dir";

namespace {

const char *const kBexIniDir = "/etc/bex";
const char *const kCommonCfgDir = "/etc/kdn/orvane/common/cfg";
const char *const kCommonCfgFile = "log.properties";
const char *const kDefaultCommonDir = "/usr/kdn/orvane/common";

const char *const kKeyVersion = "BEX_Version";
const char *const kKeyBuildDate = "BEX_BuildDate";
const char *const kKeyHome = "BEX_HomeDirectory";
const char *const kKeyExploiters = "BEX_Exploiters";
const char *const kKeyConfigRoot = "BEX_ConfigRootDirectory";

// Stands after each id that addExploiterToBexIni writes, the last one included, as in "a:b:".
constexpr char kExploiterSeparator = ':';

// The entry's strings lie in buf, so the directory is copied into the returned string before buf
// goes away. An unknown user shows as a null found even when rc is 0, and gives an empty string.
std::string homeOf(bool byUid, const char *name) {
  struct passwd pw, *found = nullptr;
  std::vector<char> buf(16384);
  const int rc = byUid ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                       : getpwnam_r(name, &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

// The exploiter ids of the list, empty pieces left out.
std::vector<std::string> exploiterIds(const std::string &list) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(kExploiterSeparator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) ids.push_back(list.substr(start, end - start));
    // Steps past the separator. After a last id without one, start lands beyond the end of the
    // list, which ends the loop.
    start = end + 1;
  }
  return ids;
}

}  // namespace

// Compares the parts as numbers and the first difference decides, so 2.1.10 comes after 2.1.9.
int BexVersion::compare(const BexVersion &other) const {
  for (int i = 0; i < 5; ++i)
    if (parts[i] != other.parts[i]) return parts[i] < other.parts[i] ? -1 : 1;
  return 0;
}

// Accepts one to five numbers joined by dots, with white space around them; "2.1." passes, "2.1x"
// does not. Blank text also passes and gives a default BexVersion. *version is written on success
// alone, and may be null for a mere check.
int parseVersionString(const char *text, BexVersion *version) {
  if (text == nullptr) return -1;
  BexVersion v;
  // The character tests are undefined for negative values, which a plain char can hold.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (std::isspace(*p)) ++p;
  for (int part = 0; std::isdigit(*p);) {
    if (part == 5) return -1;  // a sixth part has no place
    long long value = 0;
    for (; std::isdigit(*p); ++p) {
      value = value * 10 + (*p - '0');
      // Checked after each digit, so value stays far below the limit of long long however long the
      // number is.
      if (value > INT_MAX) return -1;
    }
    v.parts[part++] = static_cast<int>(value);
    if (*p != '.') break;
    ++p;  // "." followed by anything but a digit ends the parts
  }
  while (std::isspace(*p)) ++p;
  if (*p != '\0') return -1;
  if (version != nullptr) *version = v;
  return 0;
}

std::string getVersionString(const BexVersion *version) {
  if (version == nullptr) return "";
  const int *p = version->parts;
  char buf[80];
  if (p[4] > 0) std::snprintf(buf, sizeof buf, "%d.%d.%d.%d.%d", p[0], p[1], p[2], p[3], p[4]);
  else std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
  return buf;
}

// Joins the three pairs of digits into one number that can be compared: "23/04/15" becomes 230415.
// Text of another shape gives 0.
long convertBuildDate(const std::string &date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return 0;
  const std::string digits = date.substr(0, 2) + date.substr(3, 2) + date.substr(6, 2);
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : 0;
}

// Asks the user database for the real user id and then for the login name; the HOME variable plays
// no part. The result is empty when both fail.
std::string getHomeDir() {
  std::string home = homeOf(true, nullptr);
  if (!home.empty()) return home;
  const char *login = getlogin();
  return login != nullptr ? homeOf(false, login) : "";
}

// A local installation whose user has no known home falls back to the system directory.
std::string getBexIniLocation(bool local) {
  if (local) {
    const std::string home = getHomeDir();
    if (!home.empty()) return makeFileName(home, ".bex");
  }
  return kBexIniDir;
}

std::string getBexIniFilename(bool local) {
  const std::string dir = getBexIniLocation(local);
  return dir.empty() ? "" : makeFileName(dir, BexIniName);
}

// Returns 0, 1 when the file cannot be read, 2 when version, exploiters or home is missing, and 3
// for a malformed version. Fields are filled as their lines are read, so after 2 or 3 ini may be
// partly set. Build date and configuration root are optional, and of repeated keys the last one
// counts.
int loadBexIniFromFile(const std::string &path, BexIni *ini) {
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) return 1;
  bool haveVersion = false, haveExploiters = false, haveHome = false;
  for (const std::string &line : lines) {
    const size_t sep = findKeyValSeparator(line);
    if (sep == std::string::npos) continue;
    std::string key = line.substr(0, sep), value = line.substr(sep + 1);
    trim(key);
    trim(value);
    if (key == kKeyExploiters) {
      haveExploiters = true;
      if (ini != nullptr) ini->exploiters = value;
    } else if (key == kKeyVersion) {
      BexVersion v;
      if (parseVersionString(value.c_str(), &v) != 0) return 3;
      haveVersion = true;
      if (ini != nullptr) ini->version = v;
    } else if (key == kKeyBuildDate) {
      if (ini != nullptr) ini->buildDate = value;
    } else if (key == kKeyHome) {
      haveHome = true;
      if (ini != nullptr) ini->homeDirectory = value;
    } else if (key == kKeyConfigRoot) {
      if (ini != nullptr) ini->configRootDirectory = value;
    }
  }
  return haveVersion && haveExploiters && haveHome ? 0 : 2;
}

int saveBexIniToFile(Installer &installer, const std::string &path, const BexIni &ini) {
  bool backedUp = false;
  struct stat st;
  // One backup per path and journal is enough: a second one would put the state this run has
  // already changed in place of the original.
  if (installer.backupOnOverwrite && bexStatus(path, &st) == 0 && !installer.hasBackup(path)) {
    const FmError rc = backupFile(installer, path);
    if (rc != 0) return rc;
    backedUp = true;
  }
  const int *p = ini.version.parts;
  char version[80];
  std::snprintf(version, sizeof version, "%d.%d.%d.%04d", p[0], p[1], p[2], p[3]);
  const std::pair<const char *, std::string> rows[] = {
      {kKeyVersion, version},
      {kKeyBuildDate, ini.buildDate},
      {kKeyHome, ini.homeDirectory},
      {kKeyExploiters, ini.exploiters},
      {kKeyConfigRoot, ini.configRootDirectory},
  };
  std::string text;
  for (const auto &r : rows) text += std::string(r.first) + " = " + r.second + "\n";
  if (bexReplaceFile(path, text) != 0) return 2;
  // Reached also when an earlier save holds the backup. A rollback then removes this file first
  // and renames the backup into its place afterwards.
  if (!backedUp) logEvent(installer.eventLog, EVENT_FILE_CREATED, path);
  return 0;
}

int saveBexIni(Installer &installer, const BexIni &ini) {
  const std::string path = getBexIniFilename(localInstall);
  bexLog("Saving INI file to " + path);
  return saveBexIniToFile(installer, path, ini);
}

// Compares whole ids, so "app" is not found in a list that holds just "app2:".
bool isExploiterInBexIni(const BexIni &ini, const std::string &id) {
  for (const std::string &e : exploiterIds(ini.exploiters))
    if (e == id) return true;
  return false;
}

// Returns true if the id was already listed, which leaves the list unchanged, and false if it was
// added. Adding "c" to "a:b" gives "a:b:c:".
bool addExploiterToBexIni(BexIni &ini, const std::string &id) {
  if (isExploiterInBexIni(ini, id)) return true;
  // A hand-edited list may lack its last ":"; the new id must not run into the one before.
  if (!ini.exploiters.empty() && ini.exploiters.back() != kExploiterSeparator) ini.exploiters += kExploiterSeparator;
  ini.exploiters += id + kExploiterSeparator;
  return false;
}

// Returns -1 when the id is not listed, 1 when a separator remains after the removal, and 0 when
// none does. Taking "a" from "a:b:" leaves "b:" and gives 1; taking "b" as well leaves an empty
// list and gives 0.
int removeExploiterFromBexIni(BexIni &ini, const std::string &id) {
  std::string &list = ini.exploiters;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(kExploiterSeparator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start && list.compare(start, end - start, id) == 0) {
      // The separator after the id goes with it, so no empty piece stays behind; a last id without
      // one has nothing more to erase.
      list.erase(start, end < list.size() ? end - start + 1 : end - start);
      return list.find(kExploiterSeparator) != std::string::npos ? 1 : 0;
    }
    start = end + 1;
  }
  return -1;
}

// Reads the directory from the common configuration file. If that cannot be read, it tries to
// create the file with the default, so even a query may write to disk. A file without the key also
// gives the default.
std::string getOrvaneCommonDir() {
  std::string result = kDefaultCommonDir;
  const std::string file = makeFileName(kCommonCfgDir, kCommonCfgFile);
  std::vector<std::string> lines;
  if (loadTextFile(lines, file) != 0) {
    // A context of its own whose journal is dropped: these directories are never rolled back.
    Installer own;
    own.backupOnOverwrite = true;
    (void)createPath(own, std::string(kCommonCfgDir) + "/", 0775);
    const int fd = bexOpenFile(file, O_WRONLY | O_CREAT | O_EXCL, 0666);  // never over a file we could not read
    if (fd >= 0) {
      const std::string line = std::string(KeyOrvaneCommonDir) + "=" + kDefaultCommonDir + "\n";
      const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      (void)fchmod(fd, 0664);
      if (close(fd) != 0 || !ok) {
        // Nothing is reported: the default stands either way.
      }
    }
    bexAddRoot(result);
    return result;
  }
  for (const std::string &line : lines) {
    const size_t sep = findKeyValSeparator(line);
    if (sep == std::string::npos) continue;
    std::string key = line.substr(0, sep);
    trim(key);
    if (key != KeyOrvaneCommonDir) continue;
    result = line.substr(sep + 1);
    trim(result);
    break;
  }
  bexAddRoot(result);  // named by the administrator: below it no link is followed
  return result;
}
