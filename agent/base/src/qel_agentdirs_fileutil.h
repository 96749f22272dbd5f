// The file utilities the directory modules need (configuration directory, permission bits),
// in one place so that these modules depend on the file-utility module through these calls only.
#pragma once

// The configuration directory ("/etc", no final "/") cut to size - 1 bytes; 0.
int agentDirsConfDir(char *buffer, int size);
// Sets the permission bits of the path (a missing file is created empty first); 0, or -1.
int agentDirsChmod(const char *path, int mode);
