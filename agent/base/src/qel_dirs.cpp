// Storage of the agent's directory globals; empty until start-up fills them.
#include "qel_dirs.h"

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
