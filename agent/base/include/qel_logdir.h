// The common log directory shared by the products of a machine: its location is kept in
// /etc/kdn/orvane/common/cfg/log.properties (written with the default /var/kdn/orvane/common
// when missing); below it the agent's log, capture and script subdirectories are created and
// the free space of its file system is checked. No traces: the results say what failed.
#pragma once

enum { kQelCommonDirSize = 512 };

// Finds (or records the default) common directory, creates the agent's subdirectories in it and
// checks the free space. buffer holds kQelCommonDirSize bytes and receives the directory.
// 0 ready; 5 the file can neither be read nor created; 2 a subdirectory cannot be created; 6 the
// file system cannot be examined or has too little free space.
int OrvaneCommonDir(char *buffer);
// Reads the directory from the file into buffer (kQelCommonDirSize bytes, cleared first): 0, or
// 5 for no file, no key line, no "=" on it, an empty value or one of more than 511 characters.
int OpenLogPropFile(char *buffer);
// Writes the default directory to the file (replacing it whole; bits 0664, its directory made
// with 0771 when missing) and into buffer: 0, or 5 when the directory or the file cannot be made.
int CreateLogPropFile(char *buffer);
// Creates the missing agent subdirectories of the common directory with the bits 0771:
// 0 all present; 2 one cannot be created (or the path would be too long).
int CreateCommonDirs(const char *commonDir);
// 0 when the file system of the directory has about 30 MiB free (31457280 / fragment size
// blocks, counting the super-user's reserve); 6 not enough, or it cannot be examined.
int CheckCommonSpace(const char *commonDir);
// Creates the directory and its missing parents with exactly the given bits (whatever the
// creation mask): 3 created; 4 already present (bits unchanged); 2 failure. Trailing "/"
// characters may be cut off the path in place.
int mkdir_p(char *path, int mode);
