// The agent's file operations: permission bits, copying, removing, renaming, copying into a
// directory, and replacing text in a file. Failures are traced through Error on the SYSTEM trace
// logger (moveFile: NETWORK) and given as result codes; nothing is thrown.
#pragma once
#include <sys/types.h>

// The results of qel_fcopy (and of moveFile, which gives them from its copy).
enum QelFcopyResult {
  QEL_FCOPY_OK = 0,
  QEL_FCOPY_NO_SOURCE = 1,      // the source cannot be examined
  QEL_FCOPY_OPEN_FAILED = 2,    // the source, or with overwrite the target, cannot be opened
  QEL_FCOPY_CREATE_FAILED = 3,  // without overwrite: the target cannot be created
  QEL_FCOPY_READ_FAILED = 4,
  QEL_FCOPY_WRITE_FAILED = 5,
  QEL_FCOPY_MODE_FAILED = 6,    // the permission bits cannot be set
};
// The results of stringReplaceInFile.
enum QelReplaceResult {
  QEL_REPLACE_OK = 0,
  QEL_REPLACE_NO_FILE = 1,            // the file cannot be examined
  QEL_REPLACE_OPEN_FAILED = 2,
  QEL_REPLACE_TEMP_FAILED = 3,        // the temporary file cannot be created
  QEL_REPLACE_READ_FAILED = 4,
  QEL_REPLACE_WRITE_FAILED = 5,       // writing a block with a replacement
  QEL_REPLACE_WRITE_OTHER_FAILED = 6, // writing another block
  QEL_REPLACE_RENAME_FAILED = 9,      // the temporary file cannot take the file's path
};
// qel_fremove, qel_frename and moveFile's own refusals.
enum { QEL_FILE_FAILED = -3 };

// Sets the permission bits of a file or directory; a missing file is created empty first.
// 0, or -1.
int qel_chmod(const char *path, mode_t mode);
// Copies source to target in 2048-byte blocks and gives the target the source's permission bits.
// overwrite: an existing target is truncated (a target that is the source itself is left as it
// is, 0); else an existing target is a failure. 0 ok; 1 the source cannot be examined; 2 the
// source, or with overwrite the target, cannot be opened; 3 (no overwrite) the target cannot be
// created; 4 read error; 5 write error; 6 the permission bits cannot be set.
int qel_fcopy(const char *source, const char *target, int overwrite);
// Removes a file or an empty directory (a missing file counts as removed); 0, or -3.
int qel_fremove(const char *path);
// Renames oldPath to newPath, replacing an existing newPath; 0, or -3.
int qel_frename(const char *oldPath, const char *newPath);
// Copies sourceDir/<name> to destDir/<name>, overwriting, where <name> is what follows the last
// "/" of fileName (or, without one, its last "\"); the source stays. 0 copied, or nothing to do
// when destDir (without one trailing separator) is sourceDir; -3 when fileName holds no
// separator or a path would pass 255 characters; else qel_fcopy's result.
int moveFile(const char *destDir, const char *fileName, const char *sourceDir);
// Replaces in each 2048-byte block of the file the first occurrence of find by replace, through
// a temporary file (the path with its last three characters replaced by "new", mode 0600) that
// then takes the file's place. 0 ok; 1 the file cannot be examined; 2 it cannot be opened; 3 the
// temporary file cannot be created; 4 read error; 5 write error on a block with a replacement;
// 6 on another block; 9 the temporary file cannot take the file's path (the rename replaces the
// file in one step, so 8, the file cannot be removed, no longer arises). On failure the file is
// unchanged and the temporary file is gone.
int stringReplaceInFile(const char *path, const char *find, const char *replace);
