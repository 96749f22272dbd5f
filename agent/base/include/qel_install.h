// Installation helpers shared by the agent and the configuration tool: copying a file over a
// target that may be busy, and the last component of a path. The writers of the default
// configuration files are in qel_install_conf.h, the response-file decoder in qel_decode.h.
#pragma once

// Sleeps one second (resumed after signals).
void oneSecondWait(void);
// Copies source over target in 2048-byte blocks without truncating the target (copyFile removes
// it first) and gives the target the source's permission bits. 1 copied; 0 failure (traced).
int copy(const char *source, const char *target);
// Removes target and copies source there, retrying the removal up to 40 times one second apart
// while the target cannot be removed. A target that is the source itself is left as it is. 0
// copied; -1 failure, reported through Error.
int copyFile(const char *source, const char *target);
// The text after the path's last "/"; NULL when the path holds no "/" (or is NULL).
const char *getFileName(const char *path);
