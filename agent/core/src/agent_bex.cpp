// Location of the inventory-scanning component: private_bex_path, else the registry file.
#include "agent_bex.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "agent_text.h"
#include "agent_trace.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_fileutil_misc.h"

// Finds the directory and version of the scanning component and stores them in BEXcfgDir and
// BEXVersion. initBEXinfo takes a configured private path first and otherwise falls back to
// initBEXinfoDefault, which opens the registry file and lets readBexIni pick out two keys. The
// private path leaves BEXVersion as it was, since the registry file is then not read.
char BEXVersion[64];

namespace {

constexpr char kBexIniPath[] = "/etc/bex/bex.ini";
constexpr int kLineMax = 1023;

// One line of at most kLineMax characters into line; false at the end of the file or on a read
// error. *tooLong tells that the line was longer and has been skipped to its end.
bool nextLine(std::FILE *file, char (&line)[kLineMax + 2], bool *tooLong) {
  *tooLong = false;
  // The buffer holds 1023 characters, the newline and the terminator. A line of 1023 characters
  // therefore still arrives with its newline, while 1024 characters without one mean the line is
  // too long. A last line without a newline is accepted.
  if (std::fgets(line, sizeof line, file) == nullptr) return false;
  const size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') {
    line[n - 1] = '\0';
  } else if (n > kLineMax) {
    *tooLong = true;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  return true;
}

}  // namespace

int readBexIni(std::FILE *file, BexIniValues *out) {
  std::memset(out, 0, sizeof *out);
  bool haveHome = false, haveVersion = false;
  char line[kLineMax + 2];
  bool tooLong = false;
  while (!(haveHome && haveVersion) && nextLine(file, line, &tooLong)) {
    // A "#" anywhere drops the whole line, so a value followed by a remark is ignored too.
    if (tooLong || std::strchr(line, '#') != nullptr) continue;
    // Splits at the first "=", so a value may itself contain "=".
    char *eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    char *key = line, *value = eq + 1;
    qel_trim(key);
    qel_trim(value);
    // The first occurrence of a key wins; once both are found the rest of the file is not read.
    if (!haveHome && std::strcmp(key, "BEX_HomeDirectory") == 0) {
      copyCut(out->home, sizeof out->home, value);
      haveHome = true;
    } else if (!haveVersion && std::strcmp(key, "BEX_Version") == 0) {
      copyCut(out->version, sizeof out->version, value);
      haveVersion = true;
    }
  }
  out->readError = std::ferror(file) != 0;
  return haveHome ? 1 : 0;
}

int initBEXinfoDefault(void) {
  std::FILE *file = std::fopen(kBexIniPath, "re");
  if (file == nullptr) {
    CORE_ERR(TRACE_INVENTORY, "retrieve BEX property: failure opening file %s errno = %d", VLG_PARM_STRING,
             kBexIniPath, VLG_PARM_INT, errno, VLG_PARM_END);
    return 1;
  }
  BexIniValues values;
  const int found = readBexIni(file, &values);
  if (values.readError)
    CORE_ERR(TRACE_INVENTORY, "retrieve BEX property: read error in %s, reading ended", VLG_PARM_STRING, kBexIniPath,
             VLG_PARM_END);
  std::fclose(file);
  // The version is stored even when the home directory is missing and the result is 1.
  if (values.version[0] != '\0') {
    copyCut(BEXVersion, sizeof BEXVersion, values.version);
    CORE_MIN(TRACE_INVENTORY, "Found BEX version: %s", VLG_PARM_STRING, BEXVersion, VLG_PARM_END);
  }
  if (found == 0) return 1;
  copyCut(BEXcfgDir, sizeof BEXcfgDir, std::string(values.home) + "/bin");
  CORE_MIN(TRACE_INVENTORY, "Found BEX directory: %s", VLG_PARM_STRING, BEXcfgDir, VLG_PARM_END);
  return 0;
}

int initBEXinfo(void) {
  char value[1024] = {};
  if (getConfigurationValue(CONF_private_bex_path, value, sizeof value) == 1 && value[0] != '\0') {
    CORE_MIN(TRACE_INVENTORY, "Found private BEX instance location: %s", VLG_PARM_STRING, value, VLG_PARM_END);
    copyCut(BEXcfgDir, sizeof BEXcfgDir, std::string(value) + "/bin");
    return 0;
  }
  return initBEXinfoDefault();
}

int getBEXIni(char *buffer, int length) {
  // The path has 16 characters, so a buffer below 17 bytes is refused rather than given a cut
  // path.
  if (buffer == nullptr || length < static_cast<int>(sizeof kBexIniPath)) return 0;
  std::strcpy(buffer, kBexIniPath);
  return 1;
}
