// The file list of the agent's first-failure data capture: the log files with their
// generations, the caches, the scanner and upload trees, the capacity file and a caller's tail,
// each entry a blank and a double-quoted path. The list takes whole entries only: an entry that
// does not fit is left out, never cut.
#pragma once
#include <cstddef>

enum { kQelFilesToCopySize = 143360 };

// The list as last built (the caller may split it in place).
extern char filesToCopy[kQelFilesToCopySize];

// Rebuilds filesToCopy, gives "filecopyhandler" the capture directory as its "baseDir" and the
// list as its "filesToCopy". The tail (the daemon passes quoted paths of further files) is
// appended after a blank. 0, or 1 when "filecopyhandler" or "agentLogger.agentTraceLogger" is
// missing (the list is then left empty).
int setFFDCProperties(const char *uploadDir, const char *scannerDir, const char *tail);
// filesToCopy.
char *getFilesToCopy(void);
// The capture directory (orvane_common_dir_for_ffdc).
char *getOrvaneCommonDirForFfdc(void);

// Appends to list (capacity bytes, NUL-terminated) the entries of the n generations of base in the
// directory of filePath: base.log, base1.log ... base<n-1>.log. Nothing when n is below 1. The
// logger is not used.
void computeLoggerFiles(void *logger, char *list, size_t capacity, int n, const char *filePath,
                        const char *base);
// Appends an entry for every file of the directory tree, depth first in listing order; entries
// that cannot be examined are skipped.
void computeDirFiles(const char *dir, char *list, size_t capacity);
