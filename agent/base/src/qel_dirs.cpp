// Storage of the agent's directory globals; empty until start-up fills them.
#include "qel_dirs.h"

#include <cstring>
#include <string>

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

namespace {
int fillUnderBase(char *target, const char *relative) {
  const std::string path = std::string(baseDir) + "/" + relative;
  std::memset(target, 0, kQelPathSize);
  std::memcpy(target, path.data(), path.size() < kQelPathSize ? path.size() : kQelPathSize - 1);
  return 0;
}
}  // namespace

int setRuvDir() { return fillUnderBase(ruvDir, "codeset"); }
int setNlsDir() { return fillUnderBase(nlsDir, "nls/%L/%N.cat"); }
