// The files of a scan: the scanner program of each ScanType in BEXcfgDir, its configuration file
// (downloaded into scannerDir or the default in scannerDefaultDir), the catalog list file written
// before each software scan, and the warnings and output files in scannerDir.
#pragma once
#include "qel_int64.h"

// Appends the double-quoted scanner path to command (never past length - 1 characters); 0, or -1
// for a ScanType above 9.
int getScannerPath(int scanType, char *command, int length);
// 0 path set and the file exists; 1 a software scan without its file (skip the scan); -1 error.
// A missing downloaded hardware configuration resets its cached version to 0 and falls back to
// the default file; a missing setup configuration resets it and fails.
int getConfigFilePath(int scanType, char *path, int length);
// Each clears path and builds the file of ScanTypes 2 and 3 (input, warnings) or 0, 1, 2, 3, 6
// and 9 (output); 0, or -1 for another ScanType.
int getInputFilePath(int scanType, char *path, int length);
int getWarningFilePath(int scanType, char *path, int length);
int getOutputFilePath(int scanType, char *path, int length);
// The agent cache id of the operating system's catalog major, minor version or hash; -1 for a
// name without catalogs.
int getCatalogMajorVersionCacheID(const char *name);
int getCatalogMinorVersionCacheID(const char *name);
int getCatalogHashCacheID(const char *name);
// scannerDir/<name>/catalog_<major>.<minor>.zip into path; 0, or -1.
int createCatalogFilePath(const char *name, qel_int64 major, qel_int64 minor, char *path, int length);
// Writes the catalog list file of the ScanType, one existing catalog path a line (remote: Linux,
// HPUX, VRO, Solaris; else Solaris), lowering the cached version past a missing catalog. 0 when
// every catalog was found, -1 otherwise (the file is written unless it cannot be created).
int createFileWithCatalogPaths(int scanType);
// 1 when the path exists (any kind of file), else 0.
int fileExists(const char *path);
