// File operations of the installer: every file and directory it creates or overwrites goes
// through here and is journalled in the Installer context, so that a failed run can be rolled
// back. Also the result vocabulary FmError, path joining, extraction of package entries and the
// "|"-enclosed name lists. Every path is resolved below its named root with no link followed
// (bex_beneath.h); none of them writes a message but the one for a refused link.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "bex_installer.h"
#include "bex_zip.h"

// 0 Ok, 1 cannot open for reading, 2 cannot open for writing, 3 cannot create, 4 cannot read,
// 5 cannot write, 6 out of space, 7 access denied, 8 cannot close, 9 cannot rename, 10 cannot
// delete, 11 cannot create directory, 12 cannot remove directory, 13 cannot change permissions.
typedef int FmError;

extern const char *const BackupSuffix;   // ".bak"
extern const char *const ListSeparator;  // "|"

const char *fmErrorToString(int code);
// The code for a failed write or close from errno: EACCES 7, ENOSPC 6, anything else 5.
int errnoToFmError();

std::string getBackupName(const std::string &path);
// True when the last "/" is the last character; an empty path counts as ending with one.
bool hasTrailingPathSeparator(const std::string &path);
// dir, "/" unless dir ends with one, name (an empty name still adds the "/").
std::string makeFileName(const std::string &dir, const std::string &name);
// As makeFileName, but an empty name gives dir unchanged.
std::string makeFileName_new(const std::string &dir, const std::string &name);

// Binary copy; the target is opened without following a link (a link gives 2). 1 source not
// readable, 2 target not writable, 4 read error, a write or close failure errnoToFmError().
FmError copyRawFile(const char *from, const char *to);
// Copies path to its backup name (with path's mode) and journals B then C for path; on failure
// removes the partial copy. Nothing is done (0) when the journal already holds a backup of path.
FmError backupFile(Installer &installer, const std::string &path);
// With the backup switch on and path present (a link or a directory counts as present): renames
// path to its backup name (an old backup there removed first) and journals B; 9 when the rename
// fails. Nothing when the journal already holds a
// backup of path, so the first backup of a run is the one a rollback restores.
FmError backupByRename(Installer &installer, const std::string &path);
// backupByRename(to), copyRawFile(from, to), and C for to on success.
FmError copyFile(Installer &installer, const std::string &from, const std::string &to);
// Mode change that never follows a link: 0, or 13 (also for a link).
FmError changeFileMode(Installer &installer, const std::string &path, unsigned mode);
// mkdir with mode (0777 when mode is 0) and rmdir: 0 or -1. Not journalled.
int createDirectory(const char *path, unsigned mode);
int removeDirectory(const char *path);
// Creates the missing directories of path up to its last "/", journalling D for each; 11 at the
// first one that cannot be made (those made before stay journalled).
FmError createPath(Installer &installer, const std::string &path, unsigned mode);
// As createPath, the last component too; count (when given) is set to the number created.
FmError createPathNew(Installer &installer, const std::string &path, unsigned mode, int *count);

// Writes one entry to target (no link followed), after a backup by rename; C is journalled
// before the first byte. 1 no stream, 2 target not writable, 4 bad entry data, a write or close
// failure errnoToFmError(); mode (when not 0) is set on success. On failure installer.failure
// names the entry and why.
FmError extractFile(Installer &installer, ZipFile &zip, const ZipEntry &entry, const std::string &target,
                    unsigned mode);
// Extracts every entry whose name begins with prefix into targetDir, in archive order, skipping
// names in skipList; each file's target path is written to installLog. An entry whose name has a
// ".." component gives 4 before anything is made for it ("unsafe name" in installer.failure).
// Stops at the first failure.
FmError extractFiles(Installer &installer, ZipFile &zip, const std::string &prefix, const std::string &targetDir,
                     unsigned mode, const std::string *skipList, FILE *installLog);

// Appends the names in dir but "." and ".."; how many (0 when dir cannot be read).
int enumerateFiles(const std::string &dir, std::vector<std::string> &names);
void addToList(std::string &list, const std::string &name);
bool isInList(const std::string &list, const std::string &name);
