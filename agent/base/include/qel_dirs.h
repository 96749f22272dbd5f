// The agent's directory globals: 1024-byte paths filled at start-up from the configuration (the
// configuration tool sets baseDir from its install path). keyDir ends with "/", the others do not.
#pragma once
#include <string>
#include <string_view>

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

// dir and name joined with exactly one "/" between them, however many dir ends with and name
// starts with (an administrator may write a directory with or without its final "/"):
// "/opt/x" or "/opt/x/" and "zelagent" give "/opt/x/zelagent"; "" or "/" give "/zelagent".
std::string qelJoinPath(std::string_view dir, std::string_view name);

// Clear ruvDir / nlsDir and build them from baseDir: baseDir joined with "codeset" and with
// "nls/%L/%N.cat" (qelJoinPath), cut to fit 1024 bytes. Both return 0.
int setRuvDir();
int setNlsDir();
