// The agent program's entry: configuration, i18n, logging and directories for every run, then
// the daemon branch or the command-line front end; and the daemon's start, run and stop
// sequences that fix the order of its subsystems.
#pragma once
#include <atomic>

extern char global_argv[1024];
extern char conf_file[1024];
extern int mobility_pending;
extern int cloneCmdDeleteFiles;
// Set once by the stop, read by every thread (permission waits, scans, the scheduler).
extern std::atomic<int> stopping_agent;

extern const char kAgentVersion[];
extern const char kAgentBuildLevel[];

// The whole program: the process exit code (22, 23, 1, the daemon's 20, or the front end's).
int agentMain(int argc, char **argv);
// 0 standard input is a terminal, else 2.
int getAgentExecType(void);
// 0 every directory exists, 1 on the first failure. tempDir and cacheDir (and so the data
// directory above it) must pass qelCheckTrustedDir; a refusal, like a directory that cannot be
// made, is also told in one line on standard error.
int buildDirs(void);
// The temporary directory is used only when nobody else can plant files in it or move it away:
// qelCheckTrustedDir finds it trusted.
bool tempDirTrusted(const char *path);
// 3 created, 4 already there, 2 error; missing parents are created.
int makeRecursiveDir(char *path, int mode);
void printConfigurationParameters(void);
// 1 identity ready, 5 skipped (mobility pending), 0 error.
int initAgentInfo(void);
// Removes the temporary files that rewrites of the daemon's own files (the two caches and
// zelagent.ini) left when the process was killed before their rename. For the daemon's start,
// which holds the single-instance lock, before the caches load.
void removeRewriteLeftovers(void);
// 0, or 1 / -1 on failure.
int serviceInitialization(void);
int startAgent(void);
int serviceFinalization(void);
