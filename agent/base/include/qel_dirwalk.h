// Directory listing and walks: entry lists, recursive walks with a callback (and the two
// callbacks that copy or remove the files met), recursive creation and removal of directories,
// and the files of a directory by suffix.
#pragma once

#include "qel_list.h"

// Called for each entry of a walk with the walked directory, the entry's name, non-zero for a
// directory, and the walk's user argument. Non-zero goes on, 0 stops the walk.
typedef int (*DirEntryFn)(const char *dir, const char *name, int isDir, char *arg);

// Appends every entry name ("." and ".." included, in the system's order) to list, whose elements
// must hold a name and its terminator (the agent uses 1024 bytes). 1 listed; 0 for a NULL or empty
// path, a directory that cannot be opened, or a name the list cannot take.
int listDirectory(const char *dir, List *list);
// Calls fn for every entry but "." and ".." (and, when recursive, walks each directory entry
// after its call). 0 when fn stopped the walk or a path would reach 512 characters; otherwise the
// last non-zero result of a callback or nested walk, 1 when there was none (also for a directory
// that cannot be listed).
int foreachDirEntry(const char *dir, DirEntryFn fn, char *arg, int recursive);
// Walk callback: copies a file entry into the directory arg with moveFile (files of every level
// land directly in it). 1 goes on; 0 stops when "/" and the name would reach 512 characters.
int copyFileToDir(const char *dir, const char *name, int isDir, char *arg);
// Walk callback: removes a file entry (failures are traced); always 1.
int deleteFile(const char *dir, const char *name, int isDir, char *arg);
// Removes the directory with its content; symbolic links are removed, never followed. 0, or 1
// (also when special files such as FIFOs stay behind).
int qel_rmdir(const char *dir);
// Creates the directory and its missing parents with mode 0700. 0 created or already present
// (whatever kind of entry it is); 1 failure, or a path longer than 511 characters.
int qel_mkdir(const char *dir);
// Appends, as list elements, the paths dir/<name> of the regular files of dir that end with
// suffix. The count appended; 0 when the directory cannot be opened; -1 on any other failure.
int getFiles(List *list, const char *dir, const char *suffix);
