// Writing what the agent reads after installation: zelagent.ini in the configuration directory,
// the fixed logging-configuration name there pointing at the shipped logging properties file,
// and the certificates copied into the key database directories. Also the tool's logging
// set-up, its administrator test and the older file-staging operations the flow does not call.
#pragma once

#include "setup_params.h"

// "/etc/" (retrieveCfgDir) once setFilesToCopy or setDirectories ran; tests may point it
// elsewhere. uninstdir and kpddir are set by setDirectories only.
extern char confdir[kInstFieldSize];
extern char uninstdir[kInstFieldSize];
extern char kpddir[kInstFieldSize];
// The common log directory found by initLogging.
extern char setupCommonDir[kInstFieldSize];
// Where writeNewConfigurationFiles puts the logging link: confdir + "zellog.properties".
const char *logLinkPath(void);

// zelagent.ini into confdir, the platform hook, then the link confdir + "zellog.properties" to
// source slot 3 (unlink, then symlink). 1; -3 the file was not written or no link (nor file) is
// there afterwards; -20 the hook failed.
int writeNewConfigurationFiles(void);
// confdir, and the destinations of slots 2, 9 (key database directories + the source's file
// name, when the source holds a "/"), 7 and 3. 1, or 0 without a configuration directory.
int setFilesToCopy(void);
// Copies the private certificate database (slot 9), then the server certificate (slot 2), each
// when named: the target directory is made (0700, with its parents), the copy set to 0600 and
// the source removed. 0, or -4 at the first copy that fails.
int copyAgentFilesNew(void);
// The common directory, the built-in logging objects for the installer and the tool's trace
// file "traceDeployagent" at the highest level. 0, or 1.
int initLogging(void);
// 1 when the real user id is 0.
int isUserAdmin(void);

// Not called by the tool's flow.
// zelagent.ini into the staging directory, the component filtering section appended to the
// staging directory's zellog.properties, then the hook: 1, -3 or -20.
int writeConfigurationFiles(void);
// confdir, destdir, uninstdir, certdir, privatedir and kpddir from an install path ending in
// "/", then setAgentFilesTargets: 1, or 0 without a configuration directory.
int setDirectories(const char *path);
// Every destination slot from its source slot.
void setAgentFilesTargets(void);
// The staging directory's zelagent.ini copied to confdir: 0, or -4.
int copyAgentIniFile(void);
// Every named source slot 1 to 10 copied to its destination in slot order: 0, or -4.
int copyAgentFiles(void);
