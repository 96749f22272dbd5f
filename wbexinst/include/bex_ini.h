// The component registry bex.ini (version, build date, home, configuration root and the list of
// exploiters that use the installation), versions and build dates, and the product family's
// common directory.
#pragma once
#include <string>

#include "bex_installer.h"

// Five parts, most significant first; compared part by part.
struct BexVersion {
  int parts[5] = {0, 0, 0, 0, 0};
  // The difference of the first differing part (only its sign means anything), 0 when equal.
  int compare(const BexVersion &other) const;
};

struct BexIni {
  BexVersion version;
  std::string buildDate;            // YY/MM/DD
  std::string exploiters;           // each id followed by ":"
  std::string homeDirectory;
  std::string configRootDirectory;
};

extern const char *const BexIniName;          // "bex.ini"
extern const char *const KeyOrvaneCommonDir;  // "orvane_common_dir"

// 0 when text is a version (stored unless version is null); -1 for a null or malformed text, a
// part above 2^31-1 or more than five parts (version unchanged).
int parseVersionString(const char *text, BexVersion *version);
// "%d.%d.%d.%d", then "." and the fifth part when it is above 0.
std::string getVersionString(const BexVersion *version);
// YY/MM/DD as the number YYMMDD; 0 for another form or a number that is not positive.
long convertBuildDate(const std::string &date);

// Home directory from the password entry of the real uid, else of the login name; "" when none.
std::string getHomeDir();
// "/etc/bex"; per user the directory ".bex" of the home directory when that is known.
std::string getBexIniLocation(bool local);
std::string getBexIniFilename(bool local);

// 0 read; 1 cannot open; 2 a required key missing; 3 BEX_Version is not a version. ini may be null.
int loadBexIniFromFile(const std::string &path, BexIni *ini);
// Writes the five lines through a temporary file renamed into place (an existing file is first
// backed up when the switch is on); 0, 2 when it cannot be written (old file kept), or the
// FmError of a failed backup.
int saveBexIniToFile(Installer &installer, const std::string &path, const BexIni &ini);
// Logs the path on logstream and saves the registry of the current install type.
int saveBexIni(Installer &installer, const BexIni &ini);

bool isExploiterInBexIni(const BexIni &ini, const std::string &id);
// True (and nothing changed) when id is listed; else appends id ":" (after a ":" of its own when
// the list does not end with one) and returns false.
bool addExploiterToBexIni(BexIni &ini, const std::string &id);
// -1 when id is not listed; else removes it and returns 1 when another remains, 0 when none.
int removeExploiterFromBexIni(BexIni &ini, const std::string &id);

// The common directory named in /etc/kdn/orvane/common/cfg/log.properties, else the default
// /usr/kdn/orvane/common (a missing file is then created with the default). Never fails. The
// directory becomes a named root (bex_beneath.h).
std::string getOrvaneCommonDir();
