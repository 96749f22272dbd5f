// The agent's directory globals: 1024-byte paths filled at start-up from the configuration (the
// configuration tool sets baseDir from its install path). keyDir ends with "/", the others do not.
#pragma once

enum { kQelPathSize = 1024 };

extern char baseDir[kQelPathSize];
extern char baseDataDir[kQelPathSize];
extern char confDir[kQelPathSize];
extern char cacheDir[kQelPathSize];
extern char keyDir[kQelPathSize];
extern char scannerDir[kQelPathSize];
extern char scannerDefaultDir[kQelPathSize];
extern char uploadDir[kQelPathSize];
extern char tempDir[kQelPathSize];
extern char valloxDir[kQelPathSize];
extern char BEXcfgDir[kQelPathSize];
extern char ruvDir[kQelPathSize];
extern char nlsDir[kQelPathSize];
