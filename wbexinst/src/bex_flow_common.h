// Pieces the installer's flows share.
#pragma once
#include <string>

#include "bex_installer.h"

// A single-user flag file present (and readable) at path switches single-user mode on.
bool applySingleUserModeFlagFile(const std::string &flagPath);
// Creates the empty single-user flag file (when asked by -r) and records it in the install log.
void createSingleUserModeFlagFile(Installer &installer, const std::string &flagPath, const std::string *logFile);
// Appends one path line to the install log (its directories made first); false when it fails.
bool appendToInstallLog(Installer &installer, const std::string *logFile, const std::string &path);
