// The agent's directories before the configuration module runs: one value (above all
// agent_base_dir) read straight from zelagent.ini in the configuration directory, resolving
// ".." components of a path, testing whether a path exists, and this platform's configuration
// directory.
#pragma once

// The first value of key in zelagent.ini, cut to size - 1 bytes: 0 found; 2 the file does not
// exist; 1 any other failure (NULL buffer or key, size < 1, unreadable or unparsable file, key
// not present). The buffer is cleared first (except for a NULL buffer).
int getAgentValueFromIni(char *buffer, int size, const char *key);
// getAgentValueFromIni for "agent_base_dir".
int getAgentInstallDir(char *buffer, int size);
// 0 and the base directory with its ".." components resolved (as read when it cannot be
// resolved); otherwise the result of getAgentInstallDir (1 or 2).
int readAgentBaseDir(char *buffer, int size);
// Removes each whole ".." component with the component before it, in place: 0 resolved or
// nothing to resolve; 1 the path starts with ".", or a ".." has no component before it (a
// path of any length is accepted; earlier passes stay applied when a later one fails).
int resolvePath(char *path);
// 1 the path exists, 0 it does not (or is NULL).
int checkPath(const char *path);
// Replaces every "\" by "/"; a NULL or empty path is left alone.
void correctWinPath(char *path);
// Stores "/etc/" (with the final "/") in buffer, which holds at least 6 bytes; 1.
int retrieveCfgDir(char *buffer);
