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

// The agent's own file names, 20 bytes each; entry 0 is the program "zelagent".
enum { kQelFileNameCount = 15, kQelFileNameSize = 20 };
extern char filenames[kQelFileNameCount][kQelFileNameSize];

// Clear ruvDir / nlsDir and build them from baseDir: baseDir + "/codeset" and
// baseDir + "/nls/%L/%N.cat", cut to fit 1024 bytes. Both return 0.
int setRuvDir();
int setNlsDir();
