// Upload of scan results: the server time written into the waiting result names, one request per
// result (a hardware result with its capacity file), and the server's answer deciding whether a
// file is deleted or kept; the upload copy of the command line; the clone clean-up.
#pragma once
#include "qel_command_handlers.h"

// qelAgentUploadDataCommand (command 7): CommandResult 1 every type handled; 0 a type other than
// the full hardware scan failed.
// 0 every result of the type handled (or nothing to send, or a local failure, traced); else the
// ServiceResult that stopped the upload. fixServerTime gives every waiting name of the directory
// its server time first.
int uploadData(int scanType, const char *directory, int fixServerTime);
// Byte-wise comparison of two list names, for listSort.
int cmpListElemString(const void *a, const void *b);
// Queues command 7 at now + delay with the period stored for "Upload Data"; 0, or -1.
int scheduleDataUpload(int delaySeconds);
// Copies every file of uploadDir and its subdirectories flat into uploadDir/temp; 1, or 0.
int qelAgentPrepareUpload(void);
// Removes cacheDir and uploadDir; 0 both gone, 1 one could not be removed.
int deleteCacheUploadFiles(void);
// Removes the agent's first-failure and log directories under the common directory.
void deleteLogAndFfdcFiles(void);
// Removes every trailing "/" and "\\" of path in place.
void stripOsSepChar(char *path);
