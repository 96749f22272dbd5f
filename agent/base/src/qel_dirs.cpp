// Storage of the agent's directory globals; empty until start-up fills them.
#include "qel_dirs.h"

#include <cstdio>
#include <cstring>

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
  std::memset(target, 0, kQelPathSize);
  std::snprintf(target, kQelPathSize, "%s/%s", baseDir, relative);
  return 0;
}
}  // namespace

int setRuvDir() { return fillUnderBase(ruvDir, "codeset"); }
int setNlsDir() { return fillUnderBase(nlsDir, "nls/%L/%N.cat"); }
