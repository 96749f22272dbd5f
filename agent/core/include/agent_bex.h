// Where the inventory-scanning component lives: its program directory BEXcfgDir (qel_dirs.h)
// from private_bex_path or the machine's registry file /etc/bex/bex.ini, and its version.
#pragma once
#include <cstdio>

extern char BEXVersion[64];

// 0 BEXcfgDir set, 1 otherwise.
int initBEXinfo(void);
// 0 the registry file gave BEX_HomeDirectory (BEXcfgDir = it + "/bin"), else 1.
int initBEXinfoDefault(void);
// 1 and the registry file's path in buffer when it fits, else 0.
int getBEXIni(char *buffer, int length);

// The registry reader over an open file: lines holding "#" or no "=" are skipped, a line over
// 1023 characters is skipped whole; the first value of each key wins (home cut to 1023, version
// to 63 characters, both trimmed). A read error ends the reading like the end of the file.
// Returns 1 when BEX_HomeDirectory was found.
struct BexIniValues {
  char home[1024];
  char version[64];
  int readError;
};
int readBexIni(std::FILE *file, BexIniValues *out);
