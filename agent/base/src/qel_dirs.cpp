// Storage of the agent's directory globals; empty until start-up fills them.
#include "qel_dirs.h"

#include <cstring>
#include <string>

// Fixed-size path buffers shared across files, with a join helper and two setters that put a fixed
// relative name under baseDir, which must be filled before they run.
char baseDir[kQelPathSize];
char baseDataDir[kQelPathSize];
char confDir[kQelPathSize];
char cacheDir[kQelPathSize];
char keyDir[kQelPathSize];
char scannerDir[kQelPathSize];
char scannerDefaultDir[kQelPathSize];
char uploadDir[kQelPathSize];
char tempDir[kQelPathSize];
char valloxDir[kQelPathSize];
char BEXcfgDir[kQelPathSize];
char ruvDir[kQelPathSize];
char nlsDir[kQelPathSize];

char filenames[kQelFileNameCount][kQelFileNameSize] = {"zelagent"};

// Slashes at the seam collapse into one: "/a//" and "//b" give "/a/b".
std::string qelJoinPath(std::string_view dir, std::string_view name) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string path(dir);
  path += '/';
  path += name;
  return path;
}

namespace {
int fillUnderBase(char *target, const char *relative) {
  const std::string path = qelJoinPath(baseDir, relative);
  std::memset(target, 0, kQelPathSize);
  // A longer path is cut to kQelPathSize - 1 characters; the zero fill supplies the terminator.
  std::memcpy(target, path.data(), path.size() < kQelPathSize ? path.size() : kQelPathSize - 1);
  return 0;
}
}  // namespace

int setRuvDir() { return fillUnderBase(ruvDir, "codeset"); }
int setNlsDir() { return fillUnderBase(nlsDir, "nls/%L/%N.cat"); }
