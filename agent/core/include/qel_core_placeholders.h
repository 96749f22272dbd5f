// Calls of the daemon core into modules that are not in this tree yet: the communication
// manager's service entry and the file-name tables and upload part of the service layer. Each declaration moves to its module's header when that
// module is built.
#pragma once
#include <cstdint>

#include "qel_int64.h"

// Runs one server service (null server: the default address); a ServiceResult.
int ctrlCommService(const char *server, int serviceId, void *input, void *output, int timeout);

// One file part of an upload (service 25).
struct UploadFile {
  int32_t serviceId;
  char path[1025];
  char fileName[1025];
  char contentType[199];
  char partName[199];
};
// Each clears out (1024 bytes) and copies the name of the scan or downloaded-file kind; 0, or 6
// for a value without a name.
int getDownloadedFileName(int type, char *out);
int getBexOutputFileBaseName(int scanType, char *out);
int getUploadFileServiceContentName(int scanType, char *out);
